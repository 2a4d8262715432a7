/*
 * Runs the attendance and payroll endpoints end to end on a test server, then reads results back
 * both through the API and straight from the store. A test adds staff, books attendance and
 * generates pay for a month, in that order, because pay is computed from the attendance and the
 * wage already stored. The fixture helpers post the requests and share one login token, while a
 * text snapshot of the tables shows that refused or failed writes left nothing behind. Expected
 * sums are worked out by hand and compared exactly.
 */
#include <gtest/gtest.h>

#include "internal/base/dates.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

class PayrollApi : public ::testing::Test {
 protected:
  // An ASSERT that fails here ends SetUp, and gtest then skips the test body, so no test runs on
  // leftover rows.
  void SetUp() override {
    token_ = ts_.Login();
    // Start from an empty labour file; the demonstration rows would only blur the sums.
    for (const char* t : {"DELETE FROM staff", "DELETE FROM attendance", "DELETE FROM payroll"})
      ASSERT_TRUE(ts_.store().Exec(t).ok());
  }

  // The new member's id is read back as the highest in the table, which holds because a test adds
  // its staff one after another. The check is an EXPECT since gtest's ASSERT macros cannot be used
  // in a function that returns a value.
  int64_t Staff(const std::string& name, double wage) {
    Answer a = ts_.Post("/staffs", Json({{"name", name}, {"daily_wage", wage}}).dump(), token_);
    EXPECT_EQ(a.status, 200) << a.raw;
    return *ts_.store().QueryInt("SELECT MAX(id) FROM staff");
  }
  // Hands back the raw answer so that each test decides which status it wants. A second call for
  // the same member and month replaces the first row instead of adding one.
  Answer Attend(int64_t staff, const std::string& month, double days, double overtime = 0,
                double leave = 0) {
    Json body = {{"staff_id", staff},         {"month", month},      {"days", days},
                 {"overtime_days", overtime}, {"leave_days", leave}, {"remark", ""}};
    return ts_.Post("/attendances", body.dump(), token_);
  }
  // The bonus in the request is fixed at 0, so a bonus found in a payroll row comes from overtime
  // alone. The deduction is taken in full from each member, not shared out.
  Answer Generate(const std::string& month, double deduct) {
    Json body = {{"month", month}, {"bonus", 0}, {"deduct", deduct}};
    return ts_.Post("/payrolls/generate", body.dump(), token_);
  }
  // Reads the row from the store, not from the API, and turns a failed lookup into a JSON null,
  // which is how a test sees that a member got no pay row.
  Json Pay(int64_t staff, const std::string& month) {
    auto r = ts_.store().QueryOne(
        "SELECT days, base, bonus, deduct, total, created_at FROM payroll WHERE staff_id = ? AND "
        "month = ?",
        {staff, month});
    return r.ok() ? *r : Json(nullptr);
  }
  // Whole rows are dumped in id order, so a changed figure or timestamp shows as well as an added
  // row. The log is only counted, which is enough to catch an entry written for a refused request.
  // Staff rows are not covered.
  std::string Snapshot() {
    return ts_.store().Query("SELECT * FROM attendance ORDER BY id")->dump() +
           ts_.store().Query("SELECT * FROM payroll ORDER BY id")->dump() +
           std::to_string(*ts_.store().QueryInt("SELECT COUNT(*) FROM sys_log"));
  }

  // gtest builds a new fixture object for each test, so each one has its own server.
  TestServer ts_;
  std::string token_;
};

// Five members cover the cases: overtime, pay smaller than the deduction, a fractional wage, one
// who left and one who was deleted.
TEST_F(PayrollApi, GenerationComputesEachMembersPay) {
  const int64_t a = Staff("王强", 150), b = Staff("李娜", 150), c = Staff("张伟", 13.33);
  const int64_t left = Staff("刘洋", 200), gone = Staff("陈静", 200);
  ASSERT_EQ(Attend(a, "2026-03", 22, 2).status, 200);
  ASSERT_EQ(Attend(b, "2026-03", 1).status, 200);
  ASSERT_EQ(Attend(c, "2026-03", 21.5).status, 200);
  ASSERT_EQ(Attend(left, "2026-03", 10).status, 200);
  ASSERT_EQ(Attend(gone, "2026-03", 10).status, 200);
  // The status changes only after the attendance is booked, so the month's work is there when pay
  // is generated.
  ASSERT_EQ(ts_.Put("/staffs/" + std::to_string(left),
                    R"({"name":"刘洋","daily_wage":200,"status":0})", token_)
                .status,
            200);
  ASSERT_EQ(ts_.Delete("/staffs/" + std::to_string(gone), token_).status, 200);

  Answer g = Generate("2026-03", 500);
  ASSERT_EQ(g.status, 200) << g.raw;
  // Five members have attendance, but the deleted one is passed over, which leaves 4.
  EXPECT_EQ(g.data()["count"], 4);
  // Order of the figures: base, bonus, deduct, total.
  auto money = [&](int64_t id) {
    Json p = Pay(id, "2026-03");
    return std::vector<double>{p["base"], p["bonus"], p["deduct"], p["total"]};
  };
  // 22 days at 150 give 3300; 2 overtime days at one and a half times the wage give 2 * 150 * 1.5
  // = 450; 3300 + 450 - 500 = 3250.
  EXPECT_EQ(money(a), (std::vector<double>{3300, 450, 500, 3250}));
  // 150 - 500 would be -350. The total stops at 0 while the row still records the full deduction
  // of 500.
  EXPECT_EQ(money(b), (std::vector<double>{150, 0, 500, 0}));  // never below zero
  // 21.5 * 13.33 = 286.595, stored rounded as 286.6.
  EXPECT_EQ(money(c), (std::vector<double>{286.6, 0, 500, 0}));
  EXPECT_EQ(money(left), (std::vector<double>{2000, 0, 500, 1500}));  // left, still paid
  EXPECT_TRUE(Pay(gone, "2026-03").is_null());                        // deleted: no row

  // Regenerating with another deduction and a raised wage rewrites the figures in place.
  const std::string first_created = Pay(a, "2026-03")["created_at"];
  ASSERT_EQ(
      ts_.Put("/staffs/" + std::to_string(a), R"({"name":"王强","daily_wage":160})", token_).status,
      200);
  ASSERT_EQ(Generate("2026-03", 0).status, 200);
  // With the wage at 160 the base is 22 * 160 = 3520 and the overtime 2 * 160 * 1.5 = 480; nothing
  // is deducted, so the total is 4000.
  EXPECT_EQ(money(a), (std::vector<double>{3520, 480, 0, 4000}));
  EXPECT_EQ(Pay(a, "2026-03")["created_at"], first_created);
  // Still 4 rows after two runs: the second run replaced rows and added none.
  EXPECT_EQ(*ts_.store().QueryInt("SELECT COUNT(*) FROM payroll WHERE month = '2026-03'"), 4);

  Answer list = ts_.Get("/payrolls?month=2026-03", token_);
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.data()["month"], "2026-03");
  EXPECT_EQ(list.data()["list"].size(), 4u);
  EXPECT_EQ(list.data()["list"][0]["staff_name"], "王强");
  // Sum of the four totals after the second run, without a deduction: 4000 + 150 + 286.6 + 2000 =
  // 6436.6.
  EXPECT_EQ(list.data()["total"], 6436.6);
  auto log = ts_.store().QueryOne(
      "SELECT action, target, detail FROM sys_log WHERE action = '核算' ORDER BY id DESC");
  EXPECT_EQ(
      *log,
      Json({{"action", "核算"}, {"target", "月份：2026-03"}, {"detail", "生成 4 人工资明细"}}));

  // A month without attendance writes nothing.
  Answer empty = Generate("2026-04", 0);
  // No attendance is not an error: the run answers with a count of 0.
  EXPECT_EQ(empty.data()["count"], 0);
  EXPECT_EQ(*ts_.store().QueryInt("SELECT COUNT(*) FROM payroll WHERE month = '2026-04'"), 0);
}

TEST_F(PayrollApi, AttendanceIsOneRowPerMemberAndMonth) {
  const int64_t a = Staff("王强", 150);
  ASSERT_EQ(Attend(a, "2026-03", 20, 1, 2).status, 200);
  const std::string created = ts_.store().QueryText("SELECT created_at FROM attendance").value();
  // Backdates the row so that a second booking that reset created_at would be noticed, even within
  // the same second.
  ASSERT_TRUE(ts_.store().Exec("UPDATE attendance SET created_at = '2020-01-01 00:00:00'").ok());
  // Same member and month again with other figures: 31 is the highest number of days accepted, and
  // the row must now hold it in place of 20.
  ASSERT_EQ(Attend(a, "2026-03", 31, 0, 0).status, 200);
  EXPECT_EQ(*ts_.store().QueryInt("SELECT COUNT(*) FROM attendance"), 1);
  Answer list = ts_.Get("/attendances?month=2026-03", token_);
  ASSERT_EQ(list.status, 200);
  const Json& row = list.data()["list"][0];
  EXPECT_EQ(row["days"], 31);
  EXPECT_EQ(row["created_at"], "2020-01-01 00:00:00");
  EXPECT_EQ(row["staff_name"], "王强");
  EXPECT_EQ(row["daily_wage"], 150);
  // The list computes the base from the days and the wage: 31 * 150 = 4650.
  EXPECT_EQ(row["base"], 4650);
  auto log = ts_.store().QueryOne("SELECT detail FROM sys_log ORDER BY id DESC LIMIT 1");
  EXPECT_EQ((*log)["detail"], "2026-03 出勤 31.0 天");

  // The current month is the default; a member who was deleted still lists.
  ASSERT_EQ(Attend(a, CurrentMonth(), 3).status, 200);
  ASSERT_EQ(ts_.Delete("/staffs/" + std::to_string(a), token_).status, 200);
  Answer now = ts_.Get("/attendances", token_);
  EXPECT_EQ(now.data()["month"], CurrentMonth());
  EXPECT_EQ(now.data()["list"].size(), 1u);
  EXPECT_EQ(ts_.Get("/payrolls", token_).data()["month"], CurrentMonth());
  // The bad months are a month without its leading zero, a month number past 12, text of the right
  // length that is no date, and a full date.
  for (const char* bad :
       {"?month=2026-3", "?month=2026-13", "?month=abcdefg", "?month=2026-03-01"}) {
    EXPECT_EQ(ts_.Get(std::string("/attendances") + bad, token_).status, 400) << bad;
    EXPECT_EQ(ts_.Get(std::string("/payrolls") + bad, token_).status, 400) << bad;
  }
}

// Sends one bad request after another and compares the snapshot once at the end. Attendance and
// pay for 2026-03 exist beforehand, so a request wrongly let through would show even if it only
// overwrote a row.
TEST_F(PayrollApi, RefusedWritesChangeNothing) {
  const int64_t a = Staff("王强", 150);
  const int64_t gone = Staff("陈静", 150);
  ASSERT_EQ(Attend(a, "2026-03", 20).status, 200);
  ASSERT_EQ(Generate("2026-03", 0).status, 200);
  ASSERT_EQ(ts_.Delete("/staffs/" + std::to_string(gone), token_).status, 200);
  // Taken after the setup, the deletion included, since those steps write rows and log entries of
  // their own.
  const std::string before = Snapshot();
  const std::string id = std::to_string(a);
  struct Case {
    std::string path, body;
    const char* message;
  };
  // Malformed JSON, a wrong type and a bad month share one message per endpoint. Overtime and
  // leave days are held to limits under the same message as the days worked. 1e308 is a valid
  // finite number, so it gets past parsing and has to be stopped by the upper limit.
  const Case cases[] = {
      {"/attendances", R"({"staff_id":)" + id + R"(,"month":"2026-3","days":1})",
       "请选择员工与月份"},
      {"/attendances", R"({"staff_id":)" + id + R"(,"month":"2026-13","days":1})",
       "请选择员工与月份"},
      {"/attendances", R"({"staff_id":0,"month":"2026-03","days":1})", "请选择员工与月份"},
      {"/attendances", R"({"staff_id":"1","month":"2026-03","days":1})", "请选择员工与月份"},
      {"/attendances", R"({"staff_id":)" + id + R"(,"month":"2026-03","days":"1"})",
       "请选择员工与月份"},
      {"/attendances", "{", "请选择员工与月份"},
      {"/attendances", R"({"staff_id":)" + id + R"(,"month":"2026-03","days":31.5})",
       "出勤天数需在 0—31 之间"},
      {"/attendances", R"({"staff_id":)" + id + R"(,"month":"2026-03","days":32})",
       "出勤天数需在 0—31 之间"},
      {"/attendances", R"({"staff_id":)" + id + R"(,"month":"2026-03","days":-1})",
       "出勤天数需在 0—31 之间"},
      {"/attendances",
       R"({"staff_id":)" + id + R"(,"month":"2026-03","days":1,"overtime_days":-1})",
       "出勤天数需在 0—31 之间"},
      {"/attendances",
       R"({"staff_id":)" + id + R"(,"month":"2026-03","days":1,"leave_days":1e308})",
       "出勤天数需在 0—31 之间"},
      {"/attendances", R"({"staff_id":)" + std::to_string(gone) + R"(,"month":"2026-03","days":1})",
       "员工不存在"},
      {"/attendances", R"({"staff_id":99999,"month":"2026-03","days":1})", "员工不存在"},
      {"/payrolls/generate", R"({"month":"2026-3","deduct":0})", "请选择结算月份"},
      {"/payrolls/generate", R"({"month":"2026-00","deduct":0})", "请选择结算月份"},
      {"/payrolls/generate", R"({"deduct":0})", "请选择结算月份"},
      {"/payrolls/generate", R"({"month":"2026-03","deduct":"5"})", "请选择结算月份"},
      {"/payrolls/generate", R"({"month":"2026-03","bonus":"x"})", "请选择结算月份"},
      {"/payrolls/generate", R"({"month":"2026-03","deduct":-1})", "扣款不能为负数"},
      {"/payrolls/generate", R"({"month":"2026-03","deduct":1e308})", "扣款不能超过 100000000 元"},
  };
  for (const Case& c : cases) {
    Answer r = ts_.Post(c.path, c.body, token_);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.message(), c.message) << c.body;
  }
  EXPECT_EQ(Snapshot(), before);
}

// In SQLite, RAISE(ABORT) undoes only the failing statement and leaves earlier ones in the
// transaction standing. The first member's row therefore disappears only if the whole generation
// is rolled back.
TEST_F(PayrollApi, FailingGenerationWritesNoRow) {
  const int64_t a = Staff("王强", 150), b = Staff("李娜", 150);
  ASSERT_EQ(Attend(a, "2026-05", 20).status, 200);
  ASSERT_EQ(Attend(b, "2026-05", 20).status, 200);
  // The second member's row fails after the first one has been written.
  ASSERT_TRUE(ts_.store()
                  .Exec("CREATE TRIGGER refuse_pay BEFORE INSERT ON payroll WHEN NEW.staff_id = " +
                        std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'payroll locked'); END")
                  .ok());
  const std::string before = Snapshot();
  Answer g = Generate("2026-05", 0);
  EXPECT_EQ(g.status, 400);
  EXPECT_EQ(g.body["code"], "BUSINESS_ERROR");
  EXPECT_EQ(g.message(), "payroll locked");
  // Equal snapshots mean no pay row for the first member and no log entry for the failed run.
  EXPECT_EQ(Snapshot(), before);
}

// The finance role may read both lists but write to neither; the tech role may not even read them.
TEST_F(PayrollApi, Permissions) {
  const int64_t a = Staff("王强", 150);
  const std::string finance = ts_.LoginAs("finance");
  const std::string tech = ts_.LoginAs("tech");
  // A valid body for an existing member, so the 403 comes from the role and not from the checks on
  // the input.
  const std::string body =
      R"({"staff_id":)" + std::to_string(a) + R"(,"month":"2026-03","days":1})";
  EXPECT_EQ(ts_.Get("/attendances", finance).status, 200);
  EXPECT_EQ(ts_.Get("/payrolls", finance).status, 200);
  EXPECT_EQ(ts_.Post("/attendances", body, finance).status, 403);
  EXPECT_EQ(ts_.Post("/payrolls/generate", R"({"month":"2026-03"})", finance).status, 403);
  EXPECT_EQ(ts_.Get("/attendances", tech).status, 403);
  EXPECT_EQ(ts_.Get("/payrolls", tech).status, 403);
}

}  // namespace
}  // namespace tidemarsh::api
