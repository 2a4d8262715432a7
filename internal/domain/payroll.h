#pragma once

#include <cstdint>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// One member's pay for a month. Money is rounded to two decimals, halves
// away from zero, at each step: base = wage × days, bonus = wage × overtime
// × 1.5, total = base + bonus − deduct, and never below 0.
struct PayLine {
  double base = 0;
  double bonus = 0;
  double total = 0;
};
PayLine ComputePay(double daily_wage, double days, double overtime_days, double deduct);

// A month's attendance of one member, as the user records it.
struct AttendanceInput {
  int64_t staff_id = 0;  // a live member
  std::string month;     // "YYYY-MM"
  double days = 0;       // 0 to 31, as are the two below
  double overtime_days = 0;
  double leave_days = 0;  // recorded only
  std::string remark;
};

// An attendance row with the member's name.
struct Attendance : AttendanceInput {
  int64_t id = 0;
  std::string created_at;  // of the first saving
  std::string staff_name;
};

// A payroll generation: the month and the one deduction for everybody.
struct PayrollInput {
  std::string month;  // "YYYY-MM"
  double deduct = 0;  // yuan, rounded to the fen
};

// A month's payroll list and the sum of its totals.
struct PayrollSheet {
  db::Json list = db::Json::array();
  double total = 0;
};

// The rules of each input; kInvalidInput with the message.
Status NormalizeAttendance(AttendanceInput& in);
Status NormalizePayroll(PayrollInput& in);

// The services. Each takes the caller's transaction (the caller commits and
// logs); `now` is the time written to created_at.

// Records the attendance of a live member ("员工不存在"); a second saving of
// the same member and month replaces the figures and keeps created_at.
Result<Attendance> SaveAttendance(db::Store::Tx& tx, AttendanceInput in, const std::string& now);
// Computes the pay of every member with attendance that month who is not
// deleted (members who left included), from the current daily wage, and
// writes one payroll row each (replacing the month's figures, keeping
// created_at). Returns the number of rows written; a month without attendance
// writes none. Any failed row fails the whole generation.
Result<int64_t> GeneratePayroll(db::Store::Tx& tx, PayrollInput in, const std::string& now);

// Reads. `q` is a held connection or a transaction; `month` is "YYYY-MM".
// The month's attendance rows by member, each every column, staff_name,
// post and daily_wage of the member (deleted too; null when missing) and
// base = days × daily_wage rounded (0 without a wage).
Result<db::Json> ListAttendances(db::Querier& q, const std::string& month);
// The month's payroll rows that have a member row, by member, each every
// column, staff_name and post; total = the sum of their totals, rounded.
Result<PayrollSheet> ListPayrolls(db::Querier& q, const std::string& month);

}  // namespace tidemarsh::domain
