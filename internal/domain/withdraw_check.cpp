#include "internal/domain/withdraw_check.h"

#include <algorithm>

#include "internal/base/dates.h"
#include "internal/base/text.h"

namespace tidemarsh::domain {

Result<std::string> latestWithdrawUntil(db::Querier& q, int64_t pond_id, int64_t batch_id) {
  // MAX over text: a malformed stored end date sorts after digits and so
  // blocks rather than frees the pond.
  Result<db::Json> row =
      batch_id > 0
          ? q.QueryOne("SELECT MAX(withdraw_until) AS until FROM medication WHERE pond_id = ? AND "
                       "(batch_id = ? OR batch_id IS NULL)",
                       {pond_id, batch_id})
          : q.QueryOne("SELECT MAX(withdraw_until) AS until FROM medication WHERE pond_id = ?",
                       {pond_id});
  if (!row.ok()) return row.status();
  const db::Json& v = (*row)["until"];
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string WithdrawMessage(const std::string& until, const std::string& harvest_date) {
  long long remaining = DaysBetween(harvest_date, until).value_or(0);
  remaining = std::max(0LL, remaining);
  return Format("该塘口处于休药期，最晚 %s 后方可出鱼销售（剩余 %lld 天）", until.c_str(),
                remaining);
}

WithdrawCheck checkWithdraw(db::Querier& q, int64_t pond_id, int64_t batch_id,
                            const std::string& harvest_date) {
  WithdrawCheck out;
  auto until = latestWithdrawUntil(q, pond_id, batch_id);
  if (!until.ok()) {
    out.status = until.status();
    return out;
  }
  out.until = *until;
  if (out.until.empty() || harvest_date >= out.until) return out;
  out.status = Status::Error(WithdrawMessage(out.until, harvest_date));
  return out;
}

}  // namespace tidemarsh::domain
