#include "internal/domain/mortality_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Mortality, in the order ReadMortality takes them.
constexpr const char* kColumns =
    "id, batch_id, pond_id, death_date, qty, cause, remark, COALESCE(disease_id, 0), operator, "
    "created_at, updated_at, is_deleted";

Mortality ReadMortality(const db::Stmt& s) {
  Mortality m;
  m.id = s.Int(0);
  m.batch_id = s.Int(1);
  m.pond_id = s.Int(2);
  m.death_date = s.Text(3);
  m.qty = s.Int(4);
  m.cause = s.Text(5);
  m.remark = s.Text(6);
  m.disease_id = s.Int(7);
  m.operator_name = s.Text(8);
  m.created_at = s.Text(9);
  m.updated_at = s.Text(10);
  m.is_deleted = s.Int(11) != 0;
  return m;
}

db::Param CaseParam(int64_t id) { return id > 0 ? db::Param(id) : db::Param(nullptr); }

}  // namespace

Result<std::optional<Mortality>> MortalityRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + " FROM mortality WHERE id = ?",
                        {id}, ReadMortality);
}

Result<std::optional<Mortality>> MortalityRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM mortality WHERE id = ? AND is_deleted = 0",
      {id}, ReadMortality);
}

Result<std::optional<Mortality>> MortalityRepository::FindOfCase(int64_t disease_id) {
  return db::QueryFirst(q_,
                        std::string("SELECT ") + kColumns + " FROM mortality WHERE disease_id = ?",
                        {disease_id}, ReadMortality);
}

Result<int64_t> MortalityRepository::Insert(const Mortality& m) {
  TM_RETURN_IF_ERROR(
      q_.Exec(
            "INSERT INTO mortality(batch_id, pond_id, death_date, qty, cause, remark, "
            "disease_id, operator, created_at, updated_at, is_deleted) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {m.batch_id, m.pond_id, m.death_date, m.qty, m.cause, m.remark, CaseParam(m.disease_id),
             m.operator_name, m.created_at, m.updated_at, int64_t{m.is_deleted ? 1 : 0}})
          .status());
  return q_.LastInsertId();
}

Result<int64_t> MortalityRepository::Update(int64_t id, const MortalityInput& in,
                                            const std::string& now) {
  return q_.Exec(
      "UPDATE mortality SET death_date = ?, qty = ?, cause = ?, remark = ?, updated_at = ? "
      "WHERE id = ? AND is_deleted = 0",
      {in.death_date, in.qty, in.cause, in.remark, now, id});
}

Status MortalityRepository::Rewrite(int64_t id, const Mortality& m) {
  return q_
      .Exec(
          "UPDATE mortality SET batch_id = ?, pond_id = ?, death_date = ?, qty = ?, cause = ?, "
          "remark = ?, disease_id = ?, operator = ?, updated_at = ?, is_deleted = ? WHERE id = ?",
          {m.batch_id, m.pond_id, m.death_date, m.qty, m.cause, m.remark, CaseParam(m.disease_id),
           m.operator_name, m.updated_at, int64_t{m.is_deleted ? 1 : 0}, id})
      .status();
}

Status MortalityRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE mortality SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

Result<db::ListPage> MortalityRepository::List(const PondScope& scope,
                                               const MortalityFilter& filter,
                                               const db::Page& page) {
  db::ListQuery list("m.is_deleted = 0");
  list.Within("m.pond_id", scope.ponds);
  if (filter.pond_id) list.Equal("m.pond_id", *filter.pond_id);
  if (filter.batch_id) list.Equal("m.batch_id", *filter.batch_id);
  list.AtLeast("m.death_date", filter.date_from)
      .AtMost("m.death_date", filter.date_to)
      .Equal("m.cause", filter.cause);
  return list.Fetch(
      q_, "SELECT COUNT(*) FROM mortality m",
      "SELECT m.id, m.batch_id, m.pond_id, m.death_date, m.qty, m.cause, m.remark, m.disease_id, "
      "m.operator, m.created_at, m.updated_at, m.is_deleted, p.name AS pond_name, "
      "b.batch_no AS batch_no, d.disease_no AS disease_no FROM mortality m "
      "LEFT JOIN pond p ON p.id = m.pond_id LEFT JOIN batch b ON b.id = m.batch_id "
      "LEFT JOIN disease d ON d.id = m.disease_id",
      "ORDER BY m.death_date DESC, m.id DESC", page);
}

}  // namespace tidemarsh::domain
