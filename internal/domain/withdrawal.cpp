#include "internal/domain/withdrawal.h"

#include "internal/base/dates.h"

namespace tidemarsh::domain {

std::string addDays(std::string_view date, long long n) {
  auto d = AddDays(date, n);
  return d ? *d : std::string(date);
}

long long daysBetween(std::string_view from, std::string_view to) {
  auto n = DaysBetween(from, to);
  if (!n || *n < 0) return 0;
  return *n;
}

int64_t normalTreatmentDays(int64_t days) { return days < 1 ? 1 : days; }
int64_t normalWithdrawDays(int64_t withdraw_days) { return withdraw_days < 0 ? 0 : withdraw_days; }

std::string withdrawUntil(std::string_view start_date, int64_t days, int64_t withdraw_days) {
  const std::string last = addDays(start_date, normalTreatmentDays(days) - 1);
  return addDays(last, normalWithdrawDays(withdraw_days));
}

long long withdrawRemaining(std::string_view until, std::string_view today) {
  return daysBetween(today, until);
}

}  // namespace tidemarsh::domain
