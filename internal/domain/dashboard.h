#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// The reads of the dashboard: one snapshot of the farm, nothing written.
// Each figure is one small named read so that it can change alone. Reads
// that take a PondScope keep a worker to its ponds; the others are the
// whole farm's. Dates are the local calendar's "YYYY-MM-DD", months
// "YYYY-MM".

struct PondCounts {
  int64_t total = 0;    // live ponds
  int64_t farming = 0;  // of them in farming
  int64_t empty = 0;    // of them empty
  double area = 0;      // their area, rounded
};
Result<PondCounts> CountPonds(db::Querier& q, const PondScope& scope);

// The batches in farming.
struct FarmingBatches {
  int64_t count = 0;
  double stock_weight = 0;  // kg, rounded
  double avg_survival = 0;  // percent, rounded; 0 when none
};
Result<FarmingBatches> SumFarmingBatches(db::Querier& q, const PondScope& scope);

// The feedings of one day.
struct DayFeeding {
  double qty = 0;  // kg, rounded
  int64_t fed_ponds = 0;
};
Result<DayFeeding> SumFeedings(db::Querier& q, const PondScope& scope, const std::string& day);

// Water records of `day` whose conclusion is not normal.
Result<int64_t> CountWaterWarnings(db::Querier& q, const PondScope& scope, const std::string& day);

struct StockAlerts {
  int64_t items = 0;  // live stock items
  int64_t low = 0;    // of them at or below their safety stock
};
Result<StockAlerts> CountStockAlerts(db::Querier& q);
// The stock's value: quantity × average price over the live items, rounded.
Result<double> SumStockValue(db::Querier& q);

// Ponds with a medication whose withdrawal period runs to `today` or later.
Result<int64_t> CountPondsInWithdrawal(db::Querier& q, const std::string& today);

// Live devices with a next service date on or before `horizon`.
Result<int64_t> CountDevicesDue(db::Querier& q, const std::string& horizon);

// The sales of one month.
struct MonthSales {
  std::string month;
  int64_t orders = 0;
  double net = 0;     // kg, rounded, as are the sums below
  double amount = 0;  // yuan
  double paid = 0;    // yuan
};
Result<MonthSales> SumMonthSales(db::Querier& q, const PondScope& scope, const std::string& month);
// The six months ending with `month`, oldest first.
std::vector<std::string> TrendMonths(const std::string& month);
// The sales of each of TrendMonths(month), amount and net rounded (orders and
// paid are not read).
Result<std::vector<MonthSales>> SalesTrend(db::Querier& q, const PondScope& scope,
                                           const std::string& month);

// The month's costs by category, in the order of kCostCategories, not
// rounded: the cost ledger's items of those names, and the payroll totals as
// "人工". Ledger items of other names are left out.
inline constexpr std::array<const char*, 6> kCostCategories = {"饲料", "苗种", "渔药",
                                                               "人工", "水电", "其他"};
Result<std::array<double, 6>> SumMonthCosts(db::Querier& q, const std::string& month);

// The ponds holding the most fish.
struct PondStock {
  int64_t id = 0;
  std::string name;
  std::string pond_no;
  double stock_weight = 0;  // kg farmed, rounded
  double area = 0;
};
Result<std::vector<PondStock>> TopStockedPonds(db::Querier& q, const PondScope& scope, int limit);

// One to-do item: what needs doing and the page where it is done.
struct Todo {
  std::string type;
  std::string level;  // "high" or "medium"
  std::string title;
  std::string desc;
  std::string page;
};
// Each pond whose newest water record is not normal (at most 5).
Result<std::vector<Todo>> WaterTodos(db::Querier& q, const PondScope& scope);
// Feedings marked for a high feed coefficient (at most 3).
Result<std::vector<Todo>> FeedCoefTodos(db::Querier& q, const PondScope& scope);
// Stock items at or below their safety stock (at most 4).
Result<std::vector<Todo>> LowStockTodos(db::Querier& q);
// Medications whose withdrawal period runs to `today` or later, earliest
// end first (at most 5): the fish of the pond may not be sold.
Result<std::vector<Todo>> WithdrawalTodos(db::Querier& q, const PondScope& scope,
                                          const std::string& today);
// Devices due for service by `horizon` (at most 4).
Result<std::vector<Todo>> DeviceTodos(db::Querier& q, const std::string& horizon);
// Harvest orders not settled and dated on or before `cutoff` (at most 4).
Result<std::vector<Todo>> OverduePaymentTodos(db::Querier& q, const PondScope& scope,
                                              const std::string& cutoff);

// One recent event. `t`, `title` and `who` are null where the record has no
// value (a title is null when any of its parts is).
struct Activity {
  std::optional<std::string> t;
  std::string module;
  std::optional<std::string> title;
  std::optional<std::string> who;
};
// The `limit` newest events of feedings, water records, disease cases,
// harvest orders and stock movements, merged, newest first. A scope that
// limits the ponds leaves the stock movements out: they name no pond.
Result<std::vector<Activity>> RecentActivities(db::Querier& q, const PondScope& scope, int limit);

}  // namespace tidemarsh::domain
