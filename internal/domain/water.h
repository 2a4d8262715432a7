#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// A pond's own water limits; the values below are those of a pond that
// cannot be found.
struct WaterLimits {
  double ph_min = 6.5;
  double ph_max = 8.8;
  double do_min = 4.0;
  double nh3_max = 0.5;
};

struct WaterValues {
  double temp = 0;
  double ph = 0;
  std::optional<double> do_;  // dissolved oxygen; none: not measured (stored NULL)
  double nh3 = 0;
  double no2 = 0;
  double transparency = 0;
};

// Nitrite above this is a finding whatever the pond.
inline constexpr double kNitriteLimit = 0.15;
inline constexpr const char* kWaterNormal = "正常";

// The conclusion stored with a measurement: "正常", or the findings joined by
// "；" in a fixed order (pH low, pH high, oxygen low, ammonia high, nitrite
// high). Comparisons are strict, so a value equal to a limit is normal; a pH
// of 0 means "not measured" and raises no low finding, as does an oxygen
// value that was not measured (a measured 0 is judged like any value).
// Temperature and transparency are not judged.
std::string EvaluateWater(const WaterLimits& limits, const WaterValues& v);

// The first rule a measurement breaks as kInvalidInput with the message to
// show. pH lies within 0 to 14, the other amounts are not negative, and no
// value exceeds what the measurement form can enter.
Status CheckWaterValues(const WaterValues& v);

// A measurement as the user writes it, on entry and on every edit.
struct WaterInput {
  std::string log_time;  // "YYYY-MM-DD HH:MM:SS"
  int64_t pond_id = 0;
  WaterValues values;
  std::string remark;
  std::string operator_name;  // on entry a blank one is the signed-in user's name
};

// A water_log row.
struct WaterRecord : WaterInput {
  int64_t id = 0;
  std::string result;  // the conclusion of EvaluateWater when it was written
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the water list; empty values filter nothing.
struct WaterFilter {
  std::string date;       // "YYYY-MM-DD" or "YYYY-MM": log_time starts with it
  std::string date_from;  // "YYYY-MM-DD": log_time on or after it
  std::string date_to;    // "YYYY-MM-DD": log_time on or before the end of that day
  std::optional<int64_t> pond_id;
  std::string result;   // "预警": not normal; "全部": any; other text: exactly it
  std::string keyword;  // the pond's name or the operator contains it
};

// Checks the record's own fields (time, pond, values); kInvalidInput with
// the first broken rule's message.
Status NormalizeWater(WaterInput& in);
// Checks the dates of a filter; kInvalidInput with the message.
Status NormalizeWaterFilter(const WaterFilter& f);

// The services. Each takes the caller's transaction (the caller commits and
// logs); `now` is the time written to created_at / updated_at.

// A new measurement of a live pond ("塘口不存在"), judged against that pond's
// limits. A conclusion other than "正常" puts a farmed pond under watch unless
// `watch` is false (a reading of the past brought in by an import, whose
// pond's status today is imported with the pond).
Result<WaterRecord> CreateWater(db::Store::Tx& tx, WaterInput in, const std::string& now,
                                bool watch = true);
// Rewrites the live record `id` ("水质记录不存在") and judges it again against
// its (possibly new, then live) pond; the pond's status is not touched.
Result<WaterRecord> UpdateWater(db::Store::Tx& tx, int64_t id, WaterInput in,
                                const std::string& now);
// Soft-deletes the live record `id` and returns it as it was.
Result<WaterRecord> DeleteWater(db::Store::Tx& tx, int64_t id, const std::string& now);

// Reads. `q` is a held connection or a transaction.
// The live record `id`, or nullopt.
Result<std::optional<WaterRecord>> FindWater(db::Querier& q, int64_t id);
// One page of the live records in scope by time then id, newest first; each
// row every column and pond_name, pond_no.
Result<db::ListPage> ListWaters(db::Querier& q, const PondScope& scope, const WaterFilter& filter,
                                const db::Page& page);

}  // namespace tidemarsh::domain
