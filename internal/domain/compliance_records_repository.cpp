/*
 * Runs the SQL behind the batch records and returns JSON rows, except for the batch head, which is
 * read into a struct. Feedings, medications and cases share one membership rule: a row that names
 * the batch counts whatever its date, while a row with no batch counts when its pond matches and
 * its date lies in the period. Both feeding queries start from the same common table expression,
 * so the detail list and the sums cover the same rows.
 */
#include "internal/domain/compliance_records_repository.h"

#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The feedings that count for a batch: its own, and the pond's feedings
// without a batch within the period. Parameters: batch, pond, from, to.
constexpr const char* kFeedings =
    "WITH fed AS (SELECT f.id, f.log_date, f.feed_name, f.qty, f.times, f.method, f.operator, "
    "COALESCE((SELECT sf.item_id FROM feed_link l JOIN stock_flow sf ON sf.id = l.flow_id "
    "WHERE l.feed_id = f.id), (SELECT si.id FROM stock_item si WHERE si.name = f.feed_name AND "
    "si.is_deleted = 0 ORDER BY si.id LIMIT 1)) AS item_id FROM feed_log f WHERE f.is_deleted = 0 "
    "AND (f.batch_id = ? OR (f.batch_id IS NULL AND f.pond_id = ? AND f.log_date BETWEEN ? AND "
    "?))), sourced AS (SELECT fed.*, COALESCE((SELECT r.supplier FROM stock_flow r WHERE "
    "r.item_id = fed.item_id AND r.type = '采购入库' AND r.supplier <> '' AND r.flow_date <= "
    "fed.log_date ORDER BY r.flow_date DESC, r.id DESC LIMIT 1), (SELECT si.supplier FROM "
    "stock_item si WHERE si.id = fed.item_id), '') AS supplier FROM fed) ";

}  // namespace

Result<std::optional<ComplianceRecordsRepository::Head>> ComplianceRecordsRepository::FindHead(
    int64_t batch_id) {
  // The LEFT JOIN with COALESCE keeps a batch whose pond row is missing, with blank names and area
  // 0. substr cuts updated_at to its date, so 2024-06-01 08:30:00 gives 2024-06-01.
  return db::QueryFirst(
      q_,
      "SELECT b.id, b.batch_no, b.species, b.status, b.pond_id, COALESCE(p.pond_no, ''), "
      "COALESCE(p.name, ''), COALESCE(p.area, 0), b.stock_date, substr(b.updated_at, 1, 10), "
      "COALESCE((SELECT name FROM sys_farm WHERE id = 1), '') FROM batch b LEFT JOIN pond p ON "
      "p.id = b.pond_id WHERE b.id = ? AND b.is_deleted = 0",
      {batch_id}, [](const db::Stmt& s) {
        Head h;
        RecordsHeader& r = h.header;
        // Indexes follow the SELECT list from 0, so a change to its order must be matched here.
        r.batch_id = s.Int(0);
        r.batch_no = s.Text(1);
        r.species = s.Text(2);
        r.status = s.Text(3);
        r.pond_id = s.Int(4);
        r.pond_no = s.Text(5);
        r.pond_name = s.Text(6);
        r.pond_area = s.Float(7);
        r.period_from = s.Text(8);
        h.updated_on = s.Text(9);
        r.farm_name = s.Text(10);
        return h;
      });
}

Result<db::Json> ComplianceRecordsRepository::Stocking(int64_t batch_id) {
  // The subquery takes the lowest id among live suppliers of that name, so duplicate names cannot
  // multiply the row, and a blank name matches none.
  return q_.QueryOne(
      "SELECT b.stock_date, b.species, b.qty, b.size, b.unit_price, b.seed_cost, b.supplier, "
      "b.expect_date, b.remark, COALESCE(s.contact, '') AS supplier_contact, "
      "COALESCE(s.phone, '') AS supplier_phone FROM batch b LEFT JOIN supplier s ON s.id = "
      "(SELECT id FROM supplier WHERE name = b.supplier AND b.supplier <> '' AND is_deleted = 0 "
      "ORDER BY id LIMIT 1) WHERE b.id = ?",
      {batch_id});
}

Result<db::Json> ComplianceRecordsRepository::Samples(int64_t batch_id) {
  return q_.Query(
      "SELECT sample_date, sample_qty, avg_weight, est_weight, remark FROM growth_sample WHERE "
      "batch_id = ? ORDER BY sample_date, id",
      {batch_id});
}

Result<db::Json> ComplianceRecordsRepository::Feedings(int64_t batch_id, int64_t pond_id,
                                                       const std::string& from,
                                                       const std::string& to) {
  // With receipts from A on 03-01 and B on 03-20, a feeding on 03-10 gets A. The higher id settles
  // two receipts on one day, and the supplier is blank when neither a receipt nor the item gives
  // one.
  return q_.Query(std::string(kFeedings) +
                      "SELECT log_date, feed_name, supplier, qty, times, method, operator FROM "
                      "sourced ORDER BY log_date, id",
                  {batch_id, pond_id, from, to});
}

Result<db::Json> ComplianceRecordsRepository::FeedSources(int64_t batch_id, int64_t pond_id,
                                                          const std::string& from,
                                                          const std::string& to) {
  // A feed bought from two suppliers in turn yields two rows, each with its own sum and date span.
  return q_.Query(std::string(kFeedings) +
                      "SELECT feed_name, supplier, ROUND(SUM(qty), 2) AS qty, COUNT(*) AS "
                      "feedings, MIN(log_date) AS first_date, MAX(log_date) AS last_date FROM "
                      "sourced GROUP BY feed_name, supplier ORDER BY MIN(log_date), feed_name, "
                      "supplier",
                  {batch_id, pond_id, from, to});
}

Result<db::Json> ComplianceRecordsRepository::Waters(int64_t pond_id, const std::string& from,
                                                     const std::string& to) {
  // The upper bound needs a time because log_time compares as text: 2024-06-30 08:00:00 sorts
  // after the bare 2024-06-30, so the last day's readings would be lost.
  return q_.Query(
      "SELECT log_time, temp, ph, do, nh3, no2, transparency, result, operator, remark FROM "
      "water_log WHERE pond_id = ? AND is_deleted = 0 AND log_time >= ? AND log_time <= ? "
      "ORDER BY log_time, id",
      {pond_id, from, to + " 23:59:59"});
}

Result<db::Json> ComplianceRecordsRepository::Medications(int64_t batch_id, int64_t pond_id,
                                                          const std::string& from,
                                                          const std::string& to) {
  // A case whose only medication was voided comes from the second half, with NULL drug fields and
  // its reporter as operator. Within one day kind puts cases (0) before medications (1), and n
  // then orders by id. The unit prefers a live stock item over a deleted one. The four parameters
  // are bound twice, once per half.
  return q_.Query(
      "SELECT found_time, disease_no, symptom, diagnosis, deaths, drug_name, start_date, days, "
      "dose, method, qty, unit, withdraw_days, withdraw_until, operator, withdraw_degree_days "
      "FROM ("
      "SELECT d.found_time, d.disease_no, d.symptom, d.diagnosis, d.deaths, m.drug_name, "
      "m.start_date, m.days, m.dose, m.method, m.qty, COALESCE((SELECT si.unit FROM stock_item si "
      "WHERE si.name = m.drug_name ORDER BY si.is_deleted, si.id LIMIT 1), '') AS unit, "
      "m.withdraw_days, m.withdraw_until, m.operator, m.withdraw_degree_days, "
      "m.start_date AS day, 1 AS kind, m.id AS n "
      "FROM medication m LEFT JOIN disease d ON d.id = m.disease_id WHERE m.voided_at = '' AND "
      "(m.batch_id = ? OR (m.batch_id IS NULL AND m.pond_id = ? AND m.start_date BETWEEN ? AND "
      "?)) "
      "UNION ALL SELECT d.found_time, d.disease_no, d.symptom, d.diagnosis, d.deaths, NULL, NULL, "
      "NULL, NULL, NULL, NULL, '', NULL, NULL, d.reporter, NULL, substr(d.found_time, 1, 10), 0, "
      "d.id "
      "FROM disease d WHERE d.is_deleted = 0 AND NOT EXISTS (SELECT 1 FROM medication m WHERE "
      "m.disease_id = d.id AND m.voided_at = '') AND (d.batch_id = ? OR (d.batch_id IS NULL AND "
      "d.pond_id = ? AND "
      "substr(d.found_time, 1, 10) BETWEEN ? AND ?))) ORDER BY day, kind, n",
      {batch_id, pond_id, from, to, batch_id, pond_id, from, to});
}

Result<db::Json> ComplianceRecordsRepository::Sales(int64_t batch_id) {
  // The highest certificate id with the in-force status wins; an order without one gets blank
  // text.
  return q_.Query(
      "SELECT h.harvest_date, h.order_no, COALESCE(cu.name, '') AS buyer, h.species, h.spec, "
      "h.net, h.plate, COALESCE((SELECT c.cert_no FROM certificate c WHERE c.harvest_id = h.id "
      "AND c.status = '有效' ORDER BY c.id DESC LIMIT 1), '') AS cert_no FROM harvest h LEFT "
      "JOIN customer cu ON cu.id = h.customer_id WHERE h.batch_id = ? AND h.is_deleted = 0 "
      "ORDER BY h.harvest_date, h.id",
      {batch_id});
}

Result<db::Json> ComplianceRecordsRepository::Batches(const PondScope& scope) {
  db::ListQuery list("b.is_deleted = 0");
  list.Within("b.pond_id", scope.ponds);
  // The text before list.where() ends without a space or WHERE, so that call must supply both.
  // Clause and parameters come from one list object, which keeps placeholders and values in step.
  return q_.Query(
      "SELECT b.id, b.batch_no, b.species, b.status, b.stock_date, b.pond_id, p.name AS "
      "pond_name FROM batch b LEFT JOIN pond p ON p.id = b.pond_id" +
          list.where() + " ORDER BY b.id DESC",
      list.params());
}

}  // namespace tidemarsh::domain
