#pragma once

#include <cstdint>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// The feed coefficient of a batch (deleted or not): the kilograms of feed of
// its live feeding records divided by the kilograms it gained since stocking
// (the current estimate minus the stocked weight), rounded to two decimals.
// 0 when the batch does not exist or has gained nothing. The gain is taken at
// two decimals, so an estimate equal to the stocked weight is no gain at all
// rather than a rounding remainder that would make the coefficient explode.
Result<double> calcFeedCoef(db::Querier& q, int64_t batch_id);

// The same rule on plain numbers: `feed` kg of feed for a batch of `qty` fish
// stocked at `size` (free text, see parseSizeGram) now estimated at
// `est_weight` kg.
double FeedCoef(double feed, double est_weight, double qty, const std::string& size);

// The alert threshold: the business parameter `feed_coef_alert` as a number,
// 1.8 when it is missing, empty, not a number or not above 0.
double feedCoefAlert(db::Querier& q);

// "饵料系数偏高" when `coef` is strictly above `alert`, else "正常".
const char* FeedStatus(double coef, double alert);

}  // namespace tidemarsh::domain
