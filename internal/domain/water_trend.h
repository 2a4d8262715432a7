#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/dashboard.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// The dissolved-oxygen rule over rolling 24 hours, beside each reading's own
// check against the pond's limits. A window is judged when it holds at least
// three readings and a reading at or before its start (so the whole 24 hours
// lie between readings): oxygen must stand at or above `good_level` for at
// least `good_hours` of them, the time between two readings counting at the
// lower of its two ends. A reading below `floor` breaks the rule whatever the
// window. Oxygen not measured (NULL) takes no part; a measured 0 is a
// reading like any other.
struct DoRule {
  double good_level = 5;
  double good_hours = 16;
  double floor = 3;
};

// The rule's parameters from 参数设置 (do_good_level, do_good_hours,
// do_floor); a parameter unset or not a number above 0 keeps its default.
Result<DoRule> ReadDoRule(db::Querier& q);

// One oxygen reading: "YYYY-MM-DD HH:MM:SS" and mg/L.
struct DoReading {
  std::string time;
  double value = 0;
};

// One breach of the rule.
struct DoBreach {
  std::string time;  // the reading that closes the window, or the low reading
  bool below_floor = false;
  double good_hours = 0;  // the window's hours at the level (not below_floor)
  double value = 0;       // below_floor: the reading
};

// Every breach among `readings` (in time order; others are skipped), in time
// order, a low reading before the window it closes. Only windows closing at
// or after `judge_from` ("" for all) and low readings from then are given.
std::vector<DoBreach> JudgeDissolvedOxygen(const std::vector<DoReading>& readings,
                                           const DoRule& rule, std::string_view judge_from = {});

// The text of a breach: "溶氧不足：24 小时内达标 N 小时" or "溶氧低于 3 mg/L".
std::string DoBreachText(const DoBreach& b, const DoRule& rule);

// One to-do per pond in scope whose oxygen broke the rule within the 24 hours
// before `now` ("YYYY-MM-DD HH:MM:SS"): a low reading before too few hours,
// else the fewest hours (at most 5, the latest first).
Result<std::vector<Todo>> DissolvedOxygenTodos(db::Querier& q, const PondScope& scope,
                                               const std::string& now);

// The water of one pond over the days `from` to `to` ("YYYY-MM-DD", both
// included) for the trend chart: {pond_id, pond_name, limits {ph_min, ph_max,
// do_min, nh3_max, no2_max}, rule {good_level, good_hours, floor}, readings
// (the count in range), series {temp, ph, do, nh3, no2: [[time, value], ...]},
// breaches [{from, to, text, below_floor}]}. A series longer than
// `max_points` keeps the lowest and the highest reading of each of
// max_points / 2 equal slices, so no peak or dip is lost. Values of 0 of the
// temperature, pH and oxygen were not measured and are left out. kNotFound
// "塘口不存在" for a pond that does not exist.
Result<db::Json> WaterTrend(db::Querier& q, int64_t pond_id, const std::string& from,
                            const std::string& to, size_t max_points = 2000);

// Seconds of "YYYY-MM-DD HH:MM:SS" on the civil calendar (no time zone), and
// back; nullopt for another text.
std::optional<long long> DateTimeSeconds(std::string_view t);
std::string SecondsDateTime(long long s);

}  // namespace tidemarsh::domain
