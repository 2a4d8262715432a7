/*
 * Computes the dashboard's figures, to-do lists and recent events with read-only SQL. Reads
 * limited to a worker's ponds build their condition through Scope, which keeps the WHERE text and
 * its parameters in step; the rest cover the whole farm. Single-row totals go through One, while
 * lists are mapped row by row into plain structs. Dates and months are compared as ISO text, so
 * string order is date order. The functions share no mutable state and can be called in any order.
 */
#include "internal/domain/dashboard.h"

#include <algorithm>
#include <set>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"
#include "internal/domain/withdrawal.h"

namespace tidemarsh::domain {

// Every query here is served by an index and every list is capped, so the
// snapshot stays small and quick however large the tables grow.

namespace {

// The most rows of one kind of to-do; far above what a farm has open at once.
constexpr int kTodosPerKind = 100;

// " WHERE <base> AND <column> IN (scope)" and its parameters after `first`.
struct Scoped {
  // Appended directly after a FROM clause, so callers add GROUP BY, ORDER BY or LIMIT behind it.
  std::string where;
  db::Params params;
};
// Parameters bind by position. The base condition is written before the pond list, so the values
// for its placeholders, passed in `first`, must precede the pond ids. A caller that adds a LIMIT
// placeholder pushes its value afterwards.
Scoped Scope(std::string_view base, std::string_view column, const PondScope& scope,
             db::Params first = {}) {
  db::ListQuery list(base);
  list.Within(column, scope.ponds);
  db::Params params = std::move(first);
  params.insert(params.end(), list.params().begin(), list.params().end());
  return {list.where(), std::move(params)};
}

// "YYYY-MM" `n` months after `month` (n may be negative).
std::string ShiftMonth(const std::string& month, int n) {
  int y = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(5, 2));
  // Counts months from year 0 with January as 0, so year ends need no special case. "2031-03"
  // shifted by -5 gives 2031 * 12 + 2 - 5 = 24369, which is year 2030, remainder 9, hence
  // "2030-10".
  int serial = y * 12 + (m - 1) + n;
  return Format("%04d-%02d", serial / 12, serial % 12 + 1);
}

// A text column that may be NULL.
std::optional<std::string> OptionalText(const db::Stmt& s, int col) {
  // Keeps a missing value apart from an empty text, which Activity passes on as null.
  if (s.IsNull(col)) return std::nullopt;
  return s.Text(col);
}

// The first row read through `read`, or a default row when there is none.
template <typename T, typename Read>
Result<T> One(db::Querier& q, const std::string& sql, const db::Params& params, Read read) {
  TM_ASSIGN_OR_RETURN(std::optional<T> row, db::QueryFirst(q, sql, params, read));
  // The callers' aggregates have no GROUP BY and so yield one row even when nothing matches; the
  // default only covers an empty result.
  return row ? std::move(*row) : T{};
}

}  // namespace

// The inner query marks each pond with whether it holds a live batch in farming. Comparisons are 0
// or 1 in SQLite, so SUM counts the ponds for which they hold. A pond marked 空塘 with such a batch
// adds 1 to farming and 0 to empty.
Result<PondCounts> CountPonds(db::Querier& q, const PondScope& scope) {
  // A pond holding a batch in farming is farming whatever its status says
  // (a case under observation, a status set by hand), and is never empty.
  Scoped sc = Scope("p.is_deleted = 0", "p.id", scope);
  return One<PondCounts>(
      q,
      "SELECT COUNT(*), SUM(p.status = '养殖中' OR p.farmed), SUM(p.status = '空塘' AND NOT "
      "p.farmed), COALESCE(SUM(p.area), 0) FROM (SELECT id, status, area, is_deleted, EXISTS "
      "(SELECT 1 FROM batch b WHERE b.pond_id = pond.id AND b.is_deleted = 0 AND b.status = "
      "'养殖中') AS farmed FROM pond) p" +
          sc.where,
      sc.params, [](const db::Stmt& s) {
        return PondCounts{s.Int(0), s.Int(1), s.Int(2), Round2(s.Float(3))};
      });
}

// AVG skips batches whose survival rate is NULL: rates 90, NULL and 80 average 85, while the count
// is still 3.
Result<FarmingBatches> SumFarmingBatches(db::Querier& q, const PondScope& scope) {
  Scoped sc = Scope("is_deleted = 0 AND status = '养殖中'", "pond_id", scope);
  return One<FarmingBatches>(
      q,
      "SELECT COUNT(*), COALESCE(SUM(est_weight), 0), COALESCE(AVG(survival_rate), 0) FROM batch" +
          sc.where,
      sc.params, [](const db::Stmt& s) {
        return FarmingBatches{s.Int(0), Round2(s.Float(1)), Round2(s.Float(2))};
      });
}

// Ponds are counted once however often they were fed: three feedings of one pond add up in qty but
// give fed_ponds 1.
Result<DayFeeding> SumFeedings(db::Querier& q, const PondScope& scope, const std::string& day) {
  Scoped sc = Scope("is_deleted = 0 AND log_date = ?", "pond_id", scope, {day});
  return One<DayFeeding>(
      q, "SELECT COALESCE(SUM(qty), 0), COUNT(DISTINCT pond_id) FROM feed_log" + sc.where,
      sc.params, [](const db::Stmt& s) {
        return DayFeeding{Round2(s.Float(0)), s.Int(1)};
      });
}

Result<int64_t> CountWaterWarnings(db::Querier& q, const PondScope& scope, const std::string& day) {
  // log_time holds a time of day as well, so the day is a half-open range: "2031-03-17 08:00:00"
  // sorts after "2031-03-17" and before "2031-03-18". COALESCE makes a record without a conclusion
  // count as a warning, since comparing NULL with <> would drop it. `day` must be a date AddDays
  // accepts.
  Scoped sc = Scope(
      "is_deleted = 0 AND log_time >= ? AND log_time < ? AND "
      "COALESCE(result, '') <> '正常'",
      "pond_id", scope, {day, *AddDays(day, 1)});
  return q.QueryInt("SELECT COUNT(*) FROM water_log" + sc.where, sc.params);
}

// Stock exactly at its safety level counts as low, the same condition LowStockTodos lists by.
Result<StockAlerts> CountStockAlerts(db::Querier& q) {
  return One<StockAlerts>(
      q, "SELECT COUNT(*), SUM(stock_qty <= safety_stock) FROM stock_item WHERE is_deleted = 0", {},
      [](const db::Stmt& s) {
        return StockAlerts{s.Int(0), s.Int(1)};
      });
}

Result<double> SumStockValue(db::Querier& q) {
  TM_ASSIGN_OR_RETURN(
      double v,
      q.QueryFloat(
          "SELECT COALESCE(SUM(stock_qty * avg_price), 0) FROM stock_item WHERE is_deleted = 0"));
  // Rounded once on the total, so rounding errors of single items do not add up.
  return Round2(v);
}

Result<int64_t> CountPondsInWithdrawal(db::Querier& q, const std::string& today) {
  TM_ASSIGN_OR_RETURN(std::vector<ActiveWithdrawal> active, ActiveWithdrawals(q, today));
  // A sale is refused only before the period's end; on the end day it is
  // allowed, so that pond no longer counts.
  int64_t n = 0;
  // An entry without an end date is tested first: an empty text sorts before any date, so the
  // comparison alone would leave that pond out.
  for (const ActiveWithdrawal& a : active)
    if (a.end.until.empty() || a.end.until > today) ++n;
  return n;
}

// An empty date sorts before every horizon and would pass the <= test, so it is excluded
// explicitly. DeviceTodos uses the same condition; change both together to keep the count and the
// list in agreement.
Result<int64_t> CountDevicesDue(db::Querier& q, const std::string& horizon) {
  return q.QueryInt(
      "SELECT COUNT(*) FROM device WHERE is_deleted = 0 AND COALESCE(next_service, '') <> '' AND "
      "next_service <= ?",
      {horizon});
}

Result<MonthSales> SumMonthSales(db::Querier& q, const PondScope& scope, const std::string& month) {
  // A bare month sorts before all of its days, so "2031-03" up to but not including "2031-04"
  // covers the whole month whatever its length. For December the upper bound moves into the next
  // year.
  Scoped sc = Scope("is_deleted = 0 AND harvest_date >= ? AND harvest_date < ?", "pond_id", scope,
                    {month, ShiftMonth(month, 1)});
  return One<MonthSales>(q,
                         "SELECT COUNT(*), COALESCE(SUM(net), 0), COALESCE(SUM(amount), 0), "
                         "COALESCE(SUM(paid_amount), 0) FROM harvest" +
                             sc.where,
                         sc.params, [&](const db::Stmt& s) {
                           return MonthSales{month, s.Int(0), Round2(s.Float(1)),
                                             Round2(s.Float(2)), Round2(s.Float(3))};
                         });
}

std::vector<std::string> TrendMonths(const std::string& month) {
  std::vector<std::string> out;
  for (int i = -5; i <= 0; ++i) out.push_back(ShiftMonth(month, i));
  return out;
}

Result<std::vector<MonthSales>> SalesTrend(db::Querier& q, const PondScope& scope,
                                           const std::string& month) {
  std::vector<MonthSales> out;
  // Every month gets its entry before the query runs, because GROUP BY returns no row for a month
  // without sales; such a month stays in the trend with zeros.
  for (const std::string& m : TrendMonths(month)) out.push_back(MonthSales{m});
  Scoped sc = Scope("is_deleted = 0 AND harvest_date >= ? AND harvest_date < ?", "pond_id", scope,
                    {out.front().month, ShiftMonth(month, 1)});
  TM_RETURN_IF_ERROR(
      q.Each("SELECT substr(harvest_date, 1, 7) AS m, SUM(amount), SUM(net) FROM harvest" +
                 sc.where + " GROUP BY m",
             sc.params, [&](const db::Stmt& s) {
               const std::string m = s.Text(0);
               // Rows arrive in no promised order, so each is placed by its month rather than by
               // position.
               for (MonthSales& e : out)
                 if (e.month == m) {
                   e.amount = Round2(s.Float(1));
                   e.net = Round2(s.Float(2));
                 }
               return true;
             }));
  return out;
}

// Ledger sums are matched to kCostCategories by name, and a name not found there adds nothing.
// With 饲料 200 and 100, 杂项 50 and a payroll of 700, the result is 300, 0, 0, 700, 0, 0.
Result<std::array<double, 6>> SumMonthCosts(db::Querier& q, const std::string& month) {
  std::array<double, 6> sums{};
  TM_RETURN_IF_ERROR(
      q.Each("SELECT item, SUM(amount) FROM cost_alloc WHERE period = ? GROUP BY item", {month},
             [&](const db::Stmt& row) {
               const std::string item = row.Text(0);
               for (size_t i = 0; i < sums.size(); ++i)
                 if (item == kCostCategories[i]) sums[i] += row.Float(1);
               return true;
             }));
  TM_ASSIGN_OR_RETURN(
      double payroll,
      q.QueryFloat("SELECT COALESCE(SUM(total), 0) FROM payroll WHERE month = ?", {month}));
  // The index is tied to the order of kCostCategories and must follow if that order changes.
  // Adding rather than assigning keeps any ledger item of the same name.
  sums[3] += payroll;  // "人工"
  return sums;
}

// Batches are summed per pond before the join, so a pond with several batches still gives one row.
// The LEFT JOIN keeps ponds without fish, at weight 0, and the id settles ties so that the order
// is stable.
Result<std::vector<PondStock>> TopStockedPonds(db::Querier& q, const PondScope& scope, int limit) {
  Scoped sc = Scope("p.is_deleted = 0", "p.id", scope);
  // LIMIT is the last placeholder of the statement, so its value goes after the pond ids.
  sc.params.push_back(int64_t{limit});
  return db::QueryAll(
      q,
      "SELECT p.id, p.name, p.pond_no, COALESCE(b.w, 0) AS stock_weight, p.area FROM pond p "
      "LEFT JOIN (SELECT pond_id, SUM(est_weight) AS w FROM batch WHERE is_deleted = 0 AND "
      "status = '养殖中' GROUP BY pond_id) b ON b.pond_id = p.id" +
          sc.where + " ORDER BY stock_weight DESC, p.id LIMIT ?",
      sc.params, [](const db::Stmt& s) {
        return PondStock{s.Int(0), s.Text(1), s.Text(2), Round2(s.Float(3)), s.Float(4)};
      });
}

// The subquery picks each pond's newest record by id first, and only then is its conclusion
// tested. With the test inside the subquery, an old bad reading would still be shown after a later
// normal one. Ponds without any record drop out of the join.
Result<std::vector<Todo>> WaterTodos(db::Querier& q, const PondScope& scope) {
  Scoped sc = Scope("COALESCE(w.result, '') <> '正常'", "p.id", scope);
  return db::QueryAll(
      q,
      "SELECT p.name, w.result, w.log_time FROM pond p JOIN water_log w ON w.id = "
      "(SELECT id FROM water_log WHERE pond_id = p.id AND is_deleted = 0 ORDER BY id DESC "
      "LIMIT 1)" +
          sc.where + " ORDER BY w.log_time DESC, w.id DESC LIMIT 5",
      sc.params, [](const db::Stmt& s) {
        return Todo{"水质异常", "high", s.Text(0) + " " + s.Text(1), "最新检测 " + s.Text(2),
                    "/water"};
      });
}

Result<std::vector<Todo>> FeedCoefTodos(db::Querier& q, const PondScope& scope) {
  // One row per pond: its newest feeding marked for a high coefficient.
  Scoped sc = Scope("f.status = '饵料系数偏高' AND f.is_deleted = 0", "f.pond_id", scope);
  // The scope's condition sits in the inner query, so its parameters come before the limit. The
  // inner query finds the newest marked id per pond, and the join back fetches the coefficient of
  // that very row.
  sc.params.push_back(int64_t{kTodosPerKind});
  return db::QueryAll(
      q,
      "SELECT p.name, f.feed_coef FROM (SELECT f.pond_id, MAX(f.id) AS id FROM feed_log f" +
          sc.where +
          " GROUP BY f.pond_id) last JOIN feed_log f ON f.id = last.id LEFT JOIN pond p ON "
          "p.id = f.pond_id ORDER BY f.id DESC LIMIT ?",
      sc.params, [](const db::Stmt& s) {
        return Todo{"饵料系数", "medium",
                    Format("%s 饵料系数 %.2f", s.Text(0).c_str(), Round2(s.Float(1))),
                    "已超过预警值，请检查投喂量", "/feed"};
      });
}

// Capped in id order, not by urgency, so CountStockAlerts can report more items than are listed
// here.
Result<std::vector<Todo>> LowStockTodos(db::Querier& q) {
  return db::QueryAll(
      q,
      "SELECT name, stock_qty, unit, safety_stock FROM stock_item WHERE is_deleted = 0 AND "
      "stock_qty <= safety_stock ORDER BY id LIMIT 4",
      {}, [](const db::Stmt& s) {
        return Todo{"库存不足", "high", s.Text(0) + " 库存不足",
                    Format("当前 %.2f %s，安全库存 %.2f", Round2(s.Float(1)), s.Text(2).c_str(),
                           Round2(s.Float(3))),
                    "/stock"};
      });
}

Result<std::vector<Todo>> WithdrawalTodos(db::Querier& q, const PondScope& scope,
                                          const std::string& today) {
  // One row per pond with the latest end of its medications, the date the
  // sale check refuses up to, naming the drug ending last.
  TM_ASSIGN_OR_RETURN(std::vector<ActiveWithdrawal> active, ActiveWithdrawals(q, today));
  std::vector<Todo> out;
  for (const ActiveWithdrawal& a : active) {
    // Checked before the cap, so ponds outside the scope do not use up places in the list.
    if (!scope.Allows(a.pond_id)) continue;
    if (out.size() == static_cast<size_t>(kTodosPerKind)) break;
    const std::string& until = a.end.until;
    // Without an end date no days can be counted, so the note stands in for the date and the level
    // is high.
    if (until.empty()) {
      out.push_back(Todo{"休药期", "high", a.pond_name + " 休药期未满",
                         a.drug_name + "，" + a.end.note + "，暂不可出鱼", "/harvest"});
      continue;
    }
    // With an end of 2031-03-20 and today 2031-03-17, 3 days are left: level high, and the text
    // names the 20th as the first day of sale. At 0 days the level drops to medium and the text
    // allows the sale today.
    const long long left = WithdrawRemaining(until, today);
    // The end day itself is sellable (CheckWithdrawal).
    std::string desc =
        left > 0 ? Format("%s，剩余 %lld 天，%s 起可出鱼", a.drug_name.c_str(), left, until.c_str())
                 : a.drug_name + "，今日起可出鱼";
    if (!a.end.note.empty()) desc += "（" + a.end.note + "）";
    out.push_back(Todo{"休药期", left > 0 ? "high" : "medium",
                       Format("%s 休药期至 %s", a.pond_name.c_str(), until.c_str()),
                       std::move(desc), "/harvest"});
  }
  return out;
}

// Keeps the condition of CountDevicesDue; only the cap of 4, in id order, is added.
Result<std::vector<Todo>> DeviceTodos(db::Querier& q, const std::string& horizon) {
  return db::QueryAll(q,
                      "SELECT name, next_service FROM device WHERE is_deleted = 0 AND "
                      "COALESCE(next_service, '') <> '' AND next_service <= ? ORDER BY id LIMIT 4",
                      {horizon}, [](const db::Stmt& s) {
                        return Todo{"设备保养", "medium", s.Text(0) + " 待保养",
                                    "计划日期 " + s.Text(1), "/device"};
                      });
}

Result<std::vector<Todo>> OverduePaymentTodos(db::Querier& q, const PondScope& scope,
                                              const std::string& cutoff) {
  // The cutoff comes from the caller while the text below names 30 days, so the two have to be
  // changed together. The LEFT JOIN keeps an order whose customer row cannot be found.
  Scoped sc = Scope("h.is_deleted = 0 AND h.settle_status <> '已结算' AND h.harvest_date <= ?",
                    "h.pond_id", scope, {cutoff});
  return db::QueryAll(
      q,
      "SELECT c.name, h.order_no FROM harvest h LEFT JOIN customer c ON c.id = h.customer_id" +
          sc.where + " ORDER BY h.id LIMIT 4",
      sc.params, [](const db::Stmt& s) {
        return Todo{"回款逾期", "medium", s.Text(0) + " 回款逾期",
                    Format("出鱼单 %s 已超过 30 天", s.Text(1).c_str()), "/harvest"};
      });
}

Result<std::vector<Activity>> RecentActivities(db::Querier& q, const PondScope& scope, int limit) {
  // Describes one table so that a single loop can read them all. Each select must give its columns
  // in the order time, first title part, second title part, person, since they are read by
  // position.
  struct Source {
    const char* module;
    const char* select;  // columns t, a, b, who
    const char* base;    // the condition every row meets
    const char* time_column;
    const char* scope_column;  // nullptr: the rows name no pond
    bool quantity;             // b is a weight shown with one decimal
    // The title is a + middle + b + tail: feed 料 with quantity 10 becomes "料 投喂 10.0 kg".
    const char* middle;
    const char* tail;
  };
  static const Source kSources[] = {
      {"投喂管理", "SELECT created_at, feed_name, qty, operator FROM feed_log", "is_deleted = 0",
       "created_at", "pond_id", true, " 投喂 ", " kg"},
      {"水质监测",
       "SELECT w.created_at, p.name, w.result, w.operator FROM water_log w LEFT JOIN pond p "
       "ON p.id = w.pond_id",
       "w.is_deleted = 0", "w.created_at", "w.pond_id", false, " 检测：", ""},
      {"病害与用药", "SELECT created_at, disease_no, symptom, reporter FROM disease",
       "is_deleted = 0", "created_at", "pond_id", false, " ", ""},
      {"捕捞销售", "SELECT created_at, order_no, net, operator FROM harvest", "is_deleted = 0",
       "created_at", "pond_id", true, " 出鱼 ", " kg"},
      {"库存管理",
       "SELECT f.created_at, f.type, i.name, f.operator FROM stock_flow f LEFT JOIN stock_item i "
       "ON i.id = f.item_id",
       "", "f.created_at", nullptr, false, " ", ""},
  };
  std::vector<Activity> all;
  for (const Source& src : kSources) {
    // These rows cannot be tied to a pond, so they are shown only when the scope is unlimited; a
    // scope with an empty pond list counts as limited.
    if (!src.scope_column && scope.ponds) continue;
    Scoped sc = src.scope_column ? Scope(src.base, src.scope_column, scope)
                                 : Scoped{db::ListQuery(src.base).where(), {}};
    // `limit` rows from each source are enough: even if one source holds all the newest events, no
    // more than `limit` of them can be in the result.
    sc.params.push_back(int64_t{limit});
    // A failing source is left out whole; the others still show.
    std::vector<Activity> rows;
    Status st = q.Each(
        std::string(src.select) + sc.where + " ORDER BY " + src.time_column + " DESC LIMIT ?",
        sc.params, [&](const db::Stmt& s) {
          Activity a;
          a.t = OptionalText(s, 0);
          a.module = src.module;
          a.who = OptionalText(s, 3);
          // Both parts are needed. A joined name is NULL when the pond or item row is missing, and
          // the event then keeps its time and person but has no title.
          if (!s.IsNull(1) && !s.IsNull(2)) {
            const std::string b =
                src.quantity ? Format("%.1f", RoundDecimal(s.Float(2), 1)) : s.Text(2);
            a.title = s.Text(1) + src.middle + b + src.tail;
          }
          rows.push_back(std::move(a));
          return true;
        });
    // Rows are gathered per source and added only on success, so a query that breaks off halfway
    // leaves none of its rows behind.
    if (st.ok()) all.insert(all.end(), rows.begin(), rows.end());
  }
  // The time texts sort as dates. An event without a time compares as empty and goes last, and
  // events of the same second keep the order of kSources.
  std::stable_sort(all.begin(), all.end(), [](const Activity& x, const Activity& y) {
    return x.t.value_or("") > y.t.value_or("");
  });
  if (all.size() > static_cast<size_t>(limit)) all.resize(limit);
  return all;
}

}  // namespace tidemarsh::domain
