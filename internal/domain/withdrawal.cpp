#include "internal/domain/withdrawal.h"

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/disease_repository.h"

namespace tidemarsh::domain {

namespace {
// Days after a date; a text that is not a date passes through unchanged.
std::string ShiftDate(std::string_view date, long long n) {
  return AddDays(date, n).value_or(std::string(date));
}
}  // namespace

int64_t NormalTreatmentDays(int64_t days) { return days < 1 ? 1 : days; }
int64_t NormalWithdrawDays(int64_t withdraw_days) { return withdraw_days < 0 ? 0 : withdraw_days; }

std::string WithdrawUntil(std::string_view start_date, int64_t days, int64_t withdraw_days) {
  const std::string last = ShiftDate(start_date, NormalTreatmentDays(days) - 1);
  return ShiftDate(last, NormalWithdrawDays(withdraw_days));
}

long long WithdrawRemaining(std::string_view until, std::string_view today) {
  const auto n = DaysBetween(today, until);
  return n && *n > 0 ? *n : 0;
}

Result<std::string> LatestWithdrawUntil(db::Querier& q, int64_t pond_id, int64_t batch_id) {
  return MedicationRepository(q).LatestWithdrawUntil(pond_id, batch_id);
}

std::string WithdrawMessage(const std::string& until, const std::string& today) {
  const long long left = WithdrawRemaining(until, today);
  if (left == 0) return Format("该塘口处于休药期，%s 起方可出鱼销售", until.c_str());
  return Format("该塘口处于休药期，%s 起方可出鱼销售（剩余 %lld 天）", until.c_str(), left);
}

Status CheckWithdrawal(db::Querier& q, int64_t pond_id, int64_t batch_id,
                       const std::string& harvest_date, const std::string& today) {
  TM_ASSIGN_OR_RETURN(std::string until, LatestWithdrawUntil(q, pond_id, batch_id));
  if (until.empty() || harvest_date >= until) return Status::OK();
  return Status::WithdrawalRefused(WithdrawMessage(until, today));
}

}  // namespace tidemarsh::domain
