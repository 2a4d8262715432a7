#include "internal/domain/mortality.h"

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/batch.h"
#include "internal/domain/batch_repository.h"
#include "internal/domain/count_ledger.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/measure.h"
#include "internal/domain/mortality_repository.h"
#include "internal/domain/pond_repository.h"

namespace tidemarsh::domain {

namespace {

constexpr const char* kNoEntry = "死亡记录不存在";
constexpr const char* kFollowsCase = "该记录来自病害单，请在病害单中修改死亡尾数";
constexpr size_t kMaxRemark = 200;

// The date a case's deaths are booked on: the day it was found, else the day
// it was entered, else today.
std::string CaseDeathDate(const Disease& d, const std::string& now) {
  for (const std::string* t : {&d.found_time, &d.created_at})
    if (t->size() >= 10 && IsDate(t->substr(0, 10))) return t->substr(0, 10);
  return now.substr(0, 10);
}

// An entry of the batch `batch_id` may not be dated before its stocking.
Status CheckAfterStocking(db::Querier& q, int64_t batch_id, const std::string& date) {
  TM_ASSIGN_OR_RETURN(std::optional<Batch> b, BatchRepository(q).Find(batch_id));
  if (b && IsDate(b->stock_date) && date < b->stock_date)
    return Status::InvalidInput("死亡日期不能早于放苗日期");
  return Status::OK();
}

}  // namespace

Status NormalizeMortality(MortalityInput& in, const std::string& today) {
  in.cause = Trim(in.cause);
  if (in.death_date.empty()) return Status::InvalidInput("请选择死亡日期");
  TM_RETURN_IF_ERROR(CheckDateField(in.death_date, "死亡日期"));
  if (in.death_date > today) return Status::InvalidInput("死亡日期不能晚于今天");
  if (in.qty <= 0) return Status::InvalidInput("死亡尾数必须大于 0");
  if (OutOfRange(static_cast<double>(in.qty))) return Status::InvalidInput(kOutOfRange);
  if (CharCount(in.cause) > 40) return Status::InvalidInput("死亡原因不能超过 40 个字");
  if (CharCount(in.remark) > kMaxRemark) return Status::InvalidInput("备注不能超过 200 个字");
  return Status::OK();
}

Result<Mortality> CreateMortality(db::Store::Tx& tx, MortalityInput in, const std::string& user,
                                  const std::string& now) {
  CountWriteScope scope(tx);
  if (in.pond_id <= 0) return Status::InvalidInput("请选择塘口");
  TM_RETURN_IF_ERROR(NormalizeMortality(in, now.substr(0, 10)));
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(tx).FindLive(in.pond_id));
  if (!pond) return Status::InvalidInput("所选塘口不存在");
  BatchRepository batches(tx);
  std::optional<Batch> b;
  if (in.batch_id > 0) {
    TM_ASSIGN_OR_RETURN(b, batches.FindLive(in.batch_id));
    if (!b || b->pond_id != in.pond_id) return Status::InvalidInput("所选批次与塘口不匹配");
  } else {
    TM_ASSIGN_OR_RETURN(b, batches.FindNewestFarming(in.pond_id));
    if (!b) return Status::InvalidInput("该塘口没有养殖中的批次");
  }
  if (b->status != kBatchFarming) return Status::Conflict("批次已出完，不能再登记死亡");
  TM_RETURN_IF_ERROR(CheckAfterStocking(tx, b->id, in.death_date));

  Mortality m;
  static_cast<MortalityInput&>(m) = std::move(in);
  m.batch_id = b->id;
  m.operator_name = user;
  m.created_at = now;
  m.updated_at = now;
  TM_ASSIGN_OR_RETURN(m.id, MortalityRepository(tx).Insert(m));
  TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, m.batch_id, now));
  scope.Keep();
  return m;
}

Result<Mortality> UpdateMortality(db::Store::Tx& tx, int64_t id, MortalityInput in,
                                  const std::string& now) {
  CountWriteScope scope(tx);
  TM_RETURN_IF_ERROR(NormalizeMortality(in, now.substr(0, 10)));
  MortalityRepository entries(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Mortality> found, entries.FindLive(id));
  if (!found) return Status::NotFound(kNoEntry);
  if (found->disease_id > 0) return Status::Conflict(kFollowsCase);
  TM_RETURN_IF_ERROR(CheckAfterStocking(tx, found->batch_id, in.death_date));
  TM_ASSIGN_OR_RETURN(int64_t changed, entries.Update(id, in, now));
  if (changed == 0) return Status::NotFound(kNoEntry);
  Mortality m = std::move(*found);
  m.death_date = std::move(in.death_date);
  m.qty = in.qty;
  m.cause = std::move(in.cause);
  m.remark = std::move(in.remark);
  m.updated_at = now;
  TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, m.batch_id, now));
  scope.Keep();
  return m;
}

Result<Mortality> DeleteMortality(db::Store::Tx& tx, int64_t id, const std::string& now) {
  CountWriteScope scope(tx);
  MortalityRepository entries(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Mortality> found, entries.FindLive(id));
  if (!found) return Status::NotFound(kNoEntry);
  if (found->disease_id > 0) return Status::Conflict(kFollowsCase);
  TM_RETURN_IF_ERROR(entries.MarkDeleted(id, now));
  TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, found->batch_id, now));
  scope.Keep();
  return std::move(*found);
}

Status SyncCaseDeaths(db::Store::Tx& tx, const Disease& d, const std::string& now) {
  MortalityRepository entries(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Mortality> found, entries.FindOfCase(d.id));
  const bool counts = d.batch_id > 0 && !d.is_deleted && d.deaths > 0;
  if (!found && !counts) return Status::OK();
  Mortality m;
  m.batch_id = d.batch_id;
  m.pond_id = d.pond_id;
  m.death_date = CaseDeathDate(d, now);
  m.qty = d.deaths;
  m.cause = kDiseaseDeathCause;
  m.remark = "病害单 " + d.disease_no;
  m.disease_id = d.id;
  m.operator_name = d.reporter;
  m.created_at = now;
  m.updated_at = now;
  m.is_deleted = !counts;
  if (!found) {
    TM_RETURN_IF_ERROR(entries.Insert(m).status());
  } else {
    // A case without a batch any more keeps its row on the old batch, deleted.
    if (m.batch_id <= 0) m.batch_id = found->batch_id;
    TM_RETURN_IF_ERROR(entries.Rewrite(found->id, m));
    if (found->batch_id != m.batch_id)
      TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, found->batch_id, now));
  }
  return RefreshBatchFigures(tx, m.batch_id, now);
}

Result<std::optional<int64_t>> FindMortalityPond(db::Querier& q, int64_t id) {
  TM_ASSIGN_OR_RETURN(std::optional<Mortality> m, MortalityRepository(q).FindLive(id));
  if (!m) return std::optional<int64_t>();
  return std::optional<int64_t>(m->pond_id);
}

Result<std::optional<Mortality>> FindMortality(db::Querier& q, int64_t id) {
  return MortalityRepository(q).Find(id);
}

Result<db::ListPage> ListMortality(db::Querier& q, const PondScope& scope,
                                   const MortalityFilter& filter, const db::Page& page) {
  for (const std::string* d : {&filter.date_from, &filter.date_to})
    TM_RETURN_IF_ERROR(CheckDateField(*d, "日期筛选"));
  return MortalityRepository(q).List(scope, filter, page);
}

}  // namespace tidemarsh::domain
