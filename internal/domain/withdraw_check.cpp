#include "internal/domain/withdraw_check.h"

#include "internal/base/text.h"
#include "internal/domain/withdrawal.h"

namespace tidemarsh::domain {

Result<std::string> latestWithdrawUntil(db::Querier& q, int64_t pond_id, int64_t batch_id) {
  // MAX over text orders "YYYY-MM-DD" dates by day; medications are recorded
  // only with real dates. Older rows with other text still count: whatever
  // sorts last is the end the sale is measured against.
  Result<db::Json> row =
      batch_id > 0
          ? q.QueryOne(
                "SELECT MAX(withdraw_until) AS until FROM medication WHERE pond_id = ? AND "
                "(batch_id = ? OR batch_id IS NULL)",
                {pond_id, batch_id})
          : q.QueryOne("SELECT MAX(withdraw_until) AS until FROM medication WHERE pond_id = ?",
                       {pond_id});
  if (!row.ok()) return row.status();
  const db::Json& v = (*row)["until"];
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string WithdrawMessage(const std::string& until, const std::string& harvest_date) {
  const long long remaining = daysBetween(harvest_date, until);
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
