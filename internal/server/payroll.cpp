// Monthly attendance and the payroll computed from it: HTTP only; the rules
// and the SQL are domain/payroll.h's.
#include "internal/domain/payroll.h"

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "用工管理";

// The `month` query parameter: the current month when absent or empty.
Result<std::string> QueryMonth(const Ctx& c) {
  std::string m = Trim(c.Query("month"));
  if (m.empty()) return CurrentMonth();
  if (!IsMonth(m)) return Status::InvalidInput("月份格式应为 YYYY-MM");
  return m;
}

Result<domain::AttendanceInput> ReadAttendanceInput(const Ctx& c) {
  // An unreadable body is refused as one that names no member or month.
  constexpr const char* kUnreadable = "请选择员工与月份";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::AttendanceInput in;
  in.staff_id = b->Int("staff_id");
  in.month = b->Text("month");
  in.days = b->Float("days");
  in.overtime_days = b->Float("overtime_days");
  in.leave_days = b->Float("leave_days");
  in.remark = b->Text("remark");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<domain::PayrollInput> ReadPayrollInput(const Ctx& c) {
  constexpr const char* kUnreadable = "请选择结算月份";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::PayrollInput in;
  in.month = b->Text("month");
  b->Float("bonus");  // accepted for the page's sake, never used; read only to be checked
  in.deduct = b->Float("deduct");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<Json> ListAttendances(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "labor"));
  TM_ASSIGN_OR_RETURN(std::string month, QueryMonth(c));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::ListAttendances(conn, month));
  Json data = Json::object();
  data["list"] = std::move(list);
  data["month"] = month;
  return data;
}

Result<Json> SaveAttendance(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "labor"));
  TM_RETURN_IF_ERROR(CheckAction(c, "labor:attendance"));
  TM_ASSIGN_OR_RETURN(domain::AttendanceInput in, ReadAttendanceInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Attendance a, domain::SaveAttendance(tx, std::move(in), Now()));
  return CommitAndLog(c, tx,
                      {kModule, "登记", "员工：" + a.staff_name,
                       Format("%s 出勤 %.1f 天", a.month.c_str(), a.days)});
}

Result<Json> ListPayrolls(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "labor"));
  TM_ASSIGN_OR_RETURN(std::string month, QueryMonth(c));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(domain::PayrollSheet sheet, domain::ListPayrolls(conn, month));
  Json data = Json::object();
  data["list"] = std::move(sheet.list);
  data["month"] = month;
  data["total"] = sheet.total;
  return data;
}

Result<Json> GeneratePayroll(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "labor"));
  TM_RETURN_IF_ERROR(CheckAction(c, "labor:payroll"));
  TM_ASSIGN_OR_RETURN(domain::PayrollInput in, ReadPayrollInput(c));
  const std::string month = in.month;
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(int64_t count, domain::GeneratePayroll(tx, std::move(in), Now()));
  return CommitAndLog(c, tx,
                      {kModule, "核算", "月份：" + month,
                       Format("生成 %lld 人工资明细", static_cast<long long>(count))},
                      Json{{"count", count}});
}

}  // namespace

void RegisterPayrollRoutes(Router& r) {
  r.Get("/attendances", ListAttendances);
  r.Post("/attendances", SaveAttendance);
  r.Get("/payrolls", ListPayrolls);
  r.Post("/payrolls/generate", GeneratePayroll);
}

}  // namespace tidemarsh::server
