#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// The cost ledger (table cost_alloc): dated cost rows of the batches. The
// dashboard sums it by month and item; batch costing counts the rows of the
// items it does not take from their own records. Every row is written through
// the three services below, whichever record causes it (a stocking, a
// feeding, a medication, a row entered by hand), so the rules of a row live
// in one place.

// The items the system books itself.
inline constexpr const char* kCostSeed = "苗种";
inline constexpr const char* kCostFeed = "饲料";
inline constexpr const char* kCostDrug = "渔药";

// A row as its cause books it.
struct CostEntry {
  int64_t batch_id = 0;  // 0: no batch (stored as NULL)
  std::string item;
  double amount = 0;
  std::string period;  // the month it counts in, "YYYY-MM"
  std::string source;
  std::string remark;
};

// A stored row.
struct CostRow : CostEntry {
  int64_t id = 0;
  std::string created_at;
};

// Where a booked row goes when its cause is edited.
struct CostMove {
  int64_t batch_id = 0;
  double amount = 0;
  std::string period;
};

// kInvalidInput for an entry without an item or with an amount that is not
// a finite measure.
Status CheckCostEntry(const CostEntry& e);

// Books one row and returns it; `now` is its created_at.
Result<CostRow> AddCost(db::Store::Tx& tx, CostEntry e, const std::string& now);
// Moves the row `id` to another batch, amount and month: kNotFound
// "成本记录不存在" when there is no such row.
Status MoveCost(db::Store::Tx& tx, int64_t id, const CostMove& to);
// Removes the row `id`; a row that is already gone is not an error.
Status RemoveCost(db::Store::Tx& tx, int64_t id);

// Reads. `q` is a held connection or a transaction.
Result<std::optional<CostRow>> FindCost(db::Querier& q, int64_t id);
// The rows of `batch_id` with exactly this item and source, by id.
Result<std::vector<CostRow>> FindCostsOf(db::Querier& q, int64_t batch_id, std::string_view item,
                                         std::string_view source);

}  // namespace tidemarsh::domain
