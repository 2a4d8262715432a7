#pragma once

#include <string>
#include <string_view>

#include "internal/base/dates.h"
#include "internal/base/status.h"

namespace tidemarsh::domain {

// Dates are compared as text, so every date the records store must be a real
// calendar date written "YYYY-MM-DD". kInvalidInput "<label>格式不正确，应为
// YYYY-MM-DD" when `value` is not one; an empty value passes.
inline Status CheckDateField(std::string_view value, std::string_view label) {
  if (value.empty() || IsDate(value)) return Status::OK();
  return Status::InvalidInput(std::string(label) + "格式不正确，应为 YYYY-MM-DD");
}

}  // namespace tidemarsh::domain
