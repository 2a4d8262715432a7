// Degree-day withdrawal: the count itself, then the end a medication gets
// from the pond's readings and the sale check that uses it, on a real file.
#include <gtest/gtest.h>

#include "internal/base/dates.h"
#include "internal/database/store.h"
#include "internal/domain/withdrawal.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

struct Day {
  const char* day;
  double mean;
};

DegreeDays Count(const char* last_day, double required, std::optional<DayTemp> before,
                 std::initializer_list<Day> days) {
  DegreeDayCounter c(last_day, required, std::move(before));
  for (const Day& d : days)
    if (!c.Add({d.day, d.mean})) break;
  return c.Finish();
}

TEST(DegreeDayCounterTest, CountsConservatively) {
  struct Case {
    const char* name;
    std::optional<DayTemp> before;
    std::vector<Day> days;
    double required;
    const char* reached_on;
    double counted;
  } cases[] = {
      // The day the sum reaches the figure exactly is the end.
      {"exact",
       {},
       {{"2027-01-02", 20}, {"2027-01-03", 20}, {"2027-01-04", 10}},
       50,
       "2027-01-04",
       50},
      // A gap takes the lower of its two sides (nearest alone would take 20
      // for the 3rd and end on the 4th).
      {"gap", {}, {{"2027-01-02", 20}, {"2027-01-05", 10}}, 45, "2027-01-05", 50},
      // A day below 0 °C counts 0, never less: -2 would leave 8 < 10.
      {"frost", {}, {{"2027-01-02", -2}, {"2027-01-03", 10}}, 10, "2027-01-03", 10},
      // Days before the first reading after treatment take the lower of the
      // reading before treatment ended and that first one.
      {"leading gap", DayTemp{"2026-12-30", 5}, {{"2027-01-04", 20}}, 30, "2027-01-04", 30},
      // Days after the last reading count nothing.
      {"no later reading", {}, {{"2027-01-02", 20}}, 100, "", 20},
      // Days after the end change nothing.
      {"after the end", {}, {{"2027-01-02", 30}, {"2027-01-03", 30}}, 25, "2027-01-02", 30},
      // Readings of the last treatment day or before do not count.
      {"treatment days", {}, {{"2027-01-01", 30}, {"2027-01-02", 5}}, 30, "", 5},
  };
  for (const Case& c : cases) {
    DegreeDayCounter counter("2027-01-01", c.required, c.before);
    for (const Day& d : c.days)
      if (!counter.Add({d.day, d.mean})) break;
    DegreeDays dd = counter.Finish();
    EXPECT_EQ(dd.reached_on, c.reached_on) << c.name;
    EXPECT_DOUBLE_EQ(dd.counted, c.counted) << c.name;
    EXPECT_FALSE(dd.no_readings) << c.name;
  }
}

TEST(DegreeDayCounterTest, EstimatesOnlyFromMeasuredDays) {
  // 20 counted, 80 to go at the recent 20 a day: four more days.
  DegreeDays dd = Count("2027-01-01", 100, {}, {{"2027-01-02", 20}});
  EXPECT_EQ(dd.reached_on, "");
  EXPECT_EQ(dd.estimate, "2027-01-06");
  // Frozen water gives no estimate at all.
  EXPECT_EQ(Count("2027-01-01", 100, {}, {{"2027-01-02", -1}}).estimate, "");
  // A pond never measured: no count, no estimate, and the mark for it.
  DegreeDays none = Count("2027-01-01", 100, {}, {});
  EXPECT_TRUE(none.no_readings);
  EXPECT_EQ(none.estimate, "");
  // Measured before treatment only: not "no readings", estimated from then.
  DegreeDays before = Count("2027-01-01", 100, DayTemp{"2026-12-20", 25}, {});
  EXPECT_FALSE(before.no_readings);
  EXPECT_EQ(before.estimate, "2027-01-05");
}

class DegreeDayWithdrawalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("data/tidemarsh.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
  }
  void Reading(const std::string& time, double temp, int deleted = 0, int64_t pond = kPond) {
    auto r = store_->Exec(
        "INSERT INTO water_log(log_time, pond_id, temp, do, is_deleted) VALUES (?, ?, ?, 6, ?)",
        {time, pond, temp, int64_t{deleted}});
    ASSERT_TRUE(r.ok()) << r.message();
  }
  // Daily readings at 08:00 from `first` for `n` days.
  void Daily(const std::string& first, int n, double temp) {
    for (int i = 0; i < n; ++i) Reading(*AddDays(first, i) + " 08:00:00", temp);
  }
  // A medication started 2027-01-01 for one day (the last treatment day).
  void Medicate(int64_t withdraw_days, double degree_days, int64_t batch = 0) {
    const std::string until = WithdrawUntil("2027-01-01", 1, withdraw_days);
    auto r = store_->Exec(
        "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, start_date, days, "
        "withdraw_days, withdraw_until, withdraw_degree_days) "
        "VALUES (1, ?, ?, '敌百虫', '2027-01-01', 1, ?, ?, ?)",
        {kPond, batch > 0 ? db::Param(batch) : db::Param(nullptr), withdraw_days, until,
         degree_days});
    ASSERT_TRUE(r.ok()) << r.message();
  }
  // The active withdrawals of the test pond (the demonstration farm has its own).
  std::vector<ActiveWithdrawal> Active(const std::string& today) {
    auto conn = store_->Acquire();
    auto all = ActiveWithdrawals(conn, today);
    EXPECT_TRUE(all.ok()) << all.message();
    std::vector<ActiveWithdrawal> out;
    if (all.ok())
      for (ActiveWithdrawal& a : *all)
        if (a.pond_id == kPond) out.push_back(std::move(a));
    return out;
  }
  WithdrawalEnd End(int64_t withdraw_days, double degree_days) {
    auto conn = store_->Acquire();
    auto end = EvaluateWithdrawal(conn, {kPond, "2027-01-01", 1, withdraw_days, degree_days});
    EXPECT_TRUE(end.ok()) << end.message();
    return end.ok() ? *end : WithdrawalEnd{};
  }
  Status Sale(const std::string& date, int64_t batch = 0) {
    auto conn = store_->Acquire();
    return CheckWithdrawal(conn, kPond, batch, date, date);
  }

  static constexpr int64_t kPond = 902;
  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
};

TEST_F(DegreeDayWithdrawalTest, TheLaterOfDaysAndDegreeDaysHolds) {
  // 25 °C a day: 100 degree-days on 01-05, before the 7 days' end 01-08.
  Daily("2027-01-02", 10, 25);
  WithdrawalEnd warm = End(7, 100);
  EXPECT_EQ(warm.days_until, "2027-01-08");
  EXPECT_EQ(warm.until, "2027-01-08");
  EXPECT_EQ(warm.degree_days->reached_on, "2027-01-05");
  EXPECT_EQ(warm.note, "按水温累计 100/100 度日，2027-01-05 期满");
  // 250 degree-days take until 01-11, after the days' end.
  EXPECT_EQ(End(7, 250).until, "2027-01-11");
  // Days alone: the stored end, no note.
  WithdrawalEnd days = End(7, 0);
  EXPECT_EQ(days.until, "2027-01-08");
  EXPECT_FALSE(days.degree_days.has_value());
  EXPECT_EQ(days.note, "");
}

TEST_F(DegreeDayWithdrawalTest, ReadingsThatMeasureNoTemperatureAreLeftOut) {
  Daily("2027-01-02", 4, 20);
  // An oxygen-only reading (temperature 0) and a deleted one would pull
  // the 3rd's mean down and up.
  Reading("2027-01-03 20:00:00", 0);
  Reading("2027-01-03 21:00:00", 90, 1);
  // Another pond's readings do not count either.
  Reading("2027-01-03 22:00:00", 90, 0, kPond + 1);
  WithdrawalEnd end = End(0, 60);
  EXPECT_EQ(end.until, "2027-01-04");
  EXPECT_EQ(end.degree_days->counted, 60);
}

TEST_F(DegreeDayWithdrawalTest, TheSaleWaitsForTheDegreeDays) {
  Medicate(3, 200);
  // Not one temperature in the pond: refused on any day, saying why.
  for (const char* day : {"2027-01-04", "2027-03-01", "2030-01-01"}) {
    Status st = Sale(day);
    EXPECT_EQ(st.kind(), ErrorKind::kWithdrawalRefused) << day;
    EXPECT_EQ(st.message(),
              "该塘口处于休药期，暂不可出鱼销售（该塘口无水温记录，无法按度日计算休药期，"
              "请先录入水温）")
        << day;
  }
  // 10 °C a day for 12 days: 120 of 200, the estimate eight days on.
  Daily("2027-01-02", 12, 10);
  Status st = Sale("2027-01-20");
  EXPECT_EQ(st.kind(), ErrorKind::kWithdrawalRefused);
  EXPECT_EQ(st.message(),
            "该塘口处于休药期，暂不可出鱼销售（按水温累计 120/200 度日，预计 2027-01-21）");
  // The rest measured: the count reaches 200 on 01-21.
  Daily("2027-01-14", 10, 10);
  EXPECT_EQ(Sale("2027-01-20").message(),
            "该塘口处于休药期，2027-01-21 起方可出鱼销售（剩余 1 天）（按水温累计 200/200 度日，"
            "2027-01-21 期满）");
  EXPECT_TRUE(Sale("2027-01-21").ok());
  // A medication of another batch does not bind this batch's sale.
  EXPECT_TRUE(Sale("2027-01-21", 5).ok());
  Medicate(0, 5000, 6);
  EXPECT_TRUE(Sale("2027-01-21", 5).ok());
  EXPECT_FALSE(Sale("2027-01-21", 6).ok());
}

TEST_F(DegreeDayWithdrawalTest, ActiveWithdrawalsKeepUnfinishedDegreeDays) {
  Medicate(3, 200);  // days end 01-04; degree-days not reached
  Medicate(2, 0);    // days end 01-03 alone
  // One row for the pond: the latest end holds, and a count not reached is
  // later than any date.
  auto active = Active("2027-01-03");
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].end.until, "");
  EXPECT_NE(active[0].end.note.find("无水温记录"), std::string::npos);
  // Weeks later only the degree-day medication still holds the pond.
  auto later = Active("2027-02-01");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(later[0].end.note.find("无水温记录"), std::string::npos);
  // Once reached, and past, it is over.
  Daily("2027-01-02", 20, 20);
  EXPECT_TRUE(Active("2027-02-01").empty());
}

TEST_F(DegreeDayWithdrawalTest, TheDashboardAndTheSaleNameTheSameLatestEnd) {
  Daily("2027-01-02", 20, 25);
  Medicate(7, 0);    // days alone: 01-08
  Medicate(0, 250);  // 25 °C a day: 250 degree-days on 01-11
  auto active = Active("2027-01-05");
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].end.until, "2027-01-11");
  EXPECT_EQ(Sale("2027-01-09").message(),
            "该塘口处于休药期，2027-01-11 起方可出鱼销售（剩余 2 天）（按水温累计 250/250 度日，"
            "2027-01-11 期满）");
  EXPECT_TRUE(Sale("2027-01-11").ok());
  // A voided medication holds nothing: the days' end is the latest again.
  ASSERT_TRUE(
      store_
          ->Exec("UPDATE medication SET voided_at = '2027-01-05 08:00:00' WHERE pond_id = ? "
                 "AND withdraw_degree_days > 0",
                 {kPond})
          .ok());
  active = Active("2027-01-05");
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].end.until, "2027-01-08");
  EXPECT_TRUE(Sale("2027-01-09").ok());
  EXPECT_TRUE(Active("2027-01-09").empty());
}

}  // namespace
}  // namespace tidemarsh::domain
