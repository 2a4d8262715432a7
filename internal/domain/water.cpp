#include "internal/domain/water.h"

#include <vector>

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/summaries.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/pond_repository.h"
#include "internal/domain/water_repository.h"

namespace tidemarsh::domain {

namespace {
constexpr const char* kNoPond = "塘口不存在";
constexpr const char* kNoRecord = "水质记录不存在";

// The pond's limits (deleted ponds too, as old records are edited against
// them); the defaults when no such pond was ever recorded.
Result<WaterLimits> LimitsOf(db::Querier& q, int64_t pond_id) {
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(q).Find(pond_id));
  if (!pond) return WaterLimits{};
  return WaterLimits{pond->ph_min, pond->ph_max, pond->do_min, pond->nh3_max};
}

Status CheckLivePond(db::Querier& q, int64_t pond_id) {
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(q).FindLive(pond_id));
  if (!pond) return Status::InvalidInput(kNoPond);
  return Status::OK();
}

WaterRecord Written(int64_t id, WaterInput in, std::string result, const std::string& now) {
  WaterRecord w;
  static_cast<WaterInput&>(w) = std::move(in);
  w.id = id;
  w.result = std::move(result);
  w.updated_at = now;
  return w;
}
}  // namespace

std::string EvaluateWater(const WaterLimits& limits, const WaterValues& v) {
  std::vector<const char*> findings;
  if (v.ph > 0 && v.ph < limits.ph_min) findings.push_back("pH偏低");
  if (v.ph > limits.ph_max) findings.push_back("pH偏高");
  if (v.do_ && *v.do_ < limits.do_min) findings.push_back("溶氧偏低");
  if (v.nh3 > limits.nh3_max) findings.push_back("氨氮偏高");
  if (v.no2 > kNitriteLimit) findings.push_back("亚硝酸盐偏高");
  if (findings.empty()) return kWaterNormal;
  std::string out;
  for (size_t i = 0; i < findings.size(); ++i) {
    if (i) out += "；";
    out += findings[i];
  }
  return out;
}

Status CheckWaterValues(const WaterValues& v) {
  if (v.ph < 0 || v.ph > 14) return Status::InvalidInput("pH 值应在 0—14 之间");
  if ((v.do_ && *v.do_ < 0) || v.nh3 < 0 || v.no2 < 0 || v.transparency < 0)
    return Status::InvalidInput("检测指标不能为负数");
  // Upper bounds are those of the entry form; anything above is a typing
  // slip or a forged request, never a measurement.
  if (v.temp < -10 || v.temp > 60) return Status::InvalidInput("水温应在 -10—60℃ 之间");
  if ((v.do_ && *v.do_ > 30) || v.nh3 > 20 || v.no2 > 20 || v.transparency > 200)
    return Status::InvalidInput("检测指标超出可录入范围");
  return Status::OK();
}

Status NormalizeWater(WaterInput& in) {
  if (in.pond_id <= 0 || in.log_time.empty()) return Status::InvalidInput("检测时间与塘口不能为空");
  if (!IsDateTime(in.log_time)) return Status::InvalidInput("检测时间格式应为 YYYY-MM-DD HH:MM:SS");
  return CheckWaterValues(in.values);
}

Status NormalizeWaterFilter(const WaterFilter& f) {
  if (!f.date.empty() && !IsDate(f.date) && !IsMonth(f.date))
    return Status::InvalidInput("日期格式应为 YYYY-MM-DD 或 YYYY-MM");
  if (!f.date_from.empty() && !IsDate(f.date_from))
    return Status::InvalidInput("开始日期格式应为 YYYY-MM-DD");
  if (!f.date_to.empty() && !IsDate(f.date_to))
    return Status::InvalidInput("结束日期格式应为 YYYY-MM-DD");
  return Status::OK();
}

Result<WaterRecord> CreateWater(db::Store::Tx& tx, WaterInput in, const std::string& now,
                                bool watch) {
  TM_RETURN_IF_ERROR(NormalizeWater(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.log_time, now, "检测时间不能晚于今天"));
  TM_RETURN_IF_ERROR(CheckLivePond(tx, in.pond_id));
  TM_ASSIGN_OR_RETURN(WaterLimits limits, LimitsOf(tx, in.pond_id));
  std::string result = EvaluateWater(limits, in.values);
  TM_ASSIGN_OR_RETURN(int64_t id, WaterRepository(tx).Insert(in, result, now));
  TM_RETURN_IF_ERROR(db::RefreshWaterMonth(tx, in.pond_id, in.log_time));
  if (watch && result != kWaterNormal) {
    // The watch status is a hint: a failed move is ignored and the record
    // stays saved.
    Status watched = WatchPond(tx, in.pond_id, now);
    (void)watched;
  }
  WaterRecord w = Written(id, std::move(in), std::move(result), now);
  w.created_at = now;
  return w;
}

Result<WaterRecord> UpdateWater(db::Store::Tx& tx, int64_t id, WaterInput in,
                                const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeWater(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.log_time, now, "检测时间不能晚于今天"));
  WaterRepository records(tx);
  TM_ASSIGN_OR_RETURN(std::optional<WaterRecord> old, records.FindLive(id));
  if (!old) return Status::NotFound(kNoRecord);
  // A record may stay with its pond, deleted since, but moves only to a live one.
  if (in.pond_id != old->pond_id) TM_RETURN_IF_ERROR(CheckLivePond(tx, in.pond_id));
  TM_ASSIGN_OR_RETURN(WaterLimits limits, LimitsOf(tx, in.pond_id));
  std::string result = EvaluateWater(limits, in.values);
  TM_ASSIGN_OR_RETURN(int64_t changed, records.Update(id, in, result, now));
  if (changed == 0) return Status::NotFound(kNoRecord);
  TM_RETURN_IF_ERROR(db::RefreshWaterMonth(tx, old->pond_id, old->log_time));
  if (old->pond_id != in.pond_id || old->log_time.substr(0, 7) != in.log_time.substr(0, 7))
    TM_RETURN_IF_ERROR(db::RefreshWaterMonth(tx, in.pond_id, in.log_time));
  WaterRecord w = Written(id, std::move(in), std::move(result), now);
  w.created_at = old->created_at;
  return w;
}

Result<WaterRecord> DeleteWater(db::Store::Tx& tx, int64_t id, const std::string& now) {
  WaterRepository records(tx);
  TM_ASSIGN_OR_RETURN(std::optional<WaterRecord> old, records.FindLive(id));
  if (!old) return Status::NotFound(kNoRecord);
  TM_RETURN_IF_ERROR(records.MarkDeleted(id, now));
  TM_RETURN_IF_ERROR(db::RefreshWaterMonth(tx, old->pond_id, old->log_time));
  return std::move(*old);
}

Result<std::optional<WaterRecord>> FindWater(db::Querier& q, int64_t id) {
  return WaterRepository(q).FindLive(id);
}

Result<db::ListPage> ListWaters(db::Querier& q, const PondScope& scope, const WaterFilter& filter,
                                const db::Page& page) {
  TM_RETURN_IF_ERROR(NormalizeWaterFilter(filter));
  return WaterRepository(q).List(scope, filter, page);
}

}  // namespace tidemarsh::domain
