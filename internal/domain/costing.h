#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// The numeric value of the business parameter `key` (table sys_config), or
// `dflt` when there is no row, the value is empty, does not read as a decimal
// number, is not finite, or is not above 0. A failing read gives `dflt` too.
double ConfigFloat(db::Querier& q, std::string_view key, double dflt);

// Calendar months from `from` to `to` ("YYYY-MM-DD"), both counted: 2026-01-31
// to 2026-02-01 is 2. The day of the month plays no part. 1 when the count is
// below 1 or either text is not a real date.
int MonthsBetween(std::string_view from, std::string_view to);

// ---- Labour allocation ----
//
// Labour is booked month by month, in fen, so that no month is counted twice
// and the batches' shares add up exactly to the labour allocated:
//   1. a member's month is days × daily wage (rounded to the fen);
//   2. it is split evenly over the entries of the member's pond list;
//   3. each pond's share is split evenly over the batches that were in that
//      pond during the month (stocked on or before its last day and not ended
//      before its first day).
// An even split of n fen over k parts gives each n / k fen and one more fen
// to the first n mod k parts (in list order, batches by ascending id). A pond
// share with no batch in the pond that month belongs to no batch.

// One member's attendance in one month.
struct LaborMonth {
  std::string month;           // "YYYY-MM"
  double days = 0;             // days worked that month
  double daily_wage = 0;       // the member's daily wage
  std::vector<int64_t> ponds;  // the member's pond list, duplicates kept
};

// A batch's stay in its pond: from its stocking date to its end date (the
// latest harvest or closing date of a closed batch, today for one in farming).
struct BatchSpan {
  int64_t id = 0;
  int64_t pond_id = 0;
  std::string from;  // "YYYY-MM-DD"
  std::string to;    // "YYYY-MM-DD"
};

// Labour per batch id in fen. Months that are not "YYYY-MM", members without
// ponds and months worth 0 or less allocate nothing.
std::map<int64_t, int64_t> AllocateLabor(const std::vector<LaborMonth>& work,
                                         const std::vector<BatchSpan>& batches);

// Splits `fen` into `parts` shares as described above (parts > 0).
std::vector<int64_t> SplitFen(int64_t fen, size_t parts);

// ---- Batch costs ----

// One batch's cost and profit, computed afresh from its records.
struct BatchCost {
  int64_t batch_id = 0;
  std::string batch_no;
  std::string pond_name;
  std::string species;
  std::string status;
  std::string stock_date;
  double est_weight = 0;
  // The weight the batch produced in kg: its standing estimate plus the net
  // weight of its non-deleted orders. The unit costs are spread over it.
  double produced_weight = 0;
  double seed_cost = 0;
  double feed_cost = 0;
  double drug_cost = 0;
  double labor_cost = 0;
  double utility_cost = 0;
  double other_cost = 0;
  double total_cost = 0;
  // Total cost per kg produced; meaningless (null in JSON) while
  // produced_weight is 0 or below.
  double unit_cost = 0;
  double revenue = 0;
  double profit = 0;

  bool HasUnitCost() const { return produced_weight > 0; }
  // Total cost per jin (half a kilogram) produced, rounded once from the
  // unrounded ratio; 0 without a weight produced (see HasUnitCost).
  double CostPerJin() const;
  db::Json ToJson() const;
};

// The last day a batch accrues cost: today for a batch in farming; for a
// closed batch ("已出完") the latest of its harvest dates, or, without any,
// the date of its last change; today when neither reads as a date.
std::string BatchEndDate(std::string_view status, std::string_view last_harvest,
                         std::string_view updated_at, std::string_view today);

// The batches costed; values of 0 or below filter nothing.
struct BatchCostFilter {
  int64_t batch_id = 0;  // only that batch
  int64_t pond_id = 0;   // only that pond's batches
};

// The cost rows of the non-deleted batches, newest first, at most 300.
// `today` is the local date "YYYY-MM-DD" the costs run to. Only the batch
// query can fail; every other failing read counts as 0.
Result<std::vector<BatchCost>> ComputeBatchCosts(db::Querier& q, const BatchCostFilter& filter,
                                                 const std::string& today);

// The older names, kept while the report rows still use them.
using batchCost = BatchCost;
inline Result<std::vector<BatchCost>> computeBatchCosts(db::Querier& q, int64_t batch_id,
                                                        int64_t pond_id, const std::string& today) {
  return ComputeBatchCosts(q, BatchCostFilter{batch_id, pond_id}, today);
}

// Labour per batch id in yuan over every non-deleted batch, from the
// attendance of the non-deleted staff (members who have left included).
// A failing read gives an empty table.
std::map<int64_t, double> LaborByBatch(db::Querier& q, const std::string& today);

// The list answer of the cost page: {list, total, revenue, profit}.
db::Json CostListJson(const std::vector<BatchCost>& rows);

}  // namespace tidemarsh::domain
