// The feeding-rate table, the daily ration and the to-do of feedings far
// from it, on a real file.
#include "internal/domain/feed_plan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/database/store.h"
#include "internal/domain/fish_count.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

FeedRate Row(const char* species, double t0, double t1, double w0, double w1, double rate) {
  return FeedRate{0, species, t0, t1, w0, w1, rate, false};
}

TEST(FeedRateTableTest, LooksUpHalfOpenBands) {
  const std::vector<FeedRate> table = {
      Row("草鱼", 20, 25, 0, 50, 4.5), Row("草鱼", 25, 30, 0, 50, 5.0),
      Row("草鱼", 25, 30, 50, 250, 3.5), Row("鲫鱼", 25, 30, 0, 50, 4.0)};
  struct Case {
    const char* species;
    double temp, weight;
    std::optional<double> rate;
  } cases[] = {
      {"草鱼", 20, 10, 4.5},  // lower edges belong to the band
      {"草鱼", 24.99, 49.99, 4.5},
      {"草鱼", 25, 10, 5.0},  // an upper edge belongs to the next band
      {"草鱼", 25, 50, 3.5},
      {"草鱼", 30, 10, std::nullopt},  // beyond the table
      {"草鱼", 19.9, 10, std::nullopt},
      {"草鱼", 27, 250, std::nullopt},
      {"鲫鱼", 27, 10, 4.0},
      {"鲈鱼", 27, 10, std::nullopt},  // a species without rows
  };
  for (const Case& c : cases)
    EXPECT_EQ(LookupFeedRate(table, c.species, c.temp, c.weight), c.rate)
        << c.species << " " << c.temp << " " << c.weight;
}

TEST(FeedRateTableTest, RefusesBrokenRows) {
  struct Case {
    std::vector<FeedRate> rows;
    const char* message;  // "" when accepted
  } cases[] = {
      {{Row("草鱼", 20, 25, 0, 50, 4), Row("草鱼", 25, 30, 0, 50, 5)}, ""},
      {{Row("草鱼", 20, 25, 0, 50, 4), Row("鲫鱼", 20, 25, 0, 50, 5)}, ""},
      {{Row(" ", 20, 25, 0, 50, 4)}, "投喂率表的品种不能为空"},
      {{Row("草鱼", 25, 25, 0, 50, 4)}, "投喂率表的水温区间不正确：草鱼"},
      {{Row("草鱼", 20, 25, 50, 10, 4)}, "投喂率表的规格区间不正确：草鱼"},
      {{Row("草鱼", 20, 25, -1, 10, 4)}, "投喂率表的规格区间不正确：草鱼"},
      {{Row("草鱼", 20, 25, 0, 50, 0)}, "投喂率应大于 0 且不超过 30%：草鱼"},
      {{Row("草鱼", 20, 25, 0, 50, 31)}, "投喂率应大于 0 且不超过 30%：草鱼"},
      {{Row("草鱼", 20, 25, 0, 50, NAN)}, "投喂率应大于 0 且不超过 30%：草鱼"},
      {{Row("草鱼", 20, 26, 0, 50, 4), Row("草鱼", 25, 30, 40, 60, 5)}, "投喂率表的区间重叠：草鱼"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckFeedRates(c.rows).message(), c.message) << c.message;
}

class FeedPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("data/tidemarsh.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
    Exec("INSERT INTO pond(pond_no, name, status) VALUES ('P-901', '计划塘', '养殖中')");
    pond_ = Id("SELECT id FROM pond WHERE pond_no = 'P-901'");
    // 10,000 fish stocked, 90 % alive, 100 g each: 900 kg standing.
    Exec(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, survival_rate, "
        "avg_weight, est_weight, status) VALUES ('B-901', ?, '草鱼', '2027-01-01', 10000, 90, "
        "100, 900, '养殖中')",
        {pond_});
    batch_ = Id("SELECT id FROM batch WHERE batch_no = 'B-901'");
  }
  void Exec(const std::string& sql, const db::Params& params = {}) {
    auto r = store_->Exec(sql, params);
    ASSERT_TRUE(r.ok()) << r.message() << "\n" << sql;
  }
  int64_t Id(const std::string& sql) {
    auto id = store_->Acquire().QueryInt(sql);
    EXPECT_TRUE(id.ok()) << id.message();
    return id.ok() ? *id : 0;
  }
  void Temp(const std::string& time, double t) {
    Exec("INSERT INTO water_log(log_time, pond_id, temp, do) VALUES (?, ?, ?, 6)",
         {time, pond_, t});
  }
  void Fed(const std::string& day, double qty) {
    Exec(
        "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty) "
        "VALUES (?, ?, ?, '草鱼料', ?)",
        {day, pond_, batch_, qty});
  }
  // The demonstration farm's ponds stay out of sight.
  PondScope Mine() const { return PondScope::Only({pond_}); }
  // Each read holds a connection only while it runs: the writes between
  // them take the store's own.
  std::vector<RationLine> Plan(const std::string& day, PondScope scope) {
    auto conn = store_->Acquire();
    auto r = DailyFeedPlan(conn, scope, day);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? *r : std::vector<RationLine>{};
  }
  std::vector<Todo> Todos(const std::string& today) {
    auto conn = store_->Acquire();
    auto r = FeedPlanTodos(conn, Mine(), today);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? *r : std::vector<Todo>{};
  }
  std::vector<FeedRate> Rates() {
    auto conn = store_->Acquire();
    auto r = ListFeedRates(conn);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? *r : std::vector<FeedRate>{};
  }
  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
  int64_t pond_ = 0, batch_ = 0;
};

TEST_F(FeedPlanTest, RationIsBiomassTimesTheRateAtTheLatestTemperature) {
  {
    auto conn = store_->Acquire();
    auto fish = PondFishCount(conn, pond_);
    ASSERT_TRUE(fish.ok()) << fish.message();
    ASSERT_EQ(fish->size(), 1u);
    EXPECT_EQ((*fish)[0].count, 9000);
    EXPECT_EQ((*fish)[0].biomass_kg, 900);
  }

  // No temperature yet: no ration, and why.
  auto none = Plan("2027-05-02", Mine());
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].ration.has_value());
  EXPECT_EQ(none[0].note, "无水温记录");

  // The shipped table: grass carp of 50–250 g at 25–30 °C eat 3.5 % a day;
  // the later reading of the day counts, a 0 (not measured) does not, and
  // a reading of the next day is not yet known.
  Temp("2027-05-02 06:00:00", 22);
  Temp("2027-05-02 14:00:00", 26);
  Temp("2027-05-02 18:00:00", 0);
  Temp("2027-05-03 06:00:00", 31);
  Fed("2027-05-02", 20);
  Fed("2027-05-02", 11.5);
  auto plan = Plan("2027-05-02", Mine());
  ASSERT_EQ(plan.size(), 1u);
  const RationLine& l = plan[0];
  EXPECT_EQ(l.temp, 26);
  EXPECT_EQ(l.rate, 3.5);
  EXPECT_EQ(l.ration, 31.5);
  EXPECT_EQ(l.actual, 31.5);
  EXPECT_EQ(l.batch_no, "B-901");
  // A worker without the pond sees no line.
  EXPECT_TRUE(Plan("2027-05-02", PondScope::Only({pond_ + 1})).empty());
}

TEST_F(FeedPlanTest, ThreeDaysFarFromThePlanMakeATodo) {
  Temp("2027-05-01 08:00:00", 26);  // 31.5 kg a day
  Fed("2027-05-02", 40);            // 127 %
  Fed("2027-05-03", 45);            // 143 %
  // Two days over, the third not fed yet is under: no run.
  EXPECT_TRUE(Todos("2027-05-05").empty());
  Fed("2027-05-04", 38);  // 121 %
  auto three = Todos("2027-05-05");
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].title, "计划塘 连续三天投喂超出计划");
  EXPECT_EQ(three[0].desc, "近三天实投为计划的 127%、143%、121%");
  // Three days with nothing fed are under the plan.
  auto under = Todos("2027-05-20");
  ASSERT_EQ(under.size(), 1u);
  EXPECT_EQ(under[0].title, "计划塘 连续三天投喂不足计划");
  // Exactly 120 % is within the plan.
  Fed("2027-05-11", 37.8);
  Fed("2027-05-12", 37.8);
  Fed("2027-05-13", 37.8);
  EXPECT_TRUE(Todos("2027-05-14").empty());
}

TEST_F(FeedPlanTest, ReplacingTheTableKeepsTheDefaultMarkOfUnchangedRows) {
  std::vector<FeedRate> rows = Rates();
  ASSERT_EQ(rows.size(), 75u);  // five species × three sizes × five temperatures
  for (const FeedRate& r : rows) EXPECT_TRUE(r.is_default);
  rows[0].rate += 0.5;
  rows.push_back(Row(" 黄颡鱼 ", 20, 30, 0, 100, 3));
  {
    auto tx = store_->Begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(ReplaceFeedRates(*tx, rows, "2027-05-01 08:00:00").ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  auto stored = Rates();
  ASSERT_EQ(stored.size(), 76u);
  int defaults = 0;
  bool trimmed = false;
  for (const FeedRate& r : stored) {
    defaults += r.is_default;
    trimmed = trimmed || r.species == "黄颡鱼";
  }
  EXPECT_EQ(defaults, 74);
  EXPECT_TRUE(trimmed);
  // A broken table changes nothing.
  rows.push_back(Row("黄颡鱼", 25, 35, 50, 60, 3));
  auto tx = store_->Begin();
  ASSERT_TRUE(tx.ok());
  EXPECT_EQ(ReplaceFeedRates(*tx, rows, "2027-05-01 08:00:00").message(),
            "投喂率表的区间重叠：黄颡鱼");
}

}  // namespace
}  // namespace tidemarsh::domain
