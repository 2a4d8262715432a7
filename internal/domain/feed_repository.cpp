/*
 * Turns feeding records, their stock and cost links and a few batch figures into SQL statements on
 * the Querier given at construction. Full feeding rows come back through one decoder that goes by
 * column position, so those queries share a single column list. A missing row is an empty
 * optional, while a failed statement travels up as an error. A new record starts with coefficient
 * 0, and a separate call stores the computed one once the row has an id. Deleting marks the row
 * and leaves its link to be removed by a call of its own.
 */
#include "internal/domain/feed_repository.h"

#include "internal/database/search_index.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Feeding, in the order ReadFeeding takes them.
constexpr const char* kColumns =
    "f.id, f.log_date, f.pond_id, f.batch_id, f.feed_name, f.qty, f.times, f.method, f.operator, "
    "f.unit_price, f.amount, f.feed_coef, f.status, f.remark, f.created_at, f.updated_at, "
    "f.is_deleted, f.no_stock";

// Goes by position: a column added to or moved in kColumns shifts the indices here. List appends
// its joined names after these 18, so positions 0 to 17 mean the same there.
Feeding ReadFeeding(const db::Stmt& s) {
  Feeding f;
  f.id = s.Int(0);
  f.log_date = s.Text(1);
  f.pond_id = s.Int(2);
  // NULL becomes 0, the in-memory form of "no batch", which BatchParam turns back into NULL on
  // writing.
  f.batch_id = s.IsNull(3) ? 0 : s.Int(3);
  f.feed_name = s.Text(4);
  f.qty = s.Float(5);
  f.times = s.Int(6);
  f.method = s.Text(7);
  f.operator_name = s.Text(8);
  f.unit_price = s.Float(9);
  f.amount = s.Float(10);
  f.feed_coef = s.Float(11);
  f.status = s.Text(12);
  f.remark = s.Text(13);
  f.created_at = s.Text(14);
  f.updated_at = s.Text(15);
  f.is_deleted = s.Int(16) != 0;
  f.no_stock = s.Int(17) != 0;
  return f;
}

// An empty id is stored as NULL, which FindLink reads back as empty. Unlike in BatchParam, a
// present 0 is stored as 0.
db::Param Optional(const std::optional<int64_t>& v) {
  return v ? db::Param(*v) : db::Param(nullptr);
}

// Zero and negative ids mean no batch: 7 is stored as 7, 0 as NULL.
db::Param BatchParam(int64_t batch_id) {
  return batch_id > 0 ? db::Param(batch_id) : db::Param(nullptr);
}

}  // namespace

// The table needs the alias f because kColumns qualifies its names with it.
Result<std::optional<Feeding>> FeedingRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + " FROM feed_log f WHERE f.id = ?",
                        {id}, ReadFeeding);
}

Result<std::optional<Feeding>> FeedingRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_,
      std::string("SELECT ") + kColumns + " FROM feed_log f WHERE f.id = ? AND f.is_deleted = 0",
      {id}, ReadFeeding);
}

// Reads just the pond; an empty result means the feeding is absent or deleted.
Result<std::optional<int64_t>> FeedingRepository::FindLivePond(int64_t id) {
  return db::QueryFirst(q_, "SELECT pond_id FROM feed_log WHERE id = ? AND is_deleted = 0", {id},
                        [](const db::Stmt& s) { return s.Int(0); });
}

// Both timestamps take `now`. is_deleted is not in the column list and so gets the table's
// default.
Result<int64_t> FeedingRepository::Insert(const FeedingInput& in, double unit_price, double amount,
                                          const std::string& now) {
  // Must return here on failure: LastInsertId would otherwise give the id of some earlier insert.
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, method, "
              "operator, unit_price, amount, feed_coef, status, remark, created_at, updated_at, "
              "no_stock) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '正常', ?, ?, ?, ?)",
              {in.log_date, in.pond_id, BatchParam(in.batch_id), in.feed_name, in.qty, in.times,
               in.method, in.operator_name, unit_price, amount, in.remark, now, now,
               int64_t{in.no_stock ? 1 : 0}})
          .status());
  return q_.LastInsertId();
}

// Leaves created_at, feed_coef, status and is_deleted as they are; a changed quantity or batch
// needs SetCoef as well. The WHERE clause does not exclude deleted rows, so the caller looks the
// feeding up first.
Status FeedingRepository::Update(int64_t id, const FeedingInput& in, double unit_price,
                                 double amount, const std::string& now) {
  return q_
      .Exec(
          "UPDATE feed_log SET log_date = ?, pond_id = ?, batch_id = ?, feed_name = ?, qty = ?, "
          "times = ?, method = ?, operator = ?, unit_price = ?, amount = ?, remark = ?, "
          "updated_at = ?, no_stock = ? WHERE id = ?",
          {in.log_date, in.pond_id, BatchParam(in.batch_id), in.feed_name, in.qty, in.times,
           in.method, in.operator_name, unit_price, amount, in.remark, now,
           int64_t{in.no_stock ? 1 : 0}, id})
      .status();
}

// Does not touch updated_at, so storing a coefficient does not count as an edit.
Status FeedingRepository::SetCoef(int64_t id, double coef, const std::string& status) {
  return q_.Exec("UPDATE feed_log SET feed_coef = ?, status = ? WHERE id = ?", {coef, status, id})
      .status();
}

// The row stays readable through Find, while FindLive, FindLivePond and List stop returning it.
Status FeedingRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE feed_log SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

// No link at all gives an empty result, which differs from a link whose flow_id and cost_id are
// both empty.
Result<std::optional<FeedLink>> FeedingRepository::FindLink(int64_t feed_id) {
  return db::QueryFirst(q_,
                        "SELECT feed_id, flow_id, cost_id, tracks_cost FROM feed_link "
                        "WHERE feed_id = ?",
                        {feed_id}, [](const db::Stmt& s) {
                          FeedLink l;
                          l.feed_id = s.Int(0);
                          if (!s.IsNull(1)) l.flow_id = s.Int(1);
                          if (!s.IsNull(2)) l.cost_id = s.Int(2);
                          l.tracks_cost = s.Int(3) != 0;
                          return l;
                        });
}

// The upsert relies on feed_id being unique. It replaces the three other columns together, so an
// empty flow_id erases the stored one: pass the complete link.
Status FeedingRepository::WriteLink(const FeedLink& l) {
  return q_
      .Exec(
          "INSERT INTO feed_link(feed_id, flow_id, cost_id, tracks_cost) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(feed_id) DO UPDATE SET flow_id = excluded.flow_id, "
          "cost_id = excluded.cost_id, tracks_cost = excluded.tracks_cost",
          {l.feed_id, Optional(l.flow_id), Optional(l.cost_id), int64_t{l.tracks_cost ? 1 : 0}})
      .status();
}

// The stock movement and cost row that the link named are not touched; read the link before
// deleting it if they are still needed.
Status FeedingRepository::DeleteLink(int64_t feed_id) {
  return q_.Exec("DELETE FROM feed_link WHERE feed_id = ?", {feed_id}).status();
}

// Returns the pond too, so that the caller can compare it with the feeding's.
Result<std::optional<FeedingRepository::BatchRef>> FeedingRepository::FindLiveBatch(int64_t id) {
  return db::QueryFirst(q_, "SELECT batch_no, pond_id FROM batch WHERE id = ? AND is_deleted = 0",
                        {id}, [](const db::Stmt& s) {
                          return BatchRef{s.Text(0), s.Int(1)};
                        });
}

Result<std::optional<FeedingRepository::BatchGrowth>> FeedingRepository::FindBatchGrowth(
    int64_t id) {
  // A NULL weight or count reads as 0, as the coefficient takes it.
  return db::QueryFirst(q_, "SELECT est_weight, qty, size FROM batch WHERE id = ?", {id},
                        [](const db::Stmt& s) {
                          return BatchGrowth{s.Float(0), s.Float(1), s.Text(2)};
                        });
}

// SUM over no rows is NULL, so COALESCE makes a batch without harvests 0.
Result<double> FeedingRepository::SoldWeight(int64_t batch_id) {
  return q_.QueryFloat(
      "SELECT COALESCE(SUM(net), 0) FROM harvest WHERE batch_id = ? AND is_deleted = 0",
      {batch_id});
}

// The inner SELECT is a scalar sub-query, so one row comes back even for an unknown batch, and
// COALESCE makes it 0.
Result<double> FeedingRepository::FeedTotal(int64_t batch_id) {
  return q_.QueryFloat("SELECT COALESCE((SELECT feed_total FROM batch WHERE id = ?), 0)",
                       {batch_id});
}

Result<std::string> FeedingRepository::AlertSetting() {
  return q_.QueryText("SELECT value FROM sys_config WHERE key = 'feed_coef_alert'");
}

Result<db::ListPage> FeedingRepository::List(const PondScope& scope, const FeedingFilter& filter,
                                             const db::Page& page) {
  db::ListQuery list("f.is_deleted = 0");
  list.Within("f.pond_id", scope.ponds)
      .Equal("f.log_date", filter.date)
      .AtLeast("f.log_date", filter.date_from)
      .AtMost("f.log_date", filter.date_to);
  // Added beside the pond scope, not in place of it.
  if (filter.pond_id) list.Equal("f.pond_id", *filter.pond_id);
  // The pond's name through a sub-query: one look-up of the few ponds
  // instead of a join for every feeding scanned.
  list.Search({db::kFeedSearch, "f.id"}, {"f.feed_name", "f.operator"}, filter.keyword,
              {{"f.pond_id", "pond", "name"}});
  // The count runs on feed_log alone, so filters may name just columns of f. The left joins keep
  // feedings without a batch in the page, with a NULL batch_no.
  return list.Fetch(q_, "SELECT COUNT(*) FROM feed_log f",
                    std::string("SELECT ") + kColumns +
                        ", p.name AS pond_name, p.pond_no AS pond_no, b.batch_no AS batch_no "
                        "FROM feed_log f LEFT JOIN pond p ON p.id = f.pond_id "
                        "LEFT JOIN batch b ON b.id = f.batch_id",
                    db::NewestFirst{"feed_log", "f", "log_date"}, page);
}

}  // namespace tidemarsh::domain
