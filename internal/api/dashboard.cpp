// The dashboard: one snapshot of the farm, read-only. HTTP only; the reads
// are domain/dashboard.h's.
//
// Failing reads are not reported: a figure whose read fails stays 0 and a
// list whose read fails is empty. All dates are the local calendar's.
#include "internal/domain/dashboard.h"

#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/domain/feed_plan.h"
#include "internal/domain/water_trend.h"
#include "internal/http/access.h"
#include "internal/http/context.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// The value of a read, or the zero value when it failed.
template <typename T>
T OrZero(Result<T> r) {
  // Reads the value only after ok(). T{} value-initialises, so plain numbers and the elements of
  // an array start at 0 and vectors start empty.
  return r.ok() ? std::move(r).value() : T{};
}

Json PondJson(const domain::PondCounts& p) {
  return Json{{"total", p.total}, {"farming", p.farming}, {"empty", p.empty}, {"area", p.area}};
}

Json BatchJson(const domain::FarmingBatches& b) {
  return Json{
      {"count", b.count}, {"stock_weight", b.stock_weight}, {"avg_survival", b.avg_survival}};
}

// farming_ponds comes from the pond count, a separate read: if that one fails, total_ponds is 0
// even when fed_ponds is not.
Json FeedJson(const domain::DayFeeding& f, int64_t farming_ponds) {
  return Json{{"today_qty", f.qty}, {"fed_ponds", f.fed_ponds}, {"total_ponds", farming_ponds}};
}

// Only the sales figures follow the caller's pond scope. Costs and stock value are read without
// one, so they do not change with the ponds a user may see.
Json FinanceJson(db::Querier& q, const domain::PondScope& scope, const std::string& month) {
  const domain::MonthSales sales = OrZero(domain::SumMonthSales(q, scope, month));
  const std::array<double, 6> costs = OrZero(domain::SumMonthCosts(q, month));
  // Summed before rounding, so the percentages use exact shares. The rounded amounts may therefore
  // differ by a cent or so from the rounded total.
  double total = 0;
  for (double v : costs) total += v;
  Json structure = Json::array();
  // Names and amounts are paired by index alone, so the order of kCostCategories must match the
  // order SumMonthCosts fills.
  for (size_t i = 0; i < costs.size(); ++i) {
    Json e = Json::object();
    e["name"] = domain::kCostCategories[i];
    e["amount"] = Round2(costs[i]);
    // Costs of 300 and 100 give 75 and 25. A month without costs gives 0 for each category, where
    // dividing would give NaN.
    e["percent"] = total > 0 ? Round2(costs[i] / total * 100) : 0.0;
    structure.push_back(std::move(e));
  }
  Json j = Json::object();
  j["month_net"] = sales.net;
  j["month_amount"] = sales.amount;
  j["month_paid"] = sales.paid;
  j["stock_value"] = OrZero(domain::SumStockValue(q));
  j["month_orders"] = sales.orders;
  j["cost"] = Round2(total);
  j["cost_structure"] = std::move(structure);
  return j;
}

Json PondsStockJson(const std::vector<domain::PondStock>& ponds) {
  Json out = Json::array();
  for (const domain::PondStock& p : ponds)
    out.push_back(Json{{"id", p.id},
                       {"name", p.name},
                       {"pond_no", p.pond_no},
                       {"stock_weight", p.stock_weight},
                       {"area", p.area}});
  return out;
}

// The exception to the empty-list rule: a failed read still answers the months from TrendMonths
// with zero amounts, so the series keeps its time axis.
Json TrendJson(db::Querier& q, const domain::PondScope& scope, const std::string& month) {
  auto trend = domain::SalesTrend(q, scope, month);
  Json out = Json::array();
  if (trend.ok()) {
    for (const domain::MonthSales& m : *trend)
      out.push_back(Json{{"month", m.month}, {"amount", m.amount}, {"net", m.net}});
  } else {
    for (const std::string& m : domain::TrendMonths(month))
      out.push_back(Json{{"month", m}, {"amount", 0.0}, {"net", 0.0}});
  }
  return out;
}

// The to-do groups in their order.
Json TodosJson(db::Querier& q, const domain::PondScope& scope, const std::string& now) {
  const std::string today = now.substr(0, 10);
  // For today = 2026-03-01 the horizon is 2026-03-08 and the cutoff 2026-01-30.
  const std::string device_horizon = *AddDays(today, 7);
  const std::string overdue_cutoff = *AddDays(today, -30);
  Json out = Json::array();
  // Each group is unwrapped on its own, so one failed read drops just its group and the rest still
  // appear. OrZero returns by value, which keeps the vector alive for the whole loop.
  auto add = [&](Result<std::vector<domain::Todo>> group) {
    for (const domain::Todo& t : OrZero(std::move(group)))
      out.push_back(Json{{"type", t.type},
                         {"level", t.level},
                         {"title", t.title},
                         {"desc", t.desc},
                         {"page", t.page}});
  };
  // The order of these calls is the order in the answer. The oxygen group takes the full time,
  // while the other dated groups work with whole days. Low stock and devices take no pond scope.
  add(domain::WaterTodos(q, scope));
  add(domain::DissolvedOxygenTodos(q, scope, now));
  add(domain::FeedCoefTodos(q, scope));
  add(domain::FeedPlanTodos(q, scope, today));
  add(domain::LowStockTodos(q));
  add(domain::WithdrawalTodos(q, scope, today));
  add(domain::DeviceTodos(q, device_horizon));
  add(domain::OverduePaymentTodos(q, scope, overdue_cutoff));
  return out;
}

// Keeps an absent value as JSON null, distinct from an empty text.
Json Nullable(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json ActivitiesJson(db::Querier& q, const domain::PondScope& scope) {
  Json out = Json::array();
  for (const domain::Activity& a : OrZero(domain::RecentActivities(q, scope, 8)))
    out.push_back(Json{{"t", Nullable(a.t)},
                       {"module", a.module},
                       {"title", Nullable(a.title)},
                       {"who", Nullable(a.who)}});
  return out;
}

Result<Json> Dashboard(Ctx& c) {
  // The clock is read once and every date below is cut from this text. Reading it again could put
  // parts of one answer on different days around midnight.
  const std::string now = Now();
  const std::string today = now.substr(0, 10), month = now.substr(0, 7);
  // Either menu is enough to see the money figures; the flag guards both the finance block and the
  // trend.
  const bool finance = userHasMenu(c.user.get(), "cost") || userHasMenu(c.user.get(), "harvest");
  const domain::PondScope scope = PondScopeOf(c);
  // One connection serves all the reads below, so the helpers take it as a parameter and do not
  // acquire their own.
  auto conn = c.store().Acquire();

  // Kept in a variable because its farming count is needed again for the feed block.
  const domain::PondCounts ponds = OrZero(domain::CountPonds(conn, scope));
  const domain::StockAlerts stock = OrZero(domain::CountStockAlerts(conn));
  Json data = Json::object();
  data["ponds"] = PondJson(ponds);
  data["batch"] = BatchJson(OrZero(domain::SumFarmingBatches(conn, scope)));
  data["feed"] = FeedJson(OrZero(domain::SumFeedings(conn, scope, today)), ponds.farming);
  data["water"] = Json{{"warnings", OrZero(domain::CountWaterWarnings(conn, scope, today))}};
  data["alerts"] = Json{
      {"low_stock", stock.low},
      {"withdraw_ponds", OrZero(domain::CountPondsInWithdrawal(conn, today))},
      {"device_due", OrZero(domain::CountDevicesDue(conn, *AddDays(today, 7)))},
      {"sku", stock.items},
  };
  // Without the menu the key is still sent, as an empty object, and the money reads are not run at
  // all.
  data["finance"] = finance ? FinanceJson(conn, scope, month) : Json::object();
  data["ponds_stock"] = PondsStockJson(OrZero(domain::TopStockedPonds(conn, scope, 8)));
  // The six-month sales trend is money, shown like the finance block.
  data["trend"] = finance ? TrendJson(conn, scope, month) : Json::array();
  data["todos"] = TodosJson(conn, scope, now);
  data["activities"] = ActivitiesJson(conn, scope);
  data["updated_at"] = now;
  return data;
}

}  // namespace

void RegisterDashboardRoutes(Router& r) { r.Get("/dashboard", Dashboard); }

}  // namespace tidemarsh::api
