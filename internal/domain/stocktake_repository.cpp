#include "internal/domain/stocktake_repository.h"

#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Stocktake, in the order ReadStocktake takes them.
constexpr const char* kColumns =
    "t.id, t.batch_id, t.pond_id, t.take_date, t.qty, t.avg_weight, t.method, t.unit_cost, "
    "t.remark, t.operator, t.created_at, t.updated_at, t.is_deleted";

Stocktake ReadStocktake(const db::Stmt& s) {
  Stocktake t;
  t.id = s.Int(0);
  t.batch_id = s.Int(1);
  t.pond_id = s.Int(2);
  t.take_date = s.Text(3);
  t.qty = s.Int(4);
  t.avg_weight = s.Float(5);
  t.method = s.Text(6);
  t.unit_cost = s.Float(7);
  t.remark = s.Text(8);
  t.operator_name = s.Text(9);
  t.created_at = s.Text(10);
  t.updated_at = s.Text(11);
  t.is_deleted = s.Int(12) != 0;
  return t;
}

}  // namespace

Result<std::optional<Stocktake>> StocktakeRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + " FROM stocktake t WHERE t.id = ?",
                        {id}, ReadStocktake);
}

Result<std::optional<Stocktake>> StocktakeRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_,
      std::string("SELECT ") + kColumns + " FROM stocktake t WHERE t.id = ? AND t.is_deleted = 0",
      {id}, ReadStocktake);
}

Result<std::optional<Stocktake>> StocktakeRepository::FindOn(int64_t batch_id,
                                                             const std::string& date) {
  return db::QueryFirst(q_,
                        std::string("SELECT ") + kColumns +
                            " FROM stocktake t WHERE t.batch_id = ? AND t.take_date = ? AND "
                            "t.is_deleted = 0",
                        {batch_id, date}, ReadStocktake);
}

Result<int64_t> StocktakeRepository::Insert(const Stocktake& t) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO stocktake(batch_id, pond_id, take_date, qty, avg_weight, method, "
              "unit_cost, remark, operator, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {t.batch_id, t.pond_id, t.take_date, t.qty, t.avg_weight, t.method, t.unit_cost,
               t.remark, t.operator_name, t.created_at, t.updated_at})
          .status());
  return q_.LastInsertId();
}

Status StocktakeRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE stocktake SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

Result<std::vector<StocktakeRepository::Listed>> StocktakeRepository::InRange(
    const std::string& from, const std::string& to) {
  db::ListQuery list("t.is_deleted = 0 AND b.is_deleted = 0");
  list.AtLeast("t.take_date", from).AtMost("t.take_date", to);
  return db::QueryAll(q_,
                      std::string("SELECT ") + kColumns +
                          ", b.batch_no, b.species, p.name FROM stocktake t "
                          "JOIN batch b ON b.id = t.batch_id LEFT JOIN pond p ON p.id = t.pond_id" +
                          list.where() + " ORDER BY t.take_date DESC, t.id DESC",
                      list.params(), [](const db::Stmt& s) {
                        Listed l;
                        l.take = ReadStocktake(s);
                        l.batch_no = s.Text(13);
                        l.species = s.Text(14);
                        l.pond_name = s.Text(15);
                        return l;
                      });
}

}  // namespace tidemarsh::domain
