#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidemarsh::domain {

// How the average weight of a day was found.
enum class WeightBasis {
  kUnknown,       // nothing was ever weighed (no stocking size, no sample)
  kMeasured,      // weighed that very day: the stocking size, a sample or a stocktake
  kInterpolated,  // between the two nearest weighings, linear in days
  kHeld,          // before the first or after the last weighing, kept as weighed
  kGrown,         // after the last weighing, grown by the species' expected daily gain
};

// The short text the pages show for a basis ("实测", "插值估算", ...).
const char* WeightBasisText(WeightBasis basis);

// One weighing: the average body weight in grams on a date.
struct WeightPoint {
  std::string date;  // "YYYY-MM-DD"
  double grams = 0;
};

struct WeightAt {
  double grams = 0;  // at two decimals
  WeightBasis basis = WeightBasis::kUnknown;
  bool measured() const { return basis == WeightBasis::kMeasured; }
};

// The average body weight of a batch over time, from its weighings. Between
// two weighings the weight runs in a straight line from one to the other,
// day by day; before the first it is the first; after the last it is the
// last, grown by `daily_gain` grams a day when that is above 0.
class GrowthCurve {
 public:
  // `points` in any order. A point that is not a real date or weighs nothing
  // is left out; of several points on one date the one given last wins.
  GrowthCurve(const std::vector<WeightPoint>& points, double daily_gain);

  WeightAt At(std::string_view date) const;
  bool empty() const { return points_.empty(); }

 private:
  std::vector<std::pair<long long, double>> points_;  // day serial, grams; ascending days
  double daily_gain_ = 0;
};

}  // namespace tidemarsh::domain
