// Monthly attendance and the payroll computed from it.
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/labor.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "用工管理";
constexpr double kMaxDays = 31;
constexpr double kMaxDeduct = 100000000;

// The `month` query parameter: the current month when absent or empty;
// nullopt when it is not a real "YYYY-MM".
std::optional<std::string> QueryMonth(const Ctx& c) {
  std::string m = Trim(c.Query("month"));
  if (m.empty()) return CurrentMonth();
  if (!IsMonth(m)) return std::nullopt;
  return m;
}

constexpr const char* kBadMonthQuery = "月份格式应为 YYYY-MM";

void listAttendances(Ctx& c) {
  if (!requireMenu(c, "labor")) return;
  auto month = QueryMonth(c);
  if (!month) return failInput(c, kBadMonthQuery);
  auto rows = c.store().Query(
      "SELECT a.*, s.name AS staff_name, s.post, s.daily_wage FROM attendance a "
      "LEFT JOIN staff s ON s.id = a.staff_id WHERE a.month = ? ORDER BY a.staff_id",
      {*month});
  if (!rows.ok()) return failErr(c, rows.status());
  for (Json& row : *rows) row["base"] = Round2(toFloat(row["days"]) * toFloat(row["daily_wage"]));
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["month"] = *month;
  reply(c, std::move(data));
}

void saveAttendance(Ctx& c) {
  if (!requireMenu(c, "labor") || !requireAction(c, "labor:attendance")) return;
  auto b = readBody(c);
  int64_t staff_id = 0;
  std::string month, remark;
  double days = 0, overtime = 0, leave = 0;
  if (b) {
    staff_id = b->Int("staff_id");
    month = b->Text("month");
    days = b->Float("days");
    overtime = b->Float("overtime_days");
    leave = b->Float("leave_days");
    remark = b->Text("remark");
  }
  if (!b || !b->ok() || staff_id <= 0 || !IsMonth(month)) return failInput(c, "请选择员工与月份");
  auto in_range = [](double d) { return d >= 0 && d <= kMaxDays; };
  if (!in_range(days) || !in_range(overtime) || !in_range(leave))
    return failInput(c, "出勤天数需在 0—31 之间");

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto name = tx->Query("SELECT name FROM staff WHERE id = ? AND is_deleted = 0", {staff_id});
  if (!name.ok()) return failErr(c, name.status());
  if (name->empty()) return failInput(c, "员工不存在");
  const std::string staff_name = toText((*name)[0]["name"]);
  auto up = tx->Exec(
      "INSERT INTO attendance(staff_id, month, days, overtime_days, leave_days, remark, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(staff_id, month) DO UPDATE SET "
      "days = excluded.days, overtime_days = excluded.overtime_days, "
      "leave_days = excluded.leave_days, remark = excluded.remark",
      {staff_id, month, days, overtime, leave, remark, Now()});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "登记", "员工：" + staff_name, Format("%s 出勤 %.1f 天", month.c_str(), days));
  replyOK(c);
}

void listPayrolls(Ctx& c) {
  if (!requireMenu(c, "labor")) return;
  auto month = QueryMonth(c);
  if (!month) return failInput(c, kBadMonthQuery);
  auto rows = c.store().Query(
      "SELECT p.*, s.name AS staff_name, s.post FROM payroll p JOIN staff s ON s.id = p.staff_id "
      "WHERE p.month = ? ORDER BY p.staff_id",
      {*month});
  if (!rows.ok()) return failErr(c, rows.status());
  double sum = 0;
  for (const Json& row : *rows) sum += toFloat(row["total"]);
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["month"] = *month;
  data["total"] = Round2(sum);
  reply(c, std::move(data));
}

void generatePayroll(Ctx& c) {
  if (!requireMenu(c, "labor") || !requireAction(c, "labor:payroll")) return;
  auto b = readBody(c);
  std::string month;
  double deduct = 0;
  if (b) {
    month = b->Text("month");
    (void)b->Float("bonus");  // accepted for the page's sake, never used
    deduct = b->Float("deduct");
  }
  if (!b || !b->ok() || !IsMonth(month)) return failInput(c, "请选择结算月份");
  if (deduct < 0) return failInput(c, "扣款不能为负数");
  if (deduct > kMaxDeduct) return failInput(c, "扣款不能超过 100000000 元");
  deduct = Round2(deduct);

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto rows = tx->Query(
      "SELECT a.staff_id, a.days, a.overtime_days, s.daily_wage, s.name FROM attendance a "
      "JOIN staff s ON s.id = a.staff_id WHERE a.month = ? AND s.is_deleted = 0 "
      "ORDER BY a.staff_id",
      {month});
  if (!rows.ok()) return failErr(c, rows.status());
  const std::string now = Now();
  int64_t count = 0;
  for (const Json& row : *rows) {
    const double days = toFloat(row["days"]);
    domain::PayLine pay =
        domain::ComputePay(toFloat(row["daily_wage"]), days, toFloat(row["overtime_days"]), deduct);
    auto up = tx->Exec(
        "INSERT INTO payroll(staff_id, month, days, base, bonus, deduct, total, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(staff_id, month) DO UPDATE SET "
        "days = excluded.days, base = excluded.base, bonus = excluded.bonus, "
        "deduct = excluded.deduct, total = excluded.total",
        {toInt(row["staff_id"]), month, days, pay.base, pay.bonus, deduct, pay.total, now});
    if (!up.ok()) return failErr(c, up.status());
    ++count;
  }
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "核算", "月份：" + month,
         Format("生成 %lld 人工资明细", static_cast<long long>(count)));
  reply(c, Json{{"count", count}});
}

}  // namespace

void RegisterPayrollRoutes(Router& r) {
  r.Get("/attendances", listAttendances);
  r.Post("/attendances", saveAttendance);
  r.Get("/payrolls", listPayrolls);
  r.Post("/payrolls/generate", generatePayroll);
}

}  // namespace tidemarsh::server
