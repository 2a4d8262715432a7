// The rolling dissolved-oxygen rule on hand-made series, and the trend and
// to-dos it feeds, on a real file.
#include "internal/domain/water_trend.h"

#include <gtest/gtest.h>

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/store.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

// "time text" of each breach, for comparing whole answers.
std::vector<std::string> Judge(const std::vector<DoReading>& r, std::string_view from = {}) {
  DoRule rule;
  std::vector<std::string> out;
  for (const DoBreach& b : JudgeDissolvedOxygen(r, rule, from))
    out.push_back(b.time.substr(5, 11) + " " + DoBreachText(b, rule));
  return out;
}

// Readings at the given hours of 2027-01-01 (hours of 24 and more fall on
// the next days), with their values.
std::vector<DoReading> Series(std::initializer_list<std::pair<double, double>> hours_values) {
  std::vector<DoReading> out;
  for (auto [h, v] : hours_values) {
    const long long secs = *DateTimeSeconds("2027-01-01 00:00:00") + std::llround(h * 3600);
    out.push_back({SecondsDateTime(secs), v});
  }
  return out;
}

TEST(DissolvedOxygenRuleTest, JudgesEveryCoveredWindow) {
  struct Case {
    const char* name;
    std::vector<DoReading> readings;
    std::vector<std::string> breaches;
  } cases[] = {
      {"steady", Series({{0, 6}, {6, 6}, {12, 6}, {18, 6}, {24, 6}, {30, 6}}), {}},
      // 12 of 24 hours: the dawn dip drags both intervals around it down.
      {"dawn dip",
       Series({{0, 6}, {4, 4}, {8, 4.5}, {12, 7}, {16, 7}, {20, 6}, {24, 6}}),
       {"01-02 00:00 溶氧不足：24 小时内达标 12 小时"}},
      // Exactly 16 hours at the level passes.
      {"sixteen hours", Series({{0, 6}, {4, 4}, {8, 6}, {24, 6}}), {}},
      // Irregular times: the 1.5 h and 7.5 h intervals below 5 leave 15 h.
      {"irregular",
       Series({{0, 6}, {1.5, 4.8}, {9, 6}, {16.5, 7}, {24, 6}}),
       {"01-02 00:00 溶氧不足：24 小时内达标 15 小时"}},
      // A long gap between good readings counts good; between a low and a
      // good one, low.
      {"good gap", Series({{0, 6}, {6, 6}, {32, 6}, {34, 6}, {36, 6}}), {}},
      {"low gap",
       Series({{0, 6}, {6, 4}, {32, 6}, {34, 6}, {36, 6}}),
       {"01-02 12:00 溶氧不足：24 小时内达标 4 小时"}},
      // Under the floor is a breach on its own, even with few readings.
      {"floor", Series({{0, 6}, {3, 2.9}}), {"01-01 03:00 溶氧低于 3 mg/L"}},
      // Windows not covered from their start, or with fewer than three
      // readings, are not judged.
      {"uncovered", Series({{0, 4}, {2, 4}, {4, 4}, {6, 4}}), {}},
      {"too few", Series({{0, 4}, {20, 4}, {40, 4}}), {}},
      // A measured 0 (not measured never reaches the rule) is a reading
      // like any: under the floor, and no good hour on either side.
      {"zeros",
       Series({{0, 6}, {12, 0}, {20, 0}, {24, 6}}),
       {"01-01 12:00 溶氧低于 3 mg/L", "01-01 20:00 溶氧低于 3 mg/L",
        "01-02 00:00 溶氧不足：24 小时内达标 0 小时"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Judge(c.readings), c.breaches) << c.name;
}

TEST(DissolvedOxygenRuleTest, JudgesFromTheGivenTimeWithEarlierReadings) {
  auto r = Series({{0, 6}, {4, 4}, {8, 4.5}, {12, 7}, {16, 7}, {20, 6}, {24, 6}, {28, 4}});
  // The window closing at 28 h still reads the readings before `from`.
  EXPECT_EQ(Judge(r, "2027-01-02 01:00:00"),
            (std::vector<std::string>{"01-02 04:00 溶氧不足：24 小时内达标 12 小时"}));
}

TEST(DissolvedOxygenRuleTest, ThresholdsComeFromTheParameters) {
  testing::TempDir dir;
  auto s = db::Store::Open(dir.Join("data/tidemarsh.db"));
  ASSERT_TRUE(s.ok()) << s.message();
  auto& store = **s;
  auto read = [&] {
    auto conn = store.Acquire();
    return ReadDoRule(conn);
  };
  auto rule = read();
  ASSERT_TRUE(rule.ok());
  EXPECT_EQ(rule->good_level, 5);
  EXPECT_EQ(rule->good_hours, 16);
  EXPECT_EQ(rule->floor, 3);
  ASSERT_TRUE(store.Exec("UPDATE sys_config SET value = '4.5' WHERE key = 'do_good_level'").ok());
  ASSERT_TRUE(store.Exec("UPDATE sys_config SET value = '多' WHERE key = 'do_floor'").ok());
  rule = read();
  EXPECT_EQ(rule->good_level, 4.5);
  EXPECT_EQ(rule->floor, 3);  // unreadable: the default
}

class WaterTrendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("data/tidemarsh.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
    auto r = store_->Exec(
        "INSERT INTO pond(pond_no, name, ph_min, ph_max, do_min, nh3_max, status) "
        "VALUES ('T-1', '测试塘', 6.5, 8.5, 4, 0.5, '养殖中')");
    ASSERT_TRUE(r.ok()) << r.message();
    auto id = store_->Acquire().QueryInt("SELECT id FROM pond WHERE pond_no = 'T-1'");
    ASSERT_TRUE(id.ok()) << id.message();
    pond_ = *id;
  }
  void Reading(const std::string& time, double temp, double ph, double oxygen) {
    auto r = store_->Exec(
        "INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2) "
        "VALUES (?, ?, ?, ?, ?, 0.1, 0.05)",
        {time, pond_, temp, ph, oxygen});
    ASSERT_TRUE(r.ok()) << r.message();
  }
  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
  int64_t pond_ = 0;
};

TEST_F(WaterTrendTest, DownsamplesWithoutLosingPeaks) {
  // 6000 readings every 10 minutes (about 42 days), one pH spike.
  auto made = store_->Exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
      "INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2) "
      "SELECT strftime('%Y-%m-%d %H:%M:%S', '2027-03-01', '+' || (i * 600) || ' seconds'), ?, "
      "20 + (i % 7) * 0.1, CASE WHEN i = 3333 THEN 9.6 ELSE 7.5 END, 6, 0.1, 0.05 FROM n",
      {pond_});
  ASSERT_TRUE(made.ok()) << made.message();
  auto conn = store_->Acquire();
  auto trend = WaterTrend(conn, pond_, "2027-03-01", "2027-05-01");
  ASSERT_TRUE(trend.ok()) << trend.message();
  const db::Json& t = *trend;
  EXPECT_EQ(t["readings"], 6000);
  EXPECT_EQ(t["limits"]["ph_max"], 8.5);
  EXPECT_EQ(t["limits"]["no2_max"], 0.15);
  for (const char* k : {"temp", "ph", "do", "nh3", "no2"}) {
    EXPECT_LE(t["series"][k].size(), 2000u) << k;
    EXPECT_GE(t["series"][k].size(), 1000u) << k;
  }
  double top = 0;
  std::string prev;
  for (const db::Json& p : t["series"]["ph"]) {
    top = std::max(top, p[1].get<double>());
    EXPECT_LT(prev, p[0].get<std::string>());  // time order, no repeats
    prev = p[0].get<std::string>();
  }
  EXPECT_EQ(top, 9.6);
  EXPECT_TRUE(t["breaches"].empty());
}

TEST_F(WaterTrendTest, OxygenNotMeasuredIsLeftOutAndAMeasuredZeroCounts) {
  Reading("2027-03-01 06:00:00", 20, 7, 6);
  ASSERT_TRUE(store_
                  ->Exec("INSERT INTO water_log(log_time, pond_id, temp, ph, do) VALUES "
                         "('2027-03-01 07:00:00', ?, 20, 7, NULL)",
                         {pond_})
                  .ok());
  Reading("2027-03-01 08:00:00", 20, 7, 0);
  auto conn = store_->Acquire();
  auto trend = WaterTrend(conn, pond_, "2027-03-01", "2027-03-01");
  ASSERT_TRUE(trend.ok()) << trend.message();
  EXPECT_EQ((*trend)["series"]["do"].dump(),
            R"([["2027-03-01 06:00:00",6.0],["2027-03-01 08:00:00",0.0]])");
  EXPECT_EQ((*trend)["series"]["temp"].size(), 3u);
  auto todos = DissolvedOxygenTodos(conn, PondScope::Only({pond_}), "2027-03-01 09:00:00");
  ASSERT_TRUE(todos.ok()) << todos.message();
  ASSERT_EQ(todos->size(), 1u);
  EXPECT_EQ((*todos)[0].title, "测试塘 溶氧低于 3 mg/L");
  EXPECT_EQ((*todos)[0].desc, "检测时间 2027-03-01 08:00:00");
  // Without the measured 0, the reading that measured nothing warns of nothing.
  ASSERT_TRUE(conn.Exec("UPDATE water_log SET is_deleted = 1 WHERE do = 0").ok());
  todos = DissolvedOxygenTodos(conn, PondScope::Only({pond_}), "2027-03-01 09:00:00");
  ASSERT_TRUE(todos.ok());
  EXPECT_TRUE(todos->empty());
}

TEST_F(WaterTrendTest, MarksBreachesAndLeavesUnmeasuredValuesOut) {
  for (auto [time, oxygen] :
       std::vector<std::pair<const char*, double>>{{"2027-03-01 00:00:00", 6},
                                                   {"2027-03-01 04:00:00", 4},
                                                   {"2027-03-01 08:00:00", 4.5},
                                                   {"2027-03-01 12:00:00", 7},
                                                   {"2027-03-01 16:00:00", 7},
                                                   {"2027-03-01 20:00:00", 6},
                                                   {"2027-03-02 00:00:00", 6},
                                                   {"2027-03-02 04:00:00", 2.5}})
    Reading(time, 0, 0, oxygen);
  auto conn = store_->Acquire();
  auto trend = WaterTrend(conn, pond_, "2027-03-01", "2027-03-02");
  ASSERT_TRUE(trend.ok()) << trend.message();
  const db::Json& t = *trend;
  EXPECT_TRUE(t["series"]["temp"].empty());  // temperature and pH 0: not measured
  EXPECT_TRUE(t["series"]["ph"].empty());
  EXPECT_EQ(t["series"]["do"].size(), 8u);
  EXPECT_EQ(t["series"]["nh3"].size(), 8u);
  ASSERT_EQ(t["breaches"].size(), 2u) << t["breaches"].dump();
  // The consecutive windows closing at 00:00 and 04:00 of the 2nd are one span.
  EXPECT_EQ(t["breaches"][0]["below_floor"], true);
  EXPECT_EQ(t["breaches"][0]["from"], "2027-03-02 04:00:00");
  EXPECT_EQ(t["breaches"][1]["from"], "2027-03-01 00:00:00");
  EXPECT_EQ(t["breaches"][1]["to"], "2027-03-02 04:00:00");
  EXPECT_EQ(t["breaches"][1]["text"], "溶氧不足：24 小时内达标 12 小时");

  EXPECT_EQ(WaterTrend(conn, 99999, "2027-03-01", "2027-03-02").status().kind(),
            ErrorKind::kNotFound);

  // The dashboard: a low reading outranks too few hours; a day later the
  // pond is clear; a worker's other ponds see nothing.
  auto todos = DissolvedOxygenTodos(conn, PondScope::Only({pond_}), "2027-03-02 09:00:00");
  ASSERT_TRUE(todos.ok()) << todos.message();
  ASSERT_EQ(todos->size(), 1u);
  EXPECT_EQ((*todos)[0].title, "测试塘 溶氧低于 3 mg/L");
  EXPECT_EQ((*todos)[0].page, Format("/water?tab=trend&pond_id=%lld", (long long)pond_));
  auto later = DissolvedOxygenTodos(conn, PondScope::Only({pond_}), "2027-03-03 05:00:00");
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(later->empty());
  auto other = DissolvedOxygenTodos(conn, PondScope::Only({pond_ + 1}), "2027-03-02 09:00:00");
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->empty());
}

}  // namespace
}  // namespace tidemarsh::domain
