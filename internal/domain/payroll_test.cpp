// Pay, attendance and the payroll generation on a real database, without HTTP.
#include "internal/domain/payroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "internal/domain/payroll_repository.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

TEST(ComputePay, RoundsEachStepAndNeverGoesNegative) {
  struct Case {
    double wage, days, overtime, deduct;
    double base, bonus, total;
  };
  // The order is wage, days, overtime, deduct, then the expected base, bonus and total. 180.5 ×
  // 0.5 × 1.5 = 135.375 rounds to 135.38, and 150 less 500 stops at 0 rather than going to -350.
  const Case cases[] = {
      {150, 22, 2, 100, 3300, 450, 3650},
      {150, 1, 0, 500, 150, 0, 0},
      {13.33, 21.5, 0, 0, 286.6, 0, 286.6},  // 286.595 rounds half away from zero
      {180.5, 0.5, 0.5, 0, 90.25, 135.38, 225.63},
      {0, 31, 3, 0, 0, 0, 0},
      {150, 0, 0, 0, 0, 0, 0},
      {150, 10, 0, 1500, 1500, 0, 0},
  };
  for (const Case& c : cases) {
    PayLine p = ComputePay(c.wage, c.days, c.overtime, c.deduct);
    EXPECT_DOUBLE_EQ(p.base, c.base) << c.wage << "×" << c.days;
    EXPECT_DOUBLE_EQ(p.bonus, c.bonus) << c.wage << "×" << c.overtime;
    EXPECT_DOUBLE_EQ(p.total, c.total) << c.wage << " " << c.days << " " << c.deduct;
    // -0 compares equal to 0, so the checks above would let it through; signbit tells them apart.
    EXPECT_FALSE(std::signbit(p.total));
  }
}

constexpr const char* kNow = "2031-05-06 07:08:09";

// Runs the services over tables emptied before each test; the helpers commit what they write, so
// rows can be read back through the store.
class PayrollService : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sql : {"DELETE FROM staff", "DELETE FROM attendance", "DELETE FROM payroll"})
      ASSERT_TRUE(t_->Exec(sql).ok());
  }
  // A status of 0 marks a member who left, which is separate from is_deleted.
  int64_t Member(const std::string& name, double wage, int64_t status = 1, int deleted = 0) {
    EXPECT_TRUE(t_->Exec("INSERT INTO staff(staff_no, name, daily_wage, status, is_deleted) "
                         "VALUES ('YG', ?, ?, ?, ?)",
                         {name, wage, status, int64_t{deleted}})
                    .ok());
    // The row just inserted has the highest id, as ids grow with each insert here.
    return *t_->QueryInt("SELECT MAX(id) FROM staff");
  }
  Status Attend(int64_t staff, const std::string& month, double days, double overtime = 0,
                const std::string& now = kNow) {
    auto tx = t_->Begin();
    // Leave is fixed at 0 and the remark at one text. On a refusal the transaction goes out of
    // scope uncommitted.
    auto a = SaveAttendance(*tx, {staff, month, days, overtime, 0, "备注"}, now);
    if (!a.ok()) return a.status();
    return tx->Commit();
  }
  Result<int64_t> Generate(const std::string& month, double deduct, const std::string& now = kNow) {
    auto tx = t_->Begin();
    auto n = GeneratePayroll(*tx, {month, deduct}, now);
    if (!n.ok()) return n.status();
    TM_RETURN_IF_ERROR(tx->Commit());
    return n;
  }
  db::Json Pay(int64_t staff, const std::string& month) {
    auto r = t_->QueryOne(
        "SELECT days, base, bonus, deduct, total, created_at FROM payroll WHERE staff_id = ? AND "
        "month = ?",
        {staff, month});
    // null stands for no readable row, which shows that a member got no pay.
    return r.ok() ? *r : db::Json(nullptr);
  }
  std::string Snapshot() {
    // Both tables in full and in id order, so two dumps differ when a row or column does.
    return t_->Query("SELECT * FROM attendance ORDER BY id")->dump() +
           t_->Query("SELECT * FROM payroll ORDER BY id")->dump();
  }

  testing::TempStore t_;
};

TEST_F(PayrollService, AttendanceIsOneRowPerMemberAndMonth) {
  const int64_t a = Member("王强", 150);
  ASSERT_TRUE(Attend(a, "2031-03", 20, 1).ok());
  auto tx = t_->Begin();
  // The second saving carries a later time, yet created_at must stay kNow and the id must stay the
  // same.
  auto again = SaveAttendance(*tx, {a, "2031-03", 22.5, 2, 1, "改"}, "2031-04-01 00:00:00");
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(again->staff_name, "王强");
  // Read through the same open transaction, so it sees the row before the commit.
  auto row = PayrollRepository(*tx).FindAttendance(a, "2031-03");
  ASSERT_TRUE(row.ok() && row->has_value());
  const Attendance& r = **row;
  EXPECT_EQ(r.id, again->id);
  EXPECT_EQ(r.days, 22.5);
  EXPECT_EQ(r.overtime_days, 2);
  EXPECT_EQ(r.leave_days, 1);
  EXPECT_EQ(r.remark, "改");
  EXPECT_EQ(r.created_at, kNow);  // of the first saving
  ASSERT_TRUE(tx->Commit().ok());
  EXPECT_EQ(*t_->QueryInt("SELECT COUNT(*) FROM attendance"), 1);

  auto conn = t_->Acquire();
  auto list = ListAttendances(conn, "2031-03");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["staff_name"], "王强");
  EXPECT_EQ((*list)[0]["daily_wage"], 150.0);
  // 22.5 days × 150, from the second saving.
  EXPECT_EQ((*list)[0]["base"], 3375.0);
  EXPECT_EQ(ListAttendances(conn, "2031-04")->size(), 0u);
}

TEST_F(PayrollService, GenerationComputesEachMembersPay) {
  const int64_t a = Member("王强", 150), b = Member("李娜", 150), c = Member("张伟", 13.33);
  // `left` has status 0 and is still paid. `gone` starts live because SaveAttendance refuses a
  // deleted member, and is deleted once its attendance is stored.
  const int64_t left = Member("刘洋", 200, 0), gone = Member("陈静", 200);
  ASSERT_TRUE(Attend(a, "2031-03", 22, 2).ok());
  // No days worked: 0 less the deduction of 100 would be negative, so the pay stops at 0.
  ASSERT_TRUE(Attend(b, "2031-03", 0).ok());
  ASSERT_TRUE(Attend(c, "2031-03", 21.5).ok());
  ASSERT_TRUE(Attend(left, "2031-03", 10).ok());
  ASSERT_TRUE(Attend(gone, "2031-03", 10).ok());
  ASSERT_TRUE(t_->Exec("UPDATE staff SET is_deleted = 1 WHERE id = ?", {gone}).ok());
  // The deduction is rounded before use, so 100.004 is stored as 100.
  auto n = Generate("2031-03", 100.004);
  ASSERT_TRUE(n.ok()) << n.message();
  // Five attendance rows less the deleted member's.
  EXPECT_EQ(*n, 4);
  // Base 150 × 22 = 3300, bonus 150 × 2 × 1.5 = 450, total 3300 + 450 − 100 = 3650.
  EXPECT_EQ(Pay(a, "2031-03"), db::Json({{"days", 22.0},
                                         {"base", 3300.0},
                                         {"bonus", 450.0},
                                         {"deduct", 100.0},
                                         {"total", 3650.0},
                                         {"created_at", kNow}}));
  EXPECT_EQ(Pay(b, "2031-03")["total"], 0.0);        // never below 0
  EXPECT_EQ(Pay(c, "2031-03")["base"], 286.6);       // 286.595 half away from zero
  EXPECT_EQ(Pay(left, "2031-03")["total"], 1900.0);  // a member who left is paid
  EXPECT_TRUE(Pay(gone, "2031-03").is_null());       // a deleted one is not

  // Regenerating replaces the figures and keeps created_at; another month is untouched.
  ASSERT_TRUE(t_->Exec("UPDATE staff SET daily_wage = 200 WHERE id = ?", {a}).ok());
  // Without a deduction and at 200 a day, the first member now gets 4400 base and 600 bonus, the
  // 5000 in the sum further down.
  ASSERT_TRUE(Generate("2031-03", 0, "2031-04-02 00:00:00").ok());
  EXPECT_EQ(Pay(a, "2031-03")["base"], 4400.0);
  EXPECT_EQ(Pay(a, "2031-03")["created_at"], kNow);
  // A month without attendance is no error: it writes nothing and reports 0 rows.
  EXPECT_EQ(*Generate("2031-04", 0), 0);
  EXPECT_EQ(*t_->QueryInt("SELECT COUNT(*) FROM payroll"), 4);

  auto conn = t_->Acquire();
  auto sheet = ListPayrolls(conn, "2031-03");
  ASSERT_TRUE(sheet.ok());
  ASSERT_EQ(sheet->list.size(), 4u);
  // Rows come by staff id, so the member inserted first leads.
  EXPECT_EQ(sheet->list[0]["staff_name"], "王强");
  EXPECT_EQ(sheet->total, 7286.6);  // 5000 + 0 + 286.6 + 2000
}

TEST_F(PayrollService, RefusalsCarryTheirKindAndChangeNothing) {
  const int64_t a = Member("王强", 150);
  const int64_t gone = Member("陈静", 150, 1, 1);
  // A committed row for the same month, so a refused saving that still wrote would alter the
  // snapshot.
  ASSERT_TRUE(Attend(a, "2031-03", 20).ok());
  const std::string before = Snapshot();
  struct Case {
    const char* what;
    // Takes the transaction as a parameter so that the loop can give every case a fresh one.
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"short month",
       [&](auto& tx) {
         // The month needs two digits, so 2031-3 is refused.
         return SaveAttendance(tx, {a, "2031-3", 1, 0, 0, ""}, kNow).status();
       },
       ErrorKind::kInvalidInput, "请选择员工与月份"},
      {"no member",
       [&](auto& tx) {
         return SaveAttendance(tx, {0, "2031-03", 1, 0, 0, ""}, kNow).status();
       },
       ErrorKind::kInvalidInput, "请选择员工与月份"},
      {"too many days",
       [&](auto& tx) {
         // Half a day over the limit of 31.
         return SaveAttendance(tx, {a, "2031-03", 31.5, 0, 0, ""}, kNow).status();
       },
       ErrorKind::kInvalidInput, "出勤天数需在 0—31 之间"},
      {"negative leave",
       [&](auto& tx) {
         return SaveAttendance(tx, {a, "2031-03", 1, 0, -1, ""}, kNow).status();
       },
       ErrorKind::kInvalidInput, "出勤天数需在 0—31 之间"},
      {"deleted member",
       [&](auto& tx) {
         // Passes the input rules and fails at the staff lookup, hence kNotFound.
         return SaveAttendance(tx, {gone, "2031-03", 1, 0, 0, ""}, kNow).status();
       },
       ErrorKind::kNotFound, "员工不存在"},
      {"payroll month",
       [&](auto& tx) {
         // Right shape, but there is no month 00.
         return GeneratePayroll(tx, {"2031-00", 0}, kNow).status();
       },
       ErrorKind::kInvalidInput, "请选择结算月份"},
      {"negative deduction",
       [&](auto& tx) {
         return GeneratePayroll(tx, {"2031-03", -1}, kNow).status();
       },
       ErrorKind::kInvalidInput, "扣款不能为负数"},
      {"absurd deduction",
       [&](auto& tx) {
         // Finite and positive, so it is the upper limit that catches it.
         return GeneratePayroll(tx, {"2031-03", 1e308}, kNow).status();
       },
       ErrorKind::kInvalidInput, "扣款不能超过 100000000 元"},
  };
  for (const auto& c : cases) {
    // Not committed: each transaction ends with its pass of the loop.
    auto tx = t_->Begin();
    ASSERT_TRUE(tx.ok());
    Status st = c.run(*tx);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(Snapshot(), before);

  // One failing row fails the generation, and the caller's rollback takes the
  // rows already written with it.
  const int64_t b = Member("李娜", 150);
  // Committed before the snapshot, so the comparison at the end turns on payroll rows alone.
  ASSERT_TRUE(Attend(b, "2031-03", 20).ok());
  const std::string with_b = Snapshot();
  // Refuses just the second member's row. Members are paid in id order, so the first member's row
  // is already written when this insert aborts.
  ASSERT_TRUE(t_->Exec("CREATE TRIGGER refuse_pay BEFORE INSERT ON payroll WHEN NEW.staff_id = " +
                       std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'payroll locked'); END")
                  .ok());
  auto failed = Generate("2031-03", 0);
  // The database failure surfaces as kInternal with the trigger's own text as its message.
  EXPECT_EQ(failed.kind(), ErrorKind::kInternal);
  EXPECT_EQ(failed.message(), "payroll locked");
  // The first member's payroll row is gone as well, dropped with the transaction that Generate
  // left uncommitted.
  EXPECT_EQ(Snapshot(), with_b);
}

}  // namespace
}  // namespace tidemarsh::domain
