/*
 * Reads and writes harvest orders and their payments as SQL over the querier the repository holds.
 * Single orders and payments are read by fixed column lists into typed structs, while the list and
 * the payment history come back as generic rows. The order list and its receivable total share one
 * set of conditions, so both cover the same orders. Amounts and settlement states are stored as
 * the caller computed them; callers also handle the row counts some updates return.
 */
#include "internal/domain/harvest_repository.h"

#include "internal/database/search_index.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Harvest, in the order ReadHarvest takes them.
constexpr const char* kColumns =
    "h.id, h.order_no, h.pond_id, COALESCE(h.batch_id, 0), h.species, h.gross, h.tare, h.net, "
    "h.spec, h.price, h.amount, COALESCE(h.customer_id, 0), h.plate, h.escort, h.harvest_date, "
    "h.settle_status, h.paid_amount, h.remark, h.operator, h.created_at, h.updated_at, "
    "h.is_deleted, h.fish_count";

// Reads by position, so a column added to kColumns in the middle shifts every index after it. A
// NULL batch or customer arrives as 0 through the COALESCE in that list.
Harvest ReadHarvest(const db::Stmt& s) {
  Harvest h;
  h.id = s.Int(0);
  h.order_no = s.Text(1);
  h.pond_id = s.Int(2);
  h.batch_id = s.Int(3);
  h.species = s.Text(4);
  h.gross = s.Float(5);
  h.tare = s.Float(6);
  h.net = s.Float(7);
  h.spec = s.Text(8);
  h.price = s.Float(9);
  h.amount = s.Float(10);
  h.customer_id = s.Int(11);
  h.plate = s.Text(12);
  h.escort = s.Text(13);
  h.harvest_date = s.Text(14);
  h.settle_status = s.Text(15);
  h.paid_amount = s.Float(16);
  h.remark = s.Text(17);
  h.operator_name = s.Text(18);
  h.created_at = s.Text(19);
  h.updated_at = s.Text(20);
  h.is_deleted = s.Int(21) != 0;
  h.fish_count = s.Int(22);
  return h;
}

// ReadPayment takes these by position, and Payments selects the same list for its rows, so a
// change here affects both.
constexpr const char* kPaymentColumns =
    "id, harvest_id, amount, paid_at, method, voucher_no, operator, created_at, voided_at, "
    "voided_by";

Payment ReadPayment(const db::Stmt& s) {
  Payment p;
  p.id = s.Int(0);
  p.harvest_id = s.Int(1);
  p.amount = s.Float(2);
  p.paid_at = s.Text(3);
  p.method = s.Text(4);
  p.voucher_no = s.Text(5);
  p.operator_name = s.Text(6);
  p.created_at = s.Text(7);
  p.voided_at = s.Text(8);
  p.voided_by = s.Text(9);
  return p;
}

// An order without a batch stores NULL.
db::Param BatchParam(int64_t id) { return id > 0 ? db::Param(id) : db::Param(nullptr); }

}  // namespace

// Returns deleted orders too, with is_deleted set; the services that change an order use FindLive
// instead.
Result<std::optional<Harvest>> HarvestRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + " FROM harvest h WHERE h.id = ?",
                        {id}, ReadHarvest);
}

Result<std::optional<Harvest>> HarvestRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM harvest h WHERE h.id = ? AND h.is_deleted = 0",
      {id}, ReadHarvest);
}

// A failed insert returns its status unchanged, because CreateHarvest tells a taken order number
// by the conflict kind. is_deleted is not listed and takes the table's default. The new id must be
// read before anything else is inserted on this connection.
Result<int64_t> HarvestRepository::Insert(const Harvest& h) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO harvest(order_no, pond_id, batch_id, species, gross, tare, net, spec, "
              "price, amount, customer_id, plate, escort, harvest_date, settle_status, "
              "paid_amount, remark, operator, created_at, updated_at, fish_count) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {h.order_no,    h.pond_id,      BatchParam(h.batch_id),
               h.species,     h.gross,        h.tare,
               h.net,         h.spec,         h.price,
               h.amount,      h.customer_id,  h.plate,
               h.escort,      h.harvest_date, h.settle_status,
               h.paid_amount, h.remark,       h.operator_name,
               h.created_at,  h.updated_at,   h.fish_count})
          .status());
  return q_.LastInsertId();
}

// Leaves order_no, paid_amount, operator and created_at alone, whatever `h` holds in them. The
// result is the number of rows changed: 0 when the order is missing or deleted, which
// UpdateHarvest reports as not found.
Result<int64_t> HarvestRepository::Update(int64_t id, const Harvest& h) {
  return q_.Exec(
      "UPDATE harvest SET pond_id = ?, batch_id = ?, species = ?, gross = ?, tare = ?, net = ?, "
      "spec = ?, price = ?, amount = ?, customer_id = ?, plate = ?, escort = ?, harvest_date = ?, "
      "settle_status = ?, remark = ?, fish_count = ?, updated_at = ? WHERE id = ? AND "
      "is_deleted = 0",
      {h.pond_id, BatchParam(h.batch_id), h.species, h.gross, h.tare, h.net, h.spec, h.price,
       h.amount, h.customer_id, h.plate, h.escort, h.harvest_date, h.settle_status, h.remark,
       h.fish_count, h.updated_at, id});
}

// Does not tell whether the row existed or was already deleted, so DeleteHarvest looks the order
// up with FindLive first.
Status HarvestRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE harvest SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

// Writes the paid amount and the state together so they cannot drift apart. The state is not
// derived here: the caller passes the one that fits the new amount. Deleted orders are not
// excluded.
Status HarvestRepository::SetPaid(int64_t id, double paid_amount, std::string_view settle_status,
                                  const std::string& now) {
  return q_
      .Exec("UPDATE harvest SET paid_amount = ?, settle_status = ?, updated_at = ? WHERE id = ?",
            {paid_amount, std::string(settle_status), now, id})
      .status();
}

// The void columns are left to the table's defaults. A payment counts as standing only while
// voided_at is the empty string, not NULL.
Result<int64_t> HarvestRepository::InsertPayment(const Payment& p) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO payment(harvest_id, amount, paid_at, method, voucher_no, operator, "
              "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {p.harvest_id, p.amount, p.paid_at, p.method, p.voucher_no, p.operator_name,
               p.created_at})
          .status());
  return q_.LastInsertId();
}

Result<std::optional<Payment>> HarvestRepository::FindPayment(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kPaymentColumns + " FROM payment WHERE id = ?",
                        {id}, ReadPayment);
}

namespace {
// The list's conditions of `filter`, shared by the page and its receivable.
db::ListQuery OrderConditions(const HarvestFilter& filter) {
  // These conditions may name only columns of `h`, since Receivable appends them to a query
  // without joins. A month such as "2024-05" works as a prefix because dates are stored as
  // "YYYY-MM-DD" text.
  db::ListQuery list("h.is_deleted = 0");
  list.StartsWith("h.harvest_date", filter.month)
      .AtLeast("h.harvest_date", filter.date_from)
      .AtMost("h.harvest_date", filter.date_to);
  if (filter.pond_id) list.Equal("h.pond_id", *filter.pond_id);
  // Customer and pond names are matched whether or not those rows are
  // deleted, as the list shows them.
  list.Equal("h.settle_status", filter.settle_status)
      .Search({db::kHarvestSearch, "h.id"}, {"h.order_no"}, filter.keyword,
              {{"h.customer_id", "customer", "name"}, {"h.pond_id", "pond", "name"}});
  return list;
}
}  // namespace

// The left joins keep an order whose batch is NULL in the page, with an empty batch_no. MAX with
// two arguments is SQLite's per-row maximum, not the aggregate, so outstanding never drops below
// 0.
Result<db::ListPage> HarvestRepository::List(const HarvestFilter& filter, const db::Page& page) {
  db::ListQuery list = OrderConditions(filter);
  return list.Fetch(
      q_, "SELECT COUNT(*) FROM harvest h",
      "SELECT h.*, ROUND(MAX(h.amount - h.paid_amount, 0), 2) AS outstanding, p.name AS "
      "pond_name, p.pond_no AS pond_no, cu.name AS customer_name, b.batch_no AS batch_no FROM "
      "harvest h LEFT JOIN pond p ON p.id = h.pond_id LEFT JOIN customer cu ON cu.id = "
      "h.customer_id LEFT JOIN batch b ON b.id = h.batch_id",
      db::NewestFirst{"harvest", "h", "harvest_date"}, page);
}

// Each order is held at 0 before summing, so an overpaid one does not reduce what others owe: 100
// with 40 paid and 50 with 60 paid give 60, not 50. SUM over no rows is NULL, which COALESCE turns
// into 0.
Result<double> HarvestRepository::Receivable(const HarvestFilter& filter) {
  db::ListQuery list = OrderConditions(filter);
  return q_.QueryFloat(
      "SELECT COALESCE(ROUND(SUM(MAX(h.amount - h.paid_amount, 0)), 2), 0) FROM harvest h" +
          list.where(),
      list.params());
}

// The voided_at condition lets a payment be voided once: a second call changes no row, returns 0
// and keeps the first time and name.
Result<int64_t> HarvestRepository::MarkPaymentVoided(int64_t id, const std::string& by,
                                                     const std::string& now) {
  return q_.Exec("UPDATE payment SET voided_at = ?, voided_by = ? WHERE id = ? AND voided_at = ''",
                 {now, by, id});
}

// Sums whole hundredths as integers, so adding many payments gathers no binary error. ROUND has to
// come before CAST, which truncates: 0.29 * 100 is slightly below 29 in floating point and would
// become 28. An order with no standing payment gives 0.
Result<int64_t> HarvestRepository::StandingPaidFen(int64_t harvest_id) {
  return q_.QueryInt(
      "SELECT COALESCE(SUM(CAST(ROUND(amount * 100) AS INTEGER)), 0) FROM payment WHERE "
      "harvest_id = ? AND voided_at = ''",
      {harvest_id});
}

// Voided payments are listed as well, with their voided_at and voided_by; the id settles the order
// of payments with the same paid_at.
Result<db::Json> HarvestRepository::Payments(int64_t harvest_id) {
  return q_.Query(std::string("SELECT ") + kPaymentColumns +
                      " FROM payment WHERE harvest_id = ? ORDER BY paid_at DESC, id DESC",
                  {harvest_id});
}

}  // namespace tidemarsh::domain
