/*
 * Estimates an average weight for a date from scattered weighings. The constructor reduces the
 * points to a list of distinct, ascending days, and At binary-searches that list, so its branches
 * depend on that order. Each result carries the basis that WeightBasisText turns into page text.
 */
#include "internal/domain/growth_curve.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"

namespace tidemarsh::domain {

const char* WeightBasisText(WeightBasis basis) {
  switch (basis) {
    case WeightBasis::kMeasured:
      return "实测";
    case WeightBasis::kInterpolated:
      return "插值估算";
    case WeightBasis::kHeld:
      return "沿用实测";
    case WeightBasis::kGrown:
      return "按日增重估算";
    case WeightBasis::kUnknown:
      break;
  }
  return "无称重";
}

GrowthCurve::GrowthCurve(const std::vector<WeightPoint>& points, double daily_gain)
    : daily_gain_(std::isfinite(daily_gain) && daily_gain > 0 ? daily_gain : 0) {
  // Keying by day serial both sorts the points and lets a later one overwrite an earlier one of
  // the same day.
  std::map<long long, double> by_day;
  for (const WeightPoint& p : points) {
    auto d = ParseDate(p.date);
    if (!d || !std::isfinite(p.grams) || p.grams <= 0) continue;
    by_day[d->Serial()] = p.grams;
  }
  points_.assign(by_day.begin(), by_day.end());
}

WeightAt GrowthCurve::At(std::string_view date) const {
  WeightAt w;
  auto d = ParseDate(date);
  if (points_.empty() || !d) return w;
  const long long day = d->Serial();
  // The first weighing on or after the day. The exact match is tested first because the first
  // weighing's own day also lands on begin().
  auto after = std::lower_bound(points_.begin(), points_.end(), day,
                                [](const auto& p, long long v) { return p.first < v; });
  if (after != points_.end() && after->first == day) {
    w.grams = RoundDecimal(after->second, 2);
    w.basis = WeightBasis::kMeasured;
  } else if (after == points_.begin()) {
    w.grams = RoundDecimal(after->second, 2);
    w.basis = WeightBasis::kHeld;
  } else if (after == points_.end()) {
    const auto& last = points_.back();
    if (daily_gain_ > 0) {
      w.grams = RoundDecimal(last.second + daily_gain_ * static_cast<double>(day - last.first), 2);
      w.basis = WeightBasis::kGrown;
    } else {
      w.grams = RoundDecimal(last.second, 2);
      w.basis = WeightBasis::kHeld;
    }
  } else {
    // Both neighbours exist and their days differ, so the divisor is at least 1: 100 g on day 0
    // and 130 g on day 10 give t = 0.4 and 112 g on day 4.
    const auto& before = *(after - 1);
    const double t =
        static_cast<double>(day - before.first) / static_cast<double>(after->first - before.first);
    w.grams = RoundDecimal(before.second + (after->second - before.second) * t, 2);
    w.basis = WeightBasis::kInterpolated;
  }
  return w;
}

}  // namespace tidemarsh::domain
