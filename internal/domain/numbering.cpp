#include "internal/domain/numbering.h"

#include "internal/base/text.h"

namespace tidemarsh::domain {

Result<std::string> NextNumber(db::Querier& q, std::string_view table, std::string_view column,
                               const std::string& prefix) {
  // The range on the column uses its unique index; the GLOB skips numbers
  // such as "B2025-01x" whose tail does not read as a sequence.
  const std::string col(column);
  const std::string sql = "SELECT " + col + " FROM " + std::string(table) + " WHERE " + col +
                          " >= ? AND " + col + " < ? AND substr(" + col +
                          ", ?) GLOB '[0-9]*' AND NOT substr(" + col + ", ?) GLOB '*[^0-9]*'";
  std::string upper = prefix;
  upper.back() = static_cast<char>(upper.back() + 1);
  const int64_t from = static_cast<int64_t>(prefix.size()) + 1;
  int64_t highest = 0;
  auto st = q.Each(sql, {prefix, upper, from, from}, [&](const db::Stmt& s) {
    const std::string tail = s.Text(0).substr(prefix.size());
    // Absurdly long sequences cannot be continued; they are not counted.
    if (tail.size() <= 15) {
      if (auto v = ParseInt64(tail); v && *v > highest) highest = *v;
    }
    return true;
  });
  if (!st.ok()) return st;
  return prefix + Format("%03lld", static_cast<long long>(highest + 1));
}

Result<std::string> NextBatchNo(db::Store::Tx& tx, const std::string& stock_date) {
  return NextNumber(tx, "batch", "batch_no", "B" + stock_date.substr(0, 4) + "-");
}

std::string StockCodePrefix(std::string_view category) {
  if (category == "饵料") return "SL";
  if (category == "渔药") return "YY";
  if (category == "耗材") return "HC";
  if (category == "其他") return "QT";
  return "";
}

Result<std::string> nextStockCode(db::Querier& q, std::string_view category,
                                  const std::string& today) {
  const std::string prefix =
      StockCodePrefix(category) + "-" + today.substr(2, 2) + "-" + today.substr(5, 2) + "-";
  return NextNumber(q, "stock_item", "code", prefix);
}

}  // namespace tidemarsh::domain
