/*
 * Reads and writes attendance and payroll rows through whatever connection or transaction the
 * caller passed in. The upserts rely on a unique key over member and month, which ON CONFLICT
 * names. Staff data is joined in at read time, so lists show the member's current name, while
 * payroll rows keep the pay computed when they were written. Result columns are read by position,
 * so a changed SELECT list needs its indexes changed too.
 */
#include "internal/domain/payroll_repository.h"

#include "internal/base/decimal.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

Result<std::optional<std::string>> PayrollRepository::LiveStaffName(int64_t staff_id) {
  return db::QueryFirst(q_, "SELECT name FROM staff WHERE id = ? AND is_deleted = 0", {staff_id},
                        [](const db::Stmt& s) { return s.Text(0); });
}

// created_at is left out of the update list, so a second saving keeps the first time and the row's
// id.
Status PayrollRepository::UpsertAttendance(const AttendanceInput& in, const std::string& now) {
  return q_
      .Exec(
          "INSERT INTO attendance(staff_id, month, days, overtime_days, leave_days, remark, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(staff_id, month) DO UPDATE SET "
          "days = excluded.days, overtime_days = excluded.overtime_days, "
          "leave_days = excluded.leave_days, remark = excluded.remark",
          {in.staff_id, in.month, in.days, in.overtime_days, in.leave_days, in.remark, now})
      .status();
}

// The left join with COALESCE still returns the attendance when the staff row is missing, with an
// empty name.
Result<std::optional<Attendance>> PayrollRepository::FindAttendance(int64_t staff_id,
                                                                    const std::string& month) {
  return db::QueryFirst(
      q_,
      "SELECT a.id, a.staff_id, a.month, a.days, a.overtime_days, a.leave_days, a.remark, "
      "a.created_at, COALESCE(s.name, '') FROM attendance a LEFT JOIN staff s ON "
      "s.id = a.staff_id WHERE a.staff_id = ? AND a.month = ?",
      {staff_id, month}, [](const db::Stmt& s) {
        Attendance a;
        a.id = s.Int(0);
        a.staff_id = s.Int(1);
        a.month = s.Text(2);
        a.days = s.Float(3);
        a.overtime_days = s.Float(4);
        a.leave_days = s.Float(5);
        a.remark = s.Text(6);
        a.created_at = s.Text(7);
        a.staff_name = s.Text(8);
        return a;
      });
}

// The inner join drops attendance without a staff row, and the filter drops deleted members;
// staff.status is not looked at, so members who left are still due.
Result<std::vector<AttendanceDue>> PayrollRepository::ListDue(const std::string& month) {
  return db::QueryAll(q_,
                      "SELECT a.staff_id, a.days, a.overtime_days, s.daily_wage FROM attendance a "
                      "JOIN staff s ON s.id = a.staff_id WHERE a.month = ? AND s.is_deleted = 0 "
                      "ORDER BY a.staff_id",
                      {month}, [](const db::Stmt& s) {
                        // Values follow the field order of AttendanceDue; swapping two of the
                        // doubles would compile unnoticed.
                        return AttendanceDue{s.Int(0), s.Float(1), s.Float(2), s.Float(3)};
                      });
}

// Regenerating a month overwrites days and money in place, while id and created_at stay from the
// first run.
Status PayrollRepository::UpsertPay(int64_t staff_id, const std::string& month, double days,
                                    const PayLine& pay, double deduct, const std::string& now) {
  return q_
      .Exec(
          "INSERT INTO payroll(staff_id, month, days, base, bonus, deduct, total, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(staff_id, month) DO UPDATE SET "
          "days = excluded.days, base = excluded.base, bonus = excluded.bonus, "
          "deduct = excluded.deduct, total = excluded.total",
          {staff_id, month, days, pay.base, pay.bonus, deduct, pay.total, now})
      .status();
}

Result<db::Json> PayrollRepository::ListAttendances(const std::string& month) {
  db::Json rows = db::Json::array();
  // Every column goes out as stored; days (3) and daily_wage (10) are read as
  // numbers for the base.
  TM_RETURN_IF_ERROR(
      q_.Each("SELECT a.id, a.staff_id, a.month, a.days, a.overtime_days, a.leave_days, a.remark, "
              "a.created_at, s.name AS staff_name, s.post, s.daily_wage FROM attendance a "
              "LEFT JOIN staff s ON s.id = a.staff_id WHERE a.month = ? ORDER BY a.staff_id",
              {month}, [&](const db::Stmt& s) {
                db::Json row = db::RowJson(s);
                // Without a staff row the wage is NULL and counts as 0, so base is 0. For 22.5
                // days at 150 it is 3375.
                row["base"] = Round2(s.Float(3) * s.Float(10));
                rows.push_back(std::move(row));
                return true;
              }));
  return rows;
}

// The inner join skips payroll rows without a staff row in the list and the sum alike; deleted
// members stay in both.
Result<PayrollSheet> PayrollRepository::ListPayrolls(const std::string& month) {
  PayrollSheet out;
  double sum = 0;
  TM_RETURN_IF_ERROR(
      q_.Each("SELECT p.id, p.staff_id, p.month, p.days, p.base, p.bonus, p.deduct, p.total, "
              "p.created_at, s.name AS staff_name, s.post FROM payroll p JOIN staff s ON "
              "s.id = p.staff_id WHERE p.month = ? ORDER BY p.staff_id",
              {month}, [&](const db::Stmt& s) {
                out.list.push_back(db::RowJson(s));
                sum += s.Float(7);  // p.total
                return true;
              }));
  // Rounded once at the end, to drop the binary tail that adding many doubles can leave.
  out.total = Round2(sum);
  return out;
}

}  // namespace tidemarsh::domain
