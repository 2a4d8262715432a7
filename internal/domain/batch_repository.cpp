/*
 * Holds the SQL for the batch table and the growth samples taken of each batch. Reads of whole
 * batches share one column list and one reader that are tied together by position, so the two have
 * to change together. Writes bind their values in the order of the placeholders and touch only the
 * row named by id; working out totals, weights and statuses is left to the caller. Deleting only
 * sets a flag, so each query decides for itself whether deleted rows count. Everything runs on the
 * querier given at construction, so inside a transaction the reads see that transaction's own
 * writes.
 */
#include "internal/domain/batch_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Batch, in the order ReadBatch takes them.
constexpr const char* kColumns =
    "b.id, b.batch_no, b.pond_id, b.species, b.stock_date, b.qty, b.size, b.unit_price, "
    "b.seed_cost, b.supplier, b.expect_date, b.survival_rate, b.avg_weight, b.est_weight, "
    "b.status, b.remark, b.created_at, b.updated_at, b.is_deleted, p.name";
// The LEFT JOIN keeps a batch whose pond row is missing. The leading space matters, as the text is
// appended straight after kColumns.
constexpr const char* kFrom = " FROM batch b LEFT JOIN pond p ON p.id = b.pond_id";

// Reads by position: index n is the nth name in kColumns, counted from 0. A column added in the
// middle of that list shifts each index after it, and nothing here would notice.
Batch ReadBatch(const db::Stmt& s) {
  Batch b;
  b.id = s.Int(0);
  b.batch_no = s.Text(1);
  b.pond_id = s.Int(2);
  b.species = s.Text(3);
  b.stock_date = s.Text(4);
  b.qty = s.Float(5);
  b.size = s.Text(6);
  b.unit_price = s.Float(7);
  b.seed_cost = s.Float(8);
  b.supplier = s.Text(9);
  b.expect_date = s.Text(10);
  b.survival_rate = s.Float(11);
  b.avg_weight = s.Float(12);
  b.est_weight = s.Float(13);
  b.status = s.Text(14);
  b.remark = s.Text(15);
  b.created_at = s.Text(16);
  b.updated_at = s.Text(17);
  b.is_deleted = s.Int(18) != 0;
  // Comes from the joined pond row, not from batch, which is why Insert has no column for it.
  b.pond_name = s.Text(19);
  return b;
}

// Serves two readers: ReadSample takes the columns by position, while Samples hands them out as
// JSON under these names.
constexpr const char* kSampleColumns =
    "id, batch_id, sample_date, sample_qty, avg_weight, est_weight, remark, created_at";

// The sample row has no survival rate, so that field of GrowthSample is left as the constructor
// set it.
GrowthSample ReadSample(const db::Stmt& s) {
  GrowthSample g;
  g.id = s.Int(0);
  g.batch_id = s.Int(1);
  g.sample_date = s.Text(2);
  g.sample_qty = s.Int(3);
  g.avg_weight = s.Float(4);
  g.est_weight = s.Float(5);
  g.remark = s.Text(6);
  g.created_at = s.Text(7);
  return g;
}

}  // namespace

// The id is written b.id because batch and pond both have a column of that name.
Result<std::optional<Batch>> BatchRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + kFrom + " WHERE b.id = ?", {id},
                        ReadBatch);
}

// Only the batch's own flag is tested; a deleted pond does not hide its batches.
Result<std::optional<Batch>> BatchRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + kFrom + " WHERE b.id = ? AND b.is_deleted = 0", {id},
      ReadBatch);
}

// Newest means the highest id, not the latest stock_date: of farming batches 4 and 7 it picks 7,
// whichever was stocked first.
Result<std::optional<Batch>> BatchRepository::FindNewestFarming(int64_t pond_id) {
  return db::QueryFirst(q_,
                        std::string("SELECT ") + kColumns + kFrom +
                            " WHERE b.pond_id = ? AND b.status = ? AND b.is_deleted = 0 "
                            "ORDER BY b.id DESC LIMIT 1",
                        {pond_id, std::string(kBatchFarming)}, ReadBatch);
}

Result<int64_t> BatchRepository::FindPond(int64_t id) {
  TM_ASSIGN_OR_RETURN(std::optional<int64_t> pond,
                      db::QueryFirst(q_, "SELECT pond_id FROM batch WHERE id = ?", {id},
                                     [](const db::Stmt& s) { return s.Int(0); }));
  // A failed query has already returned as an error, so 0 stands only for an id without a row.
  return pond.value_or(0);
}

// is_deleted is not in the column list, so a new row gets the table's default for it.
Result<int64_t> BatchRepository::Insert(const Batch& b) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, size, unit_price, "
              "seed_cost, supplier, expect_date, survival_rate, avg_weight, est_weight, status, "
              "remark, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {b.batch_no, b.pond_id, b.species, b.stock_date, b.qty, b.size, b.unit_price,
               b.seed_cost, b.supplier, b.expect_date, b.survival_rate, b.avg_weight, b.est_weight,
               b.status, b.remark, b.created_at, b.updated_at})
          .status());
  // SQLite keeps the last id per connection, so this has to follow the INSERT on the same querier
  // with no other insert between.
  return q_.LastInsertId();
}

// Leaves avg_weight, survival_rate and est_weight alone; a caller whose edit changes them has to
// call SetGrowth as well.
Result<int64_t> BatchRepository::Update(int64_t id, const BatchInput& in, double seed_cost,
                                        const std::string& now) {
  // SQLite counts a matched row even if no value differs, so 0 means the batch is missing or
  // deleted, not that nothing changed.
  return q_.Exec(
      "UPDATE batch SET species = ?, qty = ?, size = ?, unit_price = ?, seed_cost = ?, "
      "supplier = ?, expect_date = ?, remark = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {in.species, in.qty, in.size, in.unit_price, seed_cost, in.supplier, in.expect_date,
       in.remark, now, id});
}

// The row count is dropped, so an id without a row still gives an ok status. Callers look the
// batch up first if that matters.
Status BatchRepository::SetStatus(int64_t id, std::string_view status, const std::string& now) {
  return q_
      .Exec("UPDATE batch SET status = ?, updated_at = ? WHERE id = ?",
            {std::string(status), now, id})
      .status();
}

Status BatchRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE batch SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

Status BatchRepository::SetGrowth(int64_t id, double avg_weight, double survival_rate,
                                  double est_weight, const std::string& now) {
  return q_
      .Exec(
          "UPDATE batch SET avg_weight = ?, survival_rate = ?, est_weight = ?, updated_at = ? "
          "WHERE id = ?",
          {avg_weight, survival_rate, est_weight, now, id})
      .status();
}

// The subtraction happens inside the UPDATE, so no stale weight is read first. With two arguments
// MAX is SQLite's scalar function: 379.5 − 379.5 gives 0, and a further 10 leaves 0.
Status BatchRepository::LowerWeight(int64_t id, double kg, const std::string& now) {
  return q_
      .Exec("UPDATE batch SET est_weight = MAX(est_weight - ?, 0), updated_at = ? WHERE id = ?",
            {kg, now, id})
      .status();
}

Result<int64_t> BatchRepository::InsertSample(const GrowthSample& s) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO growth_sample(batch_id, sample_date, sample_qty, avg_weight, "
              "est_weight, remark, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {s.batch_id, s.sample_date, s.sample_qty, s.avg_weight, s.est_weight, s.remark,
               s.created_at})
          .status());
  return q_.LastInsertId();
}

// Dates compare as text, which matches calendar order only for YYYY-MM-DD. The test is strict:
// with a latest sample of 2031-05-01, asking about 2031-04-20 gives true and about 2031-05-01
// gives false.
Result<bool> BatchRepository::HasSampleAfter(int64_t batch_id, const std::string& date) {
  TM_ASSIGN_OR_RETURN(
      int64_t n, q_.QueryInt("SELECT EXISTS (SELECT 1 FROM growth_sample WHERE batch_id = ? AND "
                             "sample_date > ?)",
                             {batch_id, date}));
  return n != 0;
}

Result<std::optional<GrowthSample>> BatchRepository::FindSample(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kSampleColumns + " FROM growth_sample WHERE id = ?", {id},
      ReadSample);
}

// The id breaks ties between samples of one day, so the one entered last comes first.
Result<db::Json> BatchRepository::Samples(int64_t batch_id) {
  return q_.Query(std::string("SELECT ") + kSampleColumns +
                      " FROM growth_sample WHERE batch_id = ? ORDER BY sample_date DESC, id DESC",
                  {batch_id});
}

Result<db::ListPage> BatchRepository::List(const PondScope& scope, const BatchFilter& filter,
                                           const db::Page& page) {
  db::ListQuery list("b.is_deleted = 0");
  // Scope and pond filter are joined by AND, so asking for a pond outside the scope yields no rows
  // instead of widening it.
  list.Within("b.pond_id", scope.ponds);
  if (filter.pond_id) list.Equal("b.pond_id", *filter.pond_id);
  list.Equal("b.species", filter.species)
      .Equal("b.status", filter.status)
      .Contains({"b.batch_no", "b.species"}, filter.keyword);
  // The count query does not join pond, so conditions may name only columns of b. The totals are
  // subqueries because joining both tables would multiply rows: 2 feedings and 3 harvests would
  // make 6.
  return list.Fetch(
      q_, "SELECT COUNT(*) FROM batch b",
      "SELECT b.id, b.batch_no, b.pond_id, b.species, b.stock_date, b.qty, b.size, b.unit_price, "
      "b.seed_cost, b.supplier, b.expect_date, b.survival_rate, b.avg_weight, b.est_weight, "
      "b.status, b.remark, b.created_at, b.updated_at, b.is_deleted, p.name AS pond_name, "
      "p.pond_no AS pond_no, "
      "(SELECT COALESCE(SUM(f.qty), 0) FROM feed_log f WHERE f.batch_id = b.id AND "
      "f.is_deleted = 0) AS feed_total, "
      "(SELECT COALESCE(SUM(h.net), 0) FROM harvest h WHERE h.batch_id = b.id AND "
      "h.is_deleted = 0) AS harvest_total "
      "FROM batch b LEFT JOIN pond p ON p.id = b.pond_id",
      "ORDER BY b.id DESC", page);
}

Result<db::Json> BatchRepository::Options(const PondScope& scope, std::optional<int64_t> pond_id) {
  db::ListQuery list("b.is_deleted = 0");
  list.Equal("b.status", std::string(kBatchFarming)).Within("b.pond_id", scope.ponds);
  if (pond_id) list.Equal("b.pond_id", *pond_id);
  // The parameters must come from the same list as the WHERE text, since they are matched to its
  // placeholders by order.
  return q_.Query(
      "SELECT b.id, b.batch_no, b.species, b.pond_id, p.name AS pond_name, b.est_weight "
      "FROM batch b LEFT JOIN pond p ON p.id = b.pond_id" +
          list.where() + " ORDER BY b.id DESC",
      list.params());
}

}  // namespace tidemarsh::domain
