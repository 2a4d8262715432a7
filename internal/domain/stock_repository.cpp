/*
 * Turns calls on stock items and stock movements into SQL on the tables stock_item and stock_flow,
 * all of it run through the Querier each repository was given. Single rows travel one path: a
 * column list goes into a SELECT, db::QueryFirst runs it, and ReadItem or ReadFlow picks the
 * values out by position. Lists come back as JSON or a page without passing through those readers.
 * No transaction is opened here, so a caller that reads a quantity, computes a new one and writes
 * it back has to keep these steps in one transaction of its own.
 */
#include "internal/domain/stock_repository.h"

#include "internal/base/decimal.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a StockItem, in the order ReadItem takes them.
constexpr const char* kItemColumns =
    "id, code, name, category, spec, unit, safety_stock, stock_qty, avg_price, location, "
    "supplier, expire_date, status, remark, created_at, updated_at, is_deleted";

// Reads by position, so the numbers 0 to 16 must follow kItemColumns exactly. A column put in the
// middle of that list shifts every later index, and the compiler notices nothing.
StockItem ReadItem(const db::Stmt& s) {
  StockItem it;
  it.id = s.Int(0);
  it.code = s.Text(1);
  it.name = s.Text(2);
  it.category = s.Text(3);
  it.spec = s.Text(4);
  it.unit = s.Text(5);
  it.safety_stock = s.Float(6);
  it.stock_qty = s.Float(7);
  it.avg_price = s.Float(8);
  it.location = s.Text(9);
  it.supplier = s.Text(10);
  it.expire_date = s.Text(11);
  it.status = s.Text(12);
  it.remark = s.Text(13);
  it.created_at = s.Text(14);
  it.updated_at = s.Text(15);
  it.is_deleted = s.Int(16) != 0;
  return it;
}

// The columns of a StockFlow, in the order ReadFlow takes them.
constexpr const char* kFlowColumns =
    "id, item_id, flow_no, type, qty, price, amount, batch_no, pond_id, supplier, operator, "
    "flow_date, remark, created_at";

// Bound by position to kFlowColumns in the same way, with indexes 0 to 13.
StockFlow ReadFlow(const db::Stmt& s) {
  StockFlow f;
  f.id = s.Int(0);
  f.item_id = s.Int(1);
  f.flow_no = s.Text(2);
  f.type = s.Text(3);
  f.qty = s.Float(4);
  f.price = s.Float(5);
  f.amount = s.Float(6);
  f.batch_no = s.Text(7);
  // A movement without a pond is NULL in the table and stays an empty optional here, so it can't
  // be mistaken for a pond with id 0.
  if (!s.IsNull(8)) f.pond_id = s.Int(8);
  f.supplier = s.Text(9);
  f.operator_name = s.Text(10);
  f.flow_date = s.Text(11);
  f.remark = s.Text(12);
  f.created_at = s.Text(13);
  return f;
}

// `where` is pasted into the statement as it stands. The callers pass fixed text and bind their
// values to the `?` marks, and it has to stay that way.
std::string SelectItems(const char* where) {
  return std::string("SELECT ") + kItemColumns + " FROM stock_item " + where;
}

}  // namespace

Result<std::optional<StockItem>> StockItemRepository::Find(int64_t id) {
  return db::QueryFirst(q_, SelectItems("WHERE id = ?"), {id}, ReadItem);
}

// Returns an empty optional both for an id that doesn't exist and for a deleted item, so the
// caller can't tell the two apart.
Result<std::optional<StockItem>> StockItemRepository::FindLive(int64_t id) {
  return db::QueryFirst(q_, SelectItems("WHERE id = ? AND is_deleted = 0"), {id}, ReadItem);
}

// Names may repeat among live items. ORDER BY id with LIMIT 1 makes the answer the same row every
// time.
Result<std::optional<StockItem>> StockItemRepository::FindLiveByName(const std::string& name) {
  return db::QueryFirst(q_, SelectItems("WHERE name = ? AND is_deleted = 0 ORDER BY id LIMIT 1"),
                        {name}, ReadItem);
}

// Offers one item per name, the one FindLiveByName would return. The subquery doesn't look at the
// category: if live items 4 and 7 share a name and only 7 is in `category`, neither is listed,
// because 7 isn't the lowest id of that name.
Result<db::Json> StockItemRepository::Choices(const std::string& category) {
  return q_.Query(
      "SELECT s.id, s.name, s.spec, s.unit, s.stock_qty FROM stock_item s "
      "WHERE s.category = ? AND s.is_deleted = 0 AND s.id = "
      "(SELECT MIN(o.id) FROM stock_item o WHERE o.name = s.name AND o.is_deleted = 0) "
      "ORDER BY s.name, s.id",
      {category});
}

// Quantity and average price are the literal 0 in the statement, so stock can't enter through the
// item form. `now` is bound twice, as created_at and updated_at.
Result<int64_t> StockItemRepository::Insert(const StockItemInput& in, const std::string& now) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO stock_item(code, name, category, spec, unit, safety_stock, stock_qty, "
              "avg_price, location, supplier, expire_date, status, remark, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, '正常', ?, ?, ?)",
              {in.code, in.name, in.category, in.spec, in.unit, in.safety_stock, in.location,
               in.supplier, in.expire_date, in.remark, now, now})
          .status());
  return q_.LastInsertId();
}

// The SET list leaves out the code, quantity and average price, so in.code has no effect. A count
// of 0 means the item doesn't exist or is deleted.
Result<int64_t> StockItemRepository::Update(int64_t id, const StockItemInput& in,
                                            const std::string& now) {
  return q_.Exec(
      "UPDATE stock_item SET name = ?, category = ?, spec = ?, unit = ?, safety_stock = ?, "
      "location = ?, supplier = ?, expire_date = ?, remark = ?, updated_at = ? "
      "WHERE id = ? AND is_deleted = 0",
      {in.name, in.category, in.spec, in.unit, in.safety_stock, in.location, in.supplier,
       in.expire_date, in.remark, now, id});
}

// Keeps the row, so movements that point to it still find their item. There is no is_deleted
// condition: a second call succeeds and moves updated_at.
Status StockItemRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE stock_item SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

// Writes the new total, not a difference. A total computed from a stale read would overwrite
// another change.
Status StockItemRepository::SetQuantity(int64_t id, double stock_qty, const std::string& now) {
  return q_
      .Exec("UPDATE stock_item SET stock_qty = ?, updated_at = ? WHERE id = ?",
            {stock_qty, now, id})
      .status();
}

// Supplier and expiry date are overwritten even when empty, so a receipt without them clears the
// earlier values.
Status StockItemRepository::SetReceived(int64_t id, double stock_qty, double avg_price,
                                        const std::string& supplier, const std::string& expire_date,
                                        const std::string& now) {
  return q_
      .Exec(
          "UPDATE stock_item SET stock_qty = ?, avg_price = ?, supplier = ?, expire_date = ?, "
          "updated_at = ? WHERE id = ?",
          {stock_qty, avg_price, supplier, expire_date, now, id})
      .status();
}

// The conditions gathered in `list` serve both the count and the page of rows, which keeps the
// total in step with what is listed.
Result<db::ListPage> StockItemRepository::List(const StockFilter& filter, const db::Page& page) {
  db::ListQuery list("is_deleted = 0");
  list.Equal("category", filter.category);
  // Equality counts as a warning: 2 on hand with a safety stock of 2 is listed. Summary counts
  // `low` by the same comparison.
  if (filter.warning) list.Where("stock_qty <= safety_stock");
  list.Contains({"name", "code", "spec"}, filter.keyword);
  return list.Fetch(q_, "SELECT COUNT(*) FROM stock_item",
                    std::string("SELECT ") + kItemColumns + " FROM stock_item",
                    "ORDER BY category, id DESC", page);
}

// An aggregate without GROUP BY yields one row even for an empty table, but SUM over no rows is
// NULL, hence the COALESCE to 0. The comparisons evaluate to 1 or 0, so summing them counts the
// items. Expiry dates compare as text, which is date order for YYYY-MM-DD.
Result<StockSummary> StockItemRepository::Summary(const std::string& expiry_cutoff) {
  StockSummary out;
  TM_RETURN_IF_ERROR(q_.Each(
      "SELECT COUNT(*), COALESCE(SUM(stock_qty * avg_price), 0), "
      "COALESCE(SUM(stock_qty <= safety_stock), 0), "
      "COALESCE(SUM(expire_date IS NOT NULL AND expire_date <> '' AND expire_date <= ?), 0) "
      "FROM stock_item WHERE is_deleted = 0",
      {expiry_cutoff}, [&](const db::Stmt& s) {
        out.sku = s.Int(0);
        // Rounded once, on the total, so the rounding errors of single items don't add up.
        out.value = Round2(s.Float(1));
        out.low = s.Int(2);
        out.expiring = s.Int(3);
        return false;
      }));
  return out;
}

Result<int64_t> StockFlowRepository::Insert(const StockFlow& f) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO stock_flow(item_id, flow_no, type, qty, price, amount, batch_no, "
              "pond_id, supplier, operator, flow_date, remark, created_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {f.item_id, f.flow_no, f.type, f.qty, f.price, f.amount, f.batch_no,
               f.pond_id ? db::Param(*f.pond_id) : db::Param(nullptr), f.supplier, f.operator_name,
               f.flow_date, f.remark, f.created_at})
          .status());
  // Has to follow the insert directly on the same Querier, since another insert in between would
  // change the answer.
  return q_.LastInsertId();
}

Result<std::optional<StockFlow>> StockFlowRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kFlowColumns + " FROM stock_flow WHERE id = ?",
                        {id}, ReadFlow);
}

// The id breaks ties between movements of the same day, so the later entry comes first.
Result<db::Json> StockFlowRepository::ListForItem(int64_t item_id, int64_t limit) {
  return q_.Query(std::string("SELECT ") + kFlowColumns +
                      " FROM stock_flow WHERE item_id = ? ORDER BY flow_date DESC, id DESC LIMIT ?",
                  {item_id, limit});
}

}  // namespace tidemarsh::domain
