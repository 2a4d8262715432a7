#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// Every number the server hands out (batches, stock codes, disease cases,
// harvest orders, devices, staff) comes from here.
//
// The next number for `prefix` in the text column `column` of `table`: the
// prefix followed by one more than the highest sequence already used after it
// (deleted rows included), written with at least three digits. Numbers that
// carry anything but digits after the prefix are not counted.
//
// REQUIRES: `prefix` is non-empty ASCII; `table` and `column` are fixed names
// chosen by the caller; the caller holds a write transaction, so the number it
// inserts cannot be taken by a concurrent request between this query and the
// insert.
Result<std::string> NextNumber(db::Querier& q, std::string_view table, std::string_view column,
                               const std::string& prefix);

// "B" + the stocking year + "-" + sequence, e.g. B2025-003. `stock_date` is a
// valid "YYYY-MM-DD" date. Taken inside the transaction that inserts the
// batch, so two creations can never take the same number.
Result<std::string> NextBatchNo(db::Store::Tx& tx, const std::string& stock_date);

// The category's prefix ("饵料" SL, "渔药" YY, "耗材" HC, "其他" QT); "" for
// any other text.
std::string StockCodePrefix(std::string_view category);

// The category prefix, the two-digit year and month of `today` and a sequence:
// SL-25-03-007. `today` is "YYYY-MM-DD".
Result<std::string> nextStockCode(db::Querier& q, std::string_view category,
                                  const std::string& today);

}  // namespace tidemarsh::domain
