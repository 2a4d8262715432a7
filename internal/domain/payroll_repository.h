#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/payroll.h"

namespace tidemarsh::domain {

// A row of a month's attendance joined with the member's current wage.
struct AttendanceDue {
  int64_t staff_id = 0;
  double days = 0;
  double overtime_days = 0;
  double daily_wage = 0;
};

// The SQL of the attendance and payroll tables. It writes what it is given
// and checks no rule: the rules are the services' in payroll.h.
class PayrollRepository {
 public:
  explicit PayrollRepository(db::Querier& q) : q_(q) {}

  // The name of the live member `staff_id`, or nullopt.
  Result<std::optional<std::string>> LiveStaffName(int64_t staff_id);
  // Inserts the attendance, or replaces the figures of the member's month.
  Status UpsertAttendance(const AttendanceInput& in, const std::string& now);
  Result<std::optional<Attendance>> FindAttendance(int64_t staff_id, const std::string& month);
  // The month's attendance of members not deleted, by member.
  Result<std::vector<AttendanceDue>> ListDue(const std::string& month);
  // Inserts the pay row, or replaces the money of the member's month.
  Status UpsertPay(int64_t staff_id, const std::string& month, double days, const PayLine& pay,
                   double deduct, const std::string& now);

  Result<db::Json> ListAttendances(const std::string& month);
  Result<PayrollSheet> ListPayrolls(const std::string& month);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
