#include "internal/domain/auto_number.h"

#include <climits>

#include "internal/base/text.h"

namespace tidemarsh::domain {

std::optional<long long> AutoNumberOf(std::string_view prefix, std::string_view text) {
  if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view digits = text.substr(prefix.size());
  for (char ch : digits)
    if (ch < '0' || ch > '9') return std::nullopt;
  auto n = ParseInt64(digits);
  if (!n) return std::nullopt;
  if (Format("%03lld", static_cast<long long>(*n)) != digits) return std::nullopt;
  return *n;
}

Result<std::string> NextAutoNumber(std::string_view prefix, const std::vector<std::string>& used) {
  long long top = 0;
  for (const std::string& u : used) {
    auto n = AutoNumberOf(prefix, u);
    if (n && *n > top) top = *n;
  }
  if (top == LLONG_MAX) return Status::Error("自动编号已用尽，请手工填写编号");
  return std::string(prefix) + Format("%03lld", top + 1);
}

Result<std::string> AllocateAutoNumber(db::Querier& q, std::string_view table,
                                       std::string_view column, std::string_view prefix) {
  std::vector<std::string> used;
  // substr() instead of LIKE: LIKE ignores ASCII case and treats "_" as a wildcard.
  const std::string sql = "SELECT " + std::string(column) + " FROM " + std::string(table) +
                          " WHERE substr(" + std::string(column) + ", 1, ?) = ?";
  Status st = q.Each(sql, {static_cast<int64_t>(prefix.size()), std::string(prefix)},
                     [&](const db::Stmt& s) {
                       used.push_back(s.Text(0));
                       return true;
                     });
  if (!st.ok()) return st;
  return NextAutoNumber(prefix, used);
}

}  // namespace tidemarsh::domain
