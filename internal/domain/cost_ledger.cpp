/*
 * Books, moves, removes and reads the rows of cost_alloc. The writes run in the caller's
 * transaction, so a cost row commits or rolls back together with the record that causes it. A
 * batch id of 0 lives in the table as NULL: BatchParam converts it on the way in and kColumns
 * turns it back to 0 on the way out.
 */
#include "internal/domain/cost_ledger.h"

#include "internal/database/typed_rows.h"
#include "internal/domain/measure.h"

namespace tidemarsh::domain {

namespace {

// The columns of a CostRow, in the order ReadCost takes them.
constexpr const char* kColumns =
    "id, COALESCE(batch_id, 0), item, amount, period, source, remark, created_at";

// The indexes are the positions in kColumns, so a column added or moved there has to change here
// too.
CostRow ReadCost(const db::Stmt& s) {
  CostRow r;
  r.id = s.Int(0);
  r.batch_id = s.Int(1);
  r.item = s.Text(2);
  r.amount = s.Float(3);
  r.period = s.Text(4);
  r.source = s.Text(5);
  r.remark = s.Text(6);
  r.created_at = s.Text(7);
  return r;
}

db::Param BatchParam(int64_t batch_id) {
  return batch_id > 0 ? db::Param(batch_id) : db::Param(nullptr);
}

}  // namespace

Status CheckCostEntry(const CostEntry& e) {
  if (e.item.empty()) return Status::InvalidInput("成本项目不能为空");
  if (OutOfRange(e.amount)) return Status::InvalidInput(kOutOfRange);
  return Status::OK();
}

Result<CostRow> AddCost(db::Store::Tx& tx, CostEntry e, const std::string& now) {
  TM_RETURN_IF_ERROR(CheckCostEntry(e));
  // The check runs before this insert, so a refused entry leaves the table untouched.
  TM_RETURN_IF_ERROR(
      tx.Exec("INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark, created_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)",
              {BatchParam(e.batch_id), e.item, e.amount, e.period, e.source, e.remark, now})
          .status());
  CostRow row;
  // Assigns just the CostEntry part of the row; `e` is moved from and must not be read after this.
  static_cast<CostEntry&>(row) = std::move(e);
  // Has to be read before the transaction inserts anything else, or it would name another row.
  row.id = tx.LastInsertId();
  row.created_at = now;
  return row;
}

Status MoveCost(db::Store::Tx& tx, int64_t id, const CostMove& to) {
  if (OutOfRange(to.amount)) return Status::InvalidInput(kOutOfRange);
  TM_ASSIGN_OR_RETURN(
      int64_t changed,
      tx.Exec("UPDATE cost_alloc SET batch_id = ?, amount = ?, period = ? WHERE id = ?",
              {BatchParam(to.batch_id), to.amount, to.period, id}));
  // SQLite counts a matched row even when its values stay the same, so 0 means that no row has
  // this id.
  if (changed == 0) return Status::NotFound("成本记录不存在");
  return Status::OK();
}

Status RemoveCost(db::Store::Tx& tx, int64_t id) {
  return tx.Exec("DELETE FROM cost_alloc WHERE id = ?", {id}).status();
}

Result<std::optional<CostRow>> FindCost(db::Querier& q, int64_t id) {
  return db::QueryFirst(q, std::string("SELECT ") + kColumns + " FROM cost_alloc WHERE id = ?",
                        {id}, ReadCost);
}

Result<std::vector<CostRow>> FindCostsOf(db::Querier& q, int64_t batch_id, std::string_view item,
                                         std::string_view source) {
  // The id is bound as given, not through BatchParam: 0 finds no row stored with NULL, since `=`
  // is not true for NULL.
  return db::QueryAll(q,
                      std::string("SELECT ") + kColumns +
                          " FROM cost_alloc WHERE batch_id = ? AND item = ? AND source = ? "
                          "ORDER BY id",
                      {batch_id, std::string(item), std::string(source)}, ReadCost);
}

}  // namespace tidemarsh::domain
