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

// A record of something that has happened is never dated after today: the
// local date of `now` ("YYYY-MM-DD HH:MM:SS", the services' clock).
// kInvalidInput `message` when the date part of `value` is later; an empty
// value passes (the field's own rules judge it).
inline Status CheckNotAfterToday(std::string_view value, std::string_view now,
                                 const char* message) {
  if (value.size() >= 10 && value.substr(0, 10) > now.substr(0, 10))
    return Status::InvalidInput(message);
  return Status::OK();
}

}  // namespace tidemarsh::domain
