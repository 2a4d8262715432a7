/*
 * Records and deletes stocktakes of a batch, and reports how far each count lay from the book. A
 * count is checked, valued and inserted, then the figures of its batch are refreshed and the
 * ledger is built again to read the variance. Deleting follows the same pattern, so a change of a
 * stocktake and the refresh of its batch belong in one transaction. The variances themselves are
 * not stored by this code: the report takes them from a ledger computed at the time of asking.
 */
#include "internal/domain/stocktake.h"

#include <map>

#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/batch.h"
#include "internal/domain/batch_repository.h"
#include "internal/domain/costing.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/measure.h"
#include "internal/domain/stocktake_repository.h"

namespace tidemarsh::domain {

namespace {

constexpr const char* kNoTake = "盘点记录不存在";
// Counted in characters, not bytes, and repeated as a number in the refusal text, so both have to
// change together.
constexpr size_t kMaxRemark = 200;

}  // namespace

// Changes `in` in place and stops at the first rule broken, so a refused input may already have
// its method filled in. `today` must be YYYY-MM-DD, as the dates are compared as text.
Status NormalizeStocktake(StocktakeInput& in, const std::string& today) {
  in.method = Trim(in.method);
  if (in.method.empty()) in.method = kCounted;
  if (in.take_date.empty()) return Status::InvalidInput("请选择盘点日期");
  TM_RETURN_IF_ERROR(CheckDateField(in.take_date, "盘点日期"));
  if (in.take_date > today) return Status::InvalidInput("盘点日期不能晚于今天");
  if (in.qty < 0) return Status::InvalidInput("盘点尾数不能为负数");
  if (in.avg_weight < 0) return Status::InvalidInput("平均体重不能为负数");
  if (OutOfRange(static_cast<double>(in.qty)) || OutOfRange(in.avg_weight))
    return Status::InvalidInput(kOutOfRange);
  if (in.method != kCounted && in.method != kEstimated)
    return Status::InvalidInput("盘点方式只能是清点或估算");
  if (CharCount(in.remark) > kMaxRemark) return Status::InvalidInput("备注不能超过 200 个字");
  // Comes after the checks, so -0.001 is refused as negative instead of being rounded to zero.
  // 3.456 is stored as 3.46.
  in.avg_weight = RoundDecimal(in.avg_weight, 2);
  return Status::OK();
}

// Takes the input by value, since it is normalized and then moved into the stored row. The
// refusals all come before the insert; from there on, an error leaves work in `tx` that the caller
// must not commit.
Result<RecordedStocktake> CreateStocktake(db::Store::Tx& tx, int64_t batch_id, StocktakeInput in,
                                          const std::string& user, const std::string& now) {
  // Keep() is called only at the end, once every step has succeeded. Each early return, including
  // those inside the macros, leaves the scope without it.
  CountWriteScope scope(tx);
  // `now` has to begin with the date: "2031-05-06 08:00:00" gives "2031-05-06".
  const std::string today = now.substr(0, 10);
  TM_RETURN_IF_ERROR(NormalizeStocktake(in, today));
  TM_ASSIGN_OR_RETURN(std::optional<Batch> b, BatchRepository(tx).FindLive(batch_id));
  if (!b) return Status::NotFound("批次不存在");
  if (b->status != kBatchFarming) return Status::Conflict("批次已出完，不能再盘点");
  if (in.take_date < b->stock_date) return Status::InvalidInput("盘点日期不能早于放苗日期");
  StocktakeRepository takes(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Stocktake> same_day, takes.FindOn(batch_id, in.take_date));
  if (same_day) return Status::Conflict("该批次当天已有盘点记录，请先删除再重新盘点");

  // The variance is valued at what a kilogram of the batch cost before the
  // stocktake changed its weight.
  TM_ASSIGN_OR_RETURN(std::vector<BatchCost> costs,
                      ComputeBatchCosts(tx, BatchCostFilter{batch_id, 0}, today));
  Stocktake t;
  // Fills only the input part of the Stocktake. `in` is moved from here on, so later code must
  // read from `t`.
  static_cast<StocktakeInput&>(t) = std::move(in);
  t.batch_id = batch_id;
  t.pond_id = b->pond_id;
  // A batch without a cost row gets unit cost 0 instead of an error. The value is stored with the
  // stocktake, so later costs don't alter it.
  t.unit_cost = costs.empty() ? 0 : costs.front().unit_cost;
  t.operator_name = user;
  t.created_at = now;
  t.updated_at = now;
  TM_ASSIGN_OR_RETURN(t.id, takes.Insert(t));
  TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, batch_id, now));

  // Built after the insert so that it contains the new stocktake, which the loop below then finds
  // by its id.
  TM_ASSIGN_OR_RETURN(CountLedger ledger, BatchLedger(tx, batch_id, today));
  RecordedStocktake out;
  out.take = std::move(t);
  for (const StocktakeResult& r : ledger.stocktakes)
    if (r.take.id == out.take.id) out.variance = r;
  scope.Keep();
  return out;
}

// The row is read before it is marked, both to refuse an unknown or already deleted id and to
// learn which batch to refresh. The caller gets the stocktake as it was before the deletion.
Result<Stocktake> DeleteStocktake(db::Store::Tx& tx, int64_t id, const std::string& now) {
  CountWriteScope scope(tx);
  StocktakeRepository takes(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Stocktake> t, takes.FindLive(id));
  if (!t) return Status::NotFound(kNoTake);
  TM_RETURN_IF_ERROR(takes.MarkDeleted(id, now));
  TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, t->batch_id, now));
  scope.Keep();
  return std::move(*t);
}

// An id without a live stocktake is an empty optional, not an error, so the caller decides what to
// answer.
Result<std::optional<int64_t>> FindStocktakePond(db::Querier& q, int64_t id) {
  TM_ASSIGN_OR_RETURN(std::optional<Stocktake> t, StocktakeRepository(q).FindLive(id));
  if (!t) return std::optional<int64_t>();
  return std::optional<int64_t>(t->pond_id);
}

Result<std::optional<Stocktake>> FindStocktake(db::Querier& q, int64_t id) {
  return StocktakeRepository(q).Find(id);
}

Result<db::Json> StocktakeVarianceRows(db::Querier& q, const PondScope& scope,
                                       const std::string& from, const std::string& to,
                                       const std::string& today) {
  for (const std::string* d : {&from, &to}) TM_RETURN_IF_ERROR(CheckDateField(*d, "日期筛选"));
  TM_ASSIGN_OR_RETURN(std::vector<StocktakeRepository::Listed> listed,
                      StocktakeRepository(q).InRange(from, to));
  // One ledger per batch: each knows the variances of all its stocktakes.
  std::map<int64_t, CountLedger> ledgers;
  db::Json rows = db::Json::array();
  for (const StocktakeRepository::Listed& l : listed) {
    // Checked before the ledger is looked up, so no ledger is computed for a batch whose
    // stocktakes are all outside the scope.
    if (!scope.Allows(l.take.pond_id)) continue;
    auto it = ledgers.find(l.take.batch_id);
    // Ten stocktakes of one batch cost one ledger computation, not ten.
    if (it == ledgers.end()) {
      TM_ASSIGN_OR_RETURN(CountLedger ledger, BatchLedger(q, l.take.batch_id, today));
      it = ledgers.emplace(l.take.batch_id, std::move(ledger)).first;
    }
    for (const StocktakeResult& r : it->second.stocktakes) {
      // The ledger holds all stocktakes of the batch, including those outside the date range; only
      // the listed one becomes a row. If the ledger has no entry for it, no row is written.
      if (r.take.id != l.take.id) continue;
      db::Json row = db::Json::object();
      row["id"] = l.take.id;
      row["take_date"] = l.take.take_date;
      row["batch_id"] = l.take.batch_id;
      row["batch_no"] = l.batch_no;
      row["species"] = l.species;
      row["pond_id"] = l.take.pond_id;
      row["pond_name"] = l.pond_name;
      row["method"] = l.take.method;
      row["book_qty"] = r.book_qty;
      row["qty"] = l.take.qty;
      row["qty_variance"] = r.qty_variance;
      row["book_kg"] = r.book_kg;
      row["counted_kg"] = r.counted_kg;
      row["kg_variance"] = r.kg_variance;
      row["unit_cost"] = l.take.unit_cost;
      row["value"] = r.value;
      row["operator"] = l.take.operator_name;
      row["remark"] = l.take.remark;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace tidemarsh::domain
