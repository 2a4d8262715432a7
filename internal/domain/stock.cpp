#include "internal/domain/stock.h"

#include <chrono>
#include <cmath>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"

namespace tidemarsh::domain {

double RoundQty(double q) { return Round2(q); }

bool StockCovers(double on_hand, double wanted) {
  // Beyond 1e13 cents the comparison would overflow; no stock is that large.
  constexpr double kLimit = 1e11;
  if (!std::isfinite(on_hand) || !std::isfinite(wanted) || wanted > kLimit) return false;
  if (on_hand > kLimit) return true;
  return std::llround(Round2(on_hand) * 100) >= std::llround(Round2(wanted) * 100);
}

Result<std::optional<StockItem>> findStockItem(db::Querier& q, const std::string& name) {
  std::optional<StockItem> item;
  auto st = q.Each(
      "SELECT id, name, stock_qty, avg_price, unit FROM stock_item "
      "WHERE name = ? AND is_deleted = 0 ORDER BY id LIMIT 1",
      {name}, [&](const db::Stmt& s) {
        item = StockItem{s.Int(0), s.Text(1), s.Float(2), s.Float(3), s.Text(4)};
        return false;
      });
  if (!st.ok()) return st;
  return item;
}

std::string TimeSuffix() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::to_string(ns % 100000);
}

namespace {
std::string DateDigits(const std::string& date) {
  std::string out;
  for (char c : date)
    if (c != '-') out.push_back(c);
  return out;
}
}  // namespace

Result<int64_t> deductStock(db::Querier& q, const StockMove& m) {
  auto cur =
      q.Query("SELECT stock_qty FROM stock_item WHERE id = ? AND is_deleted = 0", {m.item_id});
  if (!cur.ok()) return cur.status();
  if (cur->empty()) return Status::Error("存货不存在");
  const double on_hand = (*cur)[0]["stock_qty"].get<double>();
  const double next = RoundQty(m.in ? on_hand + m.qty : on_hand - m.qty);
  const std::string now = Now();
  auto up = q.Exec("UPDATE stock_item SET stock_qty = ?, updated_at = ? WHERE id = ?",
                   {next, now, m.item_id});
  if (!up.ok()) return up.status();
  const std::string flow_no =
      m.in ? "CX-" + TimeSuffix() : "CK-" + DateDigits(m.flow_date) + "-" + TimeSuffix();
  db::Param pond = m.pond_id ? db::Param(*m.pond_id) : db::Param(nullptr);
  auto ins = q.Exec(
      "INSERT INTO stock_flow(item_id, flow_no, type, qty, price, amount, batch_no, pond_id, "
      "supplier, operator, flow_date, remark, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?)",
      {m.item_id, flow_no, m.type, RoundQty(m.qty), m.unit_price, Round2(m.qty * m.unit_price),
       m.batch_no, pond, m.operator_name, m.flow_date, m.remark, now});
  if (!ins.ok()) return ins.status();
  return q.LastInsertId();
}

}  // namespace tidemarsh::domain
