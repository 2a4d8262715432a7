#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/measure.h"

namespace tidemarsh::http {
struct Ctx;
}

namespace tidemarsh::api {

using domain::kMaxMeasure;
using domain::kOutOfRange;
using domain::OutOfRange;

// Dates are compared as text, so every date the server stores or filters on
// must be a real calendar date written "YYYY-MM-DD". Answers 400
// INVALID_INPUT "<label>格式不正确，应为 YYYY-MM-DD" and returns false when
// `value` is not one; an empty value passes unless `required`.
bool checkDate(http::Ctx& c, const std::string& value, std::string_view label,
               bool required = false);

// The date filters `date`, `date_from`, `date_to` of a list query, when present.
bool checkDateFilters(http::Ctx& c, std::initializer_list<const char*> names);

// The name of the live pond `id`; nullopt when there is none.
Result<std::optional<std::string>> LivePondName(db::Querier& q, int64_t id);

// The pond of a batch row (deleted or not); 0 when there is no such row.
Result<int64_t> BatchPond(db::Querier& q, int64_t batch_id);

}  // namespace tidemarsh::api
