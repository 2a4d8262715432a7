#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"
#include "internal/domain/dashboard.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// One row of the feeding-rate table: for a species, a water temperature band
// [temp_min, temp_max) °C and an average weight band [weight_min,
// weight_max) g, the ration in percent of body weight per day. A value on a
// band's upper edge belongs to the next band.
struct FeedRate {
  int64_t id = 0;
  std::string species;
  double temp_min = 0;
  double temp_max = 0;
  double weight_min = 0;
  double weight_max = 0;
  double rate = 0;          // % of body weight per day
  bool is_default = false;  // as the program shipped it, not yet edited
};

// The table by species, temperature, weight.
Result<std::vector<FeedRate>> ListFeedRates(db::Querier& q);

// Checks the rows (kInvalidInput with the first broken rule): a species,
// bands whose lower edge lies below the upper, a rate above 0 and at most
// 30, and no two rows of one species whose bands overlap.
Status CheckFeedRates(const std::vector<FeedRate>& rows);

// Replaces the whole table with `rows` (checked first). A row sent back
// unchanged keeps its default mark; any other is the farm's own. The caller
// commits and logs.
Status ReplaceFeedRates(db::Store::Tx& tx, std::vector<FeedRate> rows, const std::string& now);

// The rate of the row of `species` whose bands hold `temp` and `weight`.
std::optional<double> LookupFeedRate(const std::vector<FeedRate>& table, const std::string& species,
                                     double temp, double weight);

// The plan of one batch for one day.
struct RationLine {
  int64_t pond_id = 0;
  std::string pond_name;
  int64_t batch_id = 0;
  std::string batch_no;
  std::string species;
  double count = 0;            // fish, from PondFishCount
  double avg_weight = 0;       // g
  double biomass = 0;          // kg
  std::optional<double> temp;  // the pond's latest temperature that day or before
  std::string temp_time;
  std::optional<double> rate;    // % per day; none without a temperature or a row
  std::optional<double> ration;  // kg, biomass × rate, to 0.01
  double actual = 0;             // kg fed to the batch that day
  std::string note;              // why there is no ration ("" when there is one)
};

// The ration of every batch in farming in the ponds of `scope` for `day`
// ("YYYY-MM-DD"): biomass × the rate at the pond's latest water temperature
// taken on or before that day. By pond, then batch.
Result<std::vector<RationLine>> DailyFeedPlan(db::Querier& q, const PondScope& scope,
                                              const std::string& day);

// A to-do for each pond fed above 120 % or below 60 % of its plan on each of
// the three days before `today` (a day without a plan breaks the run), at
// most 5.
Result<std::vector<Todo>> FeedPlanTodos(db::Querier& q, const PondScope& scope,
                                        const std::string& today);

}  // namespace tidemarsh::domain
