#include "internal/domain/pond.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/domain/measure.h"
#include "internal/domain/pond_repository.h"

namespace tidemarsh::domain {

bool IsPondStatus(std::string_view s) {
  return s == kPondEmpty || s == kPondFarming || s == kPondAwaitingCleaning || s == kPondUnderWatch;
}

bool PondScope::Allows(int64_t pond_id) const {
  return !ponds || std::find(ponds->begin(), ponds->end(), pond_id) != ponds->end();
}

Status NormalizePond(PondInput& in) {
  in.pond_no = Trim(in.pond_no);
  in.name = Trim(in.name);
  if (in.pond_no.empty() || in.name.empty()) return Status::InvalidInput("塘口编号和名称不能为空");
  if (CharCount(in.name) > 20) return Status::InvalidInput("塘口名称不能超过 20 字");
  if (in.area <= 0) return Status::InvalidInput("塘口面积必须大于 0");
  if (in.depth < 0.5 || in.depth > 5.0) return Status::InvalidInput("平均水深需在 0.5—5.0 米之间");
  if (in.water_source.empty() || in.type.empty())
    return Status::InvalidInput("水源类型和塘型不能为空");
  if (in.status.empty()) in.status = kPondEmpty;
  if (!IsPondStatus(in.status)) return Status::InvalidInput("塘口状态不正确");
  if (in.ph_min == 0) in.ph_min = 6.5;
  if (in.ph_max == 0) in.ph_max = 8.8;
  if (in.do_min == 0) in.do_min = 4;
  if (in.nh3_max == 0) in.nh3_max = 0.5;
  if (in.ph_min >= in.ph_max) return Status::InvalidInput("pH 下限必须小于上限");
  for (double v : {in.area, in.ph_min, in.ph_max, in.do_min, in.nh3_max})
    if (OutOfRange(v)) return Status::InvalidInput(kOutOfRange);
  return Status::OK();
}

namespace {
constexpr const char* kNoPond = "塘口不存在";

Pond Written(int64_t id, PondInput in, const std::string& now) {
  Pond p;
  static_cast<PondInput&>(p) = std::move(in);
  p.id = id;
  p.updated_at = now;
  return p;
}
}  // namespace

Result<Pond> CreatePond(db::Store::Tx& tx, PondInput in, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizePond(in));
  auto id = PondRepository(tx).Insert(in, now);
  // pond_no is the table's only unique column besides the id.
  if (id.kind() == ErrorKind::kConflict) return Status::InvalidInput("塘口编号已存在");
  if (!id.ok()) return id.status();
  Pond p = Written(*id, std::move(in), now);
  p.created_at = now;
  return p;
}

Result<Pond> UpdatePond(db::Store::Tx& tx, int64_t id, PondInput in, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizePond(in));
  TM_ASSIGN_OR_RETURN(int64_t changed, PondRepository(tx).Update(id, in, now));
  if (changed == 0) return Status::NotFound(kNoPond);
  return Written(id, std::move(in), now);
}

Result<Pond> DeletePond(db::Store::Tx& tx, int64_t id, const std::string& now) {
  PondRepository ponds(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, ponds.FindLive(id));
  if (!pond) return Status::NotFound(kNoPond);
  TM_ASSIGN_OR_RETURN(int64_t farming, ponds.CountFarmingBatches(id));
  if (farming > 0) return Status::Conflict("该塘口存在在养批次，不能删除，可改为停用或待清塘");
  TM_RETURN_IF_ERROR(ponds.MarkDeleted(id, now));
  return std::move(*pond);
}

Status MarkPondFarming(db::Store::Tx& tx, int64_t pond_id, const std::string& now) {
  return PondRepository(tx).SetStatus(pond_id, kPondFarming, now);
}

Status ReleasePond(db::Store::Tx& tx, int64_t pond_id, const char* status, const std::string& now) {
  PondRepository ponds(tx);
  TM_ASSIGN_OR_RETURN(int64_t farming, ponds.CountFarmingBatches(pond_id));
  if (farming > 0) return Status::OK();
  return ponds.SetStatus(pond_id, status, now);
}

Status WatchPond(db::Store::Tx& tx, int64_t pond_id, const std::string& now) {
  return PondRepository(tx).SetStatus(pond_id, kPondUnderWatch, now, kPondFarming);
}

Status EndPondWatch(db::Store::Tx& tx, int64_t pond_id, const std::string& now) {
  PondRepository ponds(tx);
  TM_ASSIGN_OR_RETURN(int64_t farming, ponds.CountFarmingBatches(pond_id));
  if (farming == 0) return Status::OK();
  return ponds.SetStatus(pond_id, kPondFarming, now, kPondUnderWatch);
}

Result<db::ListPage> ListPonds(db::Querier& q, const PondScope& scope, const PondFilter& filter,
                               const db::Page& page) {
  return PondRepository(q).List(scope, filter, page);
}

Result<db::Json> PondOptions(db::Querier& q, const PondScope& scope) {
  return PondRepository(q).Options(scope);
}

}  // namespace tidemarsh::domain
