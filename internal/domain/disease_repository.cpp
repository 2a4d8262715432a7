/*
 * Runs the SQL for disease cases and their medications over a borrowed querier and turns rows into
 * domain structs or JSON list pages. Single-record reads take their columns by position, so a
 * column list and its Read function have to change together. Updates that must hit a live case or
 * a standing medication say so in the WHERE clause and return the number of rows changed, which
 * leaves it to the caller to treat 0 as a refusal. Finished records stay in their tables, so the
 * is_deleted and voided_at conditions decide what still counts.
 */
#include "internal/domain/disease_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Disease, in the order ReadDisease takes them.
constexpr const char* kCaseColumns =
    "id, disease_no, pond_id, batch_id, species, symptom, diagnosis, deaths, found_time, status, "
    "remark, reporter, created_at, updated_at, is_deleted";

// The indexes are positions in kCaseColumns, so a column inserted in the middle shifts the ones
// after it; append new columns at the end.
Disease ReadDisease(const db::Stmt& s) {
  Disease d;
  d.id = s.Int(0);
  d.disease_no = s.Text(1);
  d.pond_id = s.Int(2);
  // In the struct 0 stands for "no batch" while the table holds NULL; BatchParam makes the
  // opposite conversion on insert.
  d.batch_id = s.IsNull(3) ? 0 : s.Int(3);
  d.species = s.Text(4);
  d.symptom = s.Text(5);
  d.diagnosis = s.Text(6);
  d.deaths = s.Int(7);
  d.found_time = s.Text(8);
  d.status = s.Text(9);
  d.remark = s.Text(10);
  d.reporter = s.Text(11);
  d.created_at = s.Text(12);
  d.updated_at = s.Text(13);
  d.is_deleted = s.Int(14) != 0;
  return d;
}

// The columns of a Medication, in the order ReadMedication takes them.
constexpr const char* kMedicationColumns =
    "id, disease_id, pond_id, batch_id, drug_name, dose, method, start_date, days, qty, amount, "
    "withdraw_days, withdraw_until, operator, created_at, withdraw_degree_days, flow_id, cost_id, "
    "voided_at, voided_by, no_stock";

Medication ReadMedication(const db::Stmt& s) {
  Medication m;
  m.id = s.Int(0);
  m.disease_id = s.Int(1);
  m.pond_id = s.Int(2);
  m.batch_id = s.IsNull(3) ? 0 : s.Int(3);
  m.drug_name = s.Text(4);
  m.dose = s.Text(5);
  m.method = s.Text(6);
  m.start_date = s.Text(7);
  m.days = s.Int(8);
  m.qty = s.Float(9);
  m.amount = s.Float(10);
  m.withdraw_days = s.Int(11);
  m.withdraw_until = s.Text(12);
  m.operator_name = s.Text(13);
  m.created_at = s.Text(14);
  m.withdraw_degree_days = s.Float(15);
  // Unlike batch_id, these two keep the difference between NULL and a number: NULL leaves the
  // field as constructed, and Insert writes an empty optional back as NULL.
  if (!s.IsNull(16)) m.flow_id = s.Int(16);
  if (!s.IsNull(17)) m.cost_id = s.Int(17);
  // An empty voided_at means the medication stands; the queries below compare with '' and would
  // not match NULL.
  m.voided_at = s.Text(18);
  m.voided_by = s.Text(19);
  m.no_stock = s.Int(20) != 0;
  return m;
}

// Tests whether an id is present, not its value, so a present 0 is bound as 0 and not as NULL.
db::Param OptionalId(const std::optional<int64_t>& id) {
  return id ? db::Param(*id) : db::Param(nullptr);
}

// Zero and negative ids are stored as NULL, the form LatestWithdrawUntil looks for when it counts
// medications that name no batch.
db::Param BatchParam(int64_t batch_id) {
  return batch_id > 0 ? db::Param(batch_id) : db::Param(nullptr);
}

// Serves both batch lookups, so each of them must select id and species in this order.
CaseBatch ReadCaseBatch(const db::Stmt& s) { return CaseBatch{s.Int(0), s.Text(1)}; }

}  // namespace

Result<std::optional<Disease>> DiseaseRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kCaseColumns + " FROM disease WHERE id = ? AND is_deleted = 0",
      {id}, ReadDisease);
}

Result<std::optional<int64_t>> DiseaseRepository::FindPond(int64_t id) {
  return db::QueryFirst(q_, "SELECT pond_id FROM disease WHERE id = ?", {id},
                        [](const db::Stmt& s) { return s.Int(0); });
}

// id and is_deleted are not among the columns, so both come from the table whatever the struct
// holds. The 13 parameters must keep the order of the column list.
Result<int64_t> DiseaseRepository::Insert(const Disease& d) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO disease(disease_no, pond_id, batch_id, species, symptom, diagnosis, "
              "deaths, found_time, status, remark, reporter, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {d.disease_no, d.pond_id, BatchParam(d.batch_id), d.species, d.symptom, d.diagnosis,
               d.deaths, d.found_time, d.status, d.remark, d.reporter, d.created_at, d.updated_at})
          .status());
  // Has to follow the insert directly: another insert on the same connection would replace the id.
  return q_.LastInsertId();
}

// pond_id, batch_id and species are not in the SET list, so an edit cannot move a case to another
// pond or batch. 0 rows means the case is unknown or deleted.
Result<int64_t> DiseaseRepository::UpdateDiagnosis(int64_t id, const DiseaseInput& in,
                                                   const std::string& now) {
  return q_.Exec(
      "UPDATE disease SET symptom = ?, diagnosis = ?, deaths = ?, found_time = ?, status = ?, "
      "remark = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {in.symptom, in.diagnosis, in.deaths, in.found_time, in.status, in.remark, now, id});
}

// The is_deleted condition makes a second delete change 0 rows and keeps the first deletion's
// updated_at.
Result<int64_t> DiseaseRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec(
      "UPDATE disease SET is_deleted = 1, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {now, id});
}

// Every status other than closed counts as open, so a pond with one case at "用药中" and one at "已处理"
// gives 1.
Result<int64_t> DiseaseRepository::CountOpenCases(int64_t pond_id) {
  return q_.QueryInt(
      "SELECT COUNT(*) FROM disease WHERE pond_id = ? AND is_deleted = 0 AND status <> ?",
      {pond_id, std::string(kCaseClosed)});
}

// Matches by id alone and drops the row count, so an id without a row also returns ok; the caller
// must have found the case first.
Status DiseaseRepository::SetStatus(int64_t id, const std::string& status, const std::string& now) {
  return q_.Exec("UPDATE disease SET status = ?, updated_at = ? WHERE id = ?", {status, now, id})
      .status();
}

// Newest means the highest id, not the latest stock date.
Result<std::optional<CaseBatch>> DiseaseRepository::FindFarmingBatch(int64_t pond_id) {
  return db::QueryFirst(q_,
                        "SELECT id, species FROM batch WHERE pond_id = ? AND is_deleted = 0 AND "
                        "status = '养殖中' ORDER BY id DESC LIMIT 1",
                        {pond_id}, ReadCaseBatch);
}

// Has no status condition, so a finished batch can still be named for a case. Another pond's batch
// and an unknown id give the same empty result.
Result<std::optional<CaseBatch>> DiseaseRepository::FindPondBatch(int64_t pond_id,
                                                                  int64_t batch_id) {
  return db::QueryFirst(
      q_, "SELECT id, species FROM batch WHERE id = ? AND pond_id = ? AND is_deleted = 0",
      {batch_id, pond_id}, ReadCaseBatch);
}

Result<db::ListPage> DiseaseRepository::List(const PondScope& scope, const DiseaseFilter& filter,
                                             const db::Page& page) {
  db::ListQuery list("d.is_deleted = 0");
  list.Within("d.pond_id", scope.ponds);
  // Adds to the scope condition and does not replace it, so asking for a pond outside the scope
  // gives no rows.
  if (filter.pond_id) list.Equal("d.pond_id", *filter.pond_id);
  list.Equal("d.status", filter.status)
      .Contains({"d.disease_no", "d.symptom", "d.diagnosis"}, filter.keyword,
                {{"d.pond_id", "pond", "name"}});
  db::ListPage out;
  // Counts on disease alone: the joins below neither add nor drop cases, so they cannot change the
  // total.
  TM_RETURN_IF_ERROR(list.Count(q_, "SELECT COUNT(*) FROM disease d", out));
  // The page is cut first; then each of its cases is joined with its newest
  // medication (highest id).
  const db::NewestFirst order{"disease", "d", ""};
  TM_ASSIGN_OR_RETURN(const db::ListQuery::PageSql sql, list.PageOf(q_, order, page));
  // Joining on the single MAX(id) gives at most one medication per case, so a case treated five
  // times is still one row; voided ones are skipped, and a case without any keeps its row with
  // null drug fields. The ORDER BY is repeated outside because a join need not keep the order of
  // its subquery. The placeholders are all in sql.clause, which is why sql.params is enough.
  TM_ASSIGN_OR_RETURN(
      db::Json rows,
      q_.Query("SELECT d.*, p.name AS pond_name, p.pond_no AS pond_no, m.drug_name AS last_drug, "
               "m.withdraw_until AS withdraw_until, m.withdraw_days AS withdraw_days FROM "
               "(SELECT d.* FROM disease d" +
                   sql.clause +
                   ") d LEFT JOIN pond p ON p.id = d.pond_id "
                   "LEFT JOIN medication m ON m.id = "
                   "(SELECT MAX(id) FROM medication WHERE disease_id = d.id AND voided_at = '') " +
                   order.OrderBy(sql.reversed),
               sql.params));
  db::ListQuery::Finish(std::move(rows), sql, page, out);
  return out;
}

// The void columns are left to the table's defaults, which must read as '' for the new row to
// count as standing.
Result<int64_t> MedicationRepository::Insert(const Medication& m) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, dose, method, "
              "start_date, days, qty, amount, withdraw_days, withdraw_until, operator, "
              "created_at, withdraw_degree_days, flow_id, cost_id, no_stock) VALUES (?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {m.disease_id, m.pond_id, BatchParam(m.batch_id), m.drug_name, m.dose, m.method,
               m.start_date, m.days, m.qty, m.amount, m.withdraw_days, m.withdraw_until,
               m.operator_name, m.created_at, m.withdraw_degree_days, OptionalId(m.flow_id),
               OptionalId(m.cost_id), int64_t{m.no_stock ? 1 : 0}})
          .status());
  return q_.LastInsertId();
}

Result<std::optional<Medication>> MedicationRepository::Find(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kMedicationColumns + " FROM medication WHERE id = ?", {id},
      ReadMedication);
}

// The voided_at condition lets only the first void through, so a repeat changes 0 rows and keeps
// the first name and time. `now` must not be empty, or the row would still count as standing.
Result<int64_t> MedicationRepository::MarkVoided(int64_t id, const std::string& by,
                                                 const std::string& now) {
  return q_.Exec(
      "UPDATE medication SET voided_at = ?, voided_by = ? WHERE id = ? AND voided_at = ''",
      {now, by, id});
}

Result<int64_t> MedicationRepository::CountStanding(int64_t disease_id) {
  return q_.QueryInt("SELECT COUNT(*) FROM medication WHERE disease_id = ? AND voided_at = ''",
                     {disease_id});
}

Result<std::string> MedicationRepository::LatestWithdrawUntil(int64_t pond_id, int64_t batch_id) {
  // MAX over text orders "YYYY-MM-DD" dates by day; medications are recorded
  // only with real dates. Older rows with other text still count: whatever
  // sorts last is the end the sale is measured against. No row gives NULL.
  db::ListQuery list("voided_at = ''");
  list.Equal("pond_id", pond_id);
  // A medication recorded without a batch binds the whole pond: a sale of batch 4 is held by rows
  // of batch 4 and by NULL rows, but not by those of batch 5.
  if (batch_id > 0) list.Where("batch_id = ? OR batch_id IS NULL", {batch_id});
  std::string until;
  // An aggregate without GROUP BY yields one row even when nothing matches, so the NULL check, not
  // the absence of a row, is what leaves `until` empty.
  TM_RETURN_IF_ERROR(q_.Each("SELECT MAX(withdraw_until) FROM medication" + list.where(),
                             list.params(), [&](const db::Stmt& s) {
                               if (!s.IsNull(0)) until = s.Text(0);
                               return false;
                             }));
  return until;
}

// Sets no condition on voided_at, so voided medications are listed and counted too.
Result<db::ListPage> MedicationRepository::List(const PondScope& scope,
                                                const MedicationFilter& filter,
                                                const db::Page& page) {
  db::ListQuery list;
  list.Within("m.pond_id", scope.ponds);
  if (filter.pond_id) list.Equal("m.pond_id", *filter.pond_id);
  if (filter.disease_id) list.Equal("m.disease_id", *filter.disease_id);
  // The joins go by id and do not filter deleted cases, so a medication keeps its row, and its
  // disease_no, after its case is deleted.
  return list.Fetch(
      q_, "SELECT COUNT(*) FROM medication m",
      "SELECT m.*, p.name AS pond_name, d.disease_no AS disease_no FROM medication m "
      "LEFT JOIN pond p ON p.id = m.pond_id LEFT JOIN disease d ON d.id = m.disease_id",
      db::NewestFirst{"medication", "m", ""}, page);
}

// Returns the text unparsed; a missing row and a NULL value both give "", so the caller has to
// handle both the empty and the non-numeric form.
Result<std::string> MedicationRepository::DefaultWithdrawDays() {
  std::string days;
  TM_RETURN_IF_ERROR(q_.Each("SELECT value FROM sys_config WHERE key = 'withdraw_default_days'", {},
                             [&](const db::Stmt& s) {
                               if (!s.IsNull(0)) days = s.Text(0);
                               return false;
                             }));
  return days;
}

}  // namespace tidemarsh::domain
