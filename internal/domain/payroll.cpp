/*
 * Works out monthly pay from attendance and stores both through PayrollRepository. Attendance is
 * saved first, one row per member and month; generation then reads that month's rows, computes the
 * pay and writes a payroll row for each. Input is checked before any SQL runs, and the caller
 * commits, so a failed step can be rolled back whole.
 */
#include "internal/domain/payroll.h"

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/domain/payroll_repository.h"

namespace tidemarsh::domain {

namespace {
constexpr double kMaxDays = 31;
constexpr double kMaxDeduct = 100000000;
}  // namespace

PayLine ComputePay(double daily_wage, double days, double overtime_days, double deduct) {
  PayLine p;
  p.base = Round2(daily_wage * days);
  // 180.5 a day with half a day of overtime gives 135.375, kept as 135.38; the total adds the
  // rounded parts, so it agrees with the figures stored beside it.
  p.bonus = Round2(daily_wage * overtime_days * 1.5);
  p.total = Round2(p.base + p.bonus - deduct);
  if (p.total < 0) p.total = 0;
  if (p.total == 0) p.total = 0;  // no "-0" on the wire
  return p;
}

Status NormalizeAttendance(AttendanceInput& in) {
  if (in.staff_id <= 0 || !IsMonth(in.month)) return Status::InvalidInput("请选择员工与月份");
  // A NaN fails the comparisons and is refused like a number out of range.
  auto in_range = [](double d) { return d >= 0 && d <= kMaxDays; };
  if (!in_range(in.days) || !in_range(in.overtime_days) || !in_range(in.leave_days))
    return Status::InvalidInput("出勤天数需在 0—31 之间");
  return Status::OK();
}

Status NormalizePayroll(PayrollInput& in) {
  if (!IsMonth(in.month)) return Status::InvalidInput("请选择结算月份");
  // Checked before rounding, so -0.001 is refused instead of becoming 0.
  if (in.deduct < 0) return Status::InvalidInput("扣款不能为负数");
  if (in.deduct > kMaxDeduct) return Status::InvalidInput("扣款不能超过 100000000 元");
  in.deduct = Round2(in.deduct);
  return Status::OK();
}

Result<Attendance> SaveAttendance(db::Store::Tx& tx, AttendanceInput in, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeAttendance(in));
  PayrollRepository payroll(tx);
  TM_ASSIGN_OR_RETURN(std::optional<std::string> name, payroll.LiveStaffName(in.staff_id));
  if (!name) return Status::NotFound("员工不存在");
  TM_RETURN_IF_ERROR(payroll.UpsertAttendance(in, now));
  // Read back because a repeated saving keeps the id and created_at of the first, which the input
  // does not carry.
  TM_ASSIGN_OR_RETURN(std::optional<Attendance> saved,
                      payroll.FindAttendance(in.staff_id, in.month));
  if (!saved) return Status::Internal("出勤记录未能保存");
  return std::move(*saved);
}

Result<int64_t> GeneratePayroll(db::Store::Tx& tx, PayrollInput in, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizePayroll(in));
  PayrollRepository payroll(tx);
  TM_ASSIGN_OR_RETURN(std::vector<AttendanceDue> due, payroll.ListDue(in.month));
  for (const AttendanceDue& a : due) {
    const PayLine pay = ComputePay(a.daily_wage, a.days, a.overtime_days, in.deduct);
    // The first failure returns with earlier rows already written; the caller must roll back.
    TM_RETURN_IF_ERROR(payroll.UpsertPay(a.staff_id, in.month, a.days, pay, in.deduct, now));
  }
  return static_cast<int64_t>(due.size());
}

Result<db::Json> ListAttendances(db::Querier& q, const std::string& month) {
  return PayrollRepository(q).ListAttendances(month);
}

Result<PayrollSheet> ListPayrolls(db::Querier& q, const std::string& month) {
  return PayrollRepository(q).ListPayrolls(month);
}

}  // namespace tidemarsh::domain
