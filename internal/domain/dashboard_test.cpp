// The dashboard's reads on a real database: the pond scope and the figures
// whose rules are the dashboard's own.
#include "internal/domain/dashboard.h"

#include <gtest/gtest.h>

#include "internal/domain/withdrawal.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

// Gives each test its own store with two known ponds and no other live ones, so figures can be
// compared exactly. The helpers insert rows by SQL, which lets a test set up states directly
// without going through the services.
class DashboardReads : public ::testing::Test {
 protected:
  // Empties the tables the reads draw on and marks existing ponds deleted, before the fixture's
  // own ponds are added. In the other order those two would be marked as well.
  void SetUp() override {
    for (const char* sql :
         {"DELETE FROM medication", "DELETE FROM stock_flow", "DELETE FROM feed_log",
          "DELETE FROM water_log", "DELETE FROM disease", "DELETE FROM harvest",
          "DELETE FROM cost_alloc", "DELETE FROM payroll", "UPDATE pond SET is_deleted = 1"})
      ASSERT_TRUE(t_->Exec(sql).ok()) << sql;
    a_ = Pond("DA", kPondFarming, 5);
    b_ = Pond("DB", kPondEmpty, 2.5);
  }
  // Inserts a pond named after its number, such as "DA号塘" for "DA", and returns its id.
  int64_t Pond(const std::string& no, const char* status, double area) {
    EXPECT_TRUE(t_->Exec("INSERT INTO pond(pond_no, name, area, depth, status) VALUES (?, ?, ?, "
                         "1.5, ?)",
                         {no, no + "号塘", area, std::string(status)})
                    .ok());
    // The row just inserted has the highest id, as no other insert happens in between.
    return *t_->QueryInt("SELECT MAX(id) FROM pond");
  }
  // Only the end date differs between medications, so the tests turn on that date alone.
  void Medicate(int64_t pond, const std::string& until) {
    ASSERT_TRUE(t_->Exec("INSERT INTO medication(disease_id, pond_id, drug_name, start_date, "
                         "withdraw_until) VALUES (1, ?, '恩诺沙星', '2031-03-01', ?)",
                         {pond, until})
                    .ok());
  }

  testing::TempStore t_;
  // a_ is in farming with area 5, b_ is empty with area 2.5.
  int64_t a_ = 0, b_ = 0;
};

// The same two ponds are counted under three scopes: 5 + 2.5 gives 7.5 for all of them, while the
// scope of b_ alone sees one empty pond of 2.5.
TEST_F(DashboardReads, PondCountsFollowTheScope) {
  auto conn = t_->Acquire();
  // The last case holds a scope with an empty list, which must match no pond rather than every
  // pond, and its sums over no rows must come out as 0.
  struct Case {
    const char* what;
    PondScope scope;
    PondCounts want;
  } cases[] = {
      {"every pond", PondScope::Every(), {2, 1, 1, 7.5}},
      {"one pond", PondScope::Only({b_}), {1, 0, 1, 2.5}},
      {"no ponds", PondScope::Only({}), {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto got = CountPonds(conn, c.scope);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(got->total, c.want.total) << c.what;
    EXPECT_EQ(got->farming, c.want.farming) << c.what;
    EXPECT_EQ(got->empty, c.want.empty) << c.what;
    // Exact comparison works here because 7.5 and 2.5 have exact binary forms.
    EXPECT_EQ(got->area, c.want.area) << c.what;
  }
}

TEST_F(DashboardReads, PondsWithAFarmingBatchCountAsFarming) {
  // A pond under observation holding a batch in farming is farming; an
  // "empty" pond that still holds one is not empty.
  const int64_t watched = Pond("DC", "病害观察", 1);
  // Neither pond has the farming status, so only the batch can make them count.
  for (int64_t pond : {watched, b_})
    ASSERT_TRUE(t_->Exec("INSERT INTO batch(batch_no, pond_id, species, stock_date, status) "
                         "VALUES (?, ?, '草鱼', '2031-01-01', '养殖中')",
                         {"PC" + std::to_string(pond), pond})
                    .ok());
  // A finished batch must not change a_, which counts as farming through its own status.
  ASSERT_TRUE(t_->Exec("INSERT INTO batch(batch_no, pond_id, species, stock_date, status) VALUES "
                       "('PX', ?, '草鱼', '2031-01-01', '已出完')",
                       {a_})
                  .ok());
  auto conn = t_->Acquire();
  auto all = CountPonds(conn, PondScope::Every());
  ASSERT_TRUE(all.ok()) << all.message();
  EXPECT_EQ(all->total, 3);
  // Two ponds count through their batches and a_ through its status. None is counted twice, though
  // the figures come from two conditions.
  EXPECT_EQ(all->farming, 3);
  EXPECT_EQ(all->empty, 0);
  auto mine = CountPonds(conn, PondScope::Only({watched}));
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ(mine->farming, 1);
}

// Checks the count, the reminders and the sale check against the same dates, with 2031-03-17 as
// today.
TEST_F(DashboardReads, WithdrawalRemindersFollowTheSaleRule) {
  // Pond A: a short treatment ends first, a longer one later; the reminder
  // takes the later end, as the sale check does.
  Medicate(a_, "2031-03-16");
  Medicate(a_, "2031-03-20");
  Medicate(b_, "2031-03-17");  // ends today: sellable from today
  const int64_t c = Pond("DC", kPondFarming, 1);
  Medicate(c, "2031-03-16");  // ended yesterday
  auto conn = t_->Acquire();
  // Only pond A's fish may not be sold today.
  EXPECT_EQ(*CountPondsInWithdrawal(conn, "2031-03-17"), 1);
  auto todos = WithdrawalTodos(conn, PondScope::Every(), "2031-03-17");
  ASSERT_TRUE(todos.ok()) << todos.message();
  // b_ is still reminded of although the count leaves it out, as its period ends today; c has no
  // reminder.
  ASSERT_EQ(todos->size(), 2u);
  // The earlier end comes first, so b_ precedes a_ although a_ was inserted first.
  EXPECT_EQ((*todos)[0].title, "DB号塘 休药期至 2031-03-17");
  EXPECT_EQ((*todos)[0].desc, "恩诺沙星，今日起可出鱼");
  EXPECT_EQ((*todos)[0].level, "medium");
  EXPECT_EQ((*todos)[1].title, "DA号塘 休药期至 2031-03-20");
  // From the 17th to the 20th is 3 days. The earlier end of a_, the 16th, must not appear.
  EXPECT_EQ((*todos)[1].desc, "恩诺沙星，剩余 3 天，2031-03-20 起可出鱼");
  EXPECT_EQ((*todos)[1].level, "high");
  EXPECT_EQ((*todos)[1].page, "/harvest");
  // The sale check agrees: refused the day before pond A's end, allowed on it.
  EXPECT_FALSE(CheckWithdrawal(conn, a_, 0, "2031-03-19", "2031-03-17").ok());
  EXPECT_TRUE(CheckWithdrawal(conn, a_, 0, "2031-03-20", "2031-03-20").ok());
  auto mine = WithdrawalTodos(conn, PondScope::Only({a_}), "2031-03-17");
  ASSERT_TRUE(mine.ok());
  ASSERT_EQ(mine->size(), 1u);
  // An ended period gives no reminder even when its pond is the only one in scope.
  EXPECT_TRUE(WithdrawalTodos(conn, PondScope::Only({c}), "2031-03-17")->empty());
}

// Three marked feedings of one pond, with coefficients 2.0, 2.1 and 2.2, must give a single
// reminder.
TEST_F(DashboardReads, FeedCoefficientRemindersAreOnePerPond) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(t_->Exec("INSERT INTO feed_log(log_date, pond_id, feed_name, qty, feed_coef, "
                         "status) VALUES ('2031-03-17', ?, '料', 10, ?, '饵料系数偏高')",
                         {a_, 2.0 + i / 10.0})
                    .ok());
  // A feeding with normal status brings no reminder for its pond.
  ASSERT_TRUE(t_->Exec("INSERT INTO feed_log(log_date, pond_id, feed_name, qty, feed_coef, "
                       "status) VALUES ('2031-03-17', ?, '料', 10, 1.2, '正常')",
                       {b_})
                  .ok());
  auto conn = t_->Acquire();
  auto todos = FeedCoefTodos(conn, PondScope::Every());
  ASSERT_TRUE(todos.ok()) << todos.message();
  ASSERT_EQ(todos->size(), 1u);
  EXPECT_EQ((*todos)[0].title, "DA号塘 饵料系数 2.20");  // its newest feeding
}

// Covers the three ways a cost row is treated: summed under its category, left out for an unknown
// name, or left out for another month.
TEST_F(DashboardReads, MonthCostsAddPayrollAsLabour) {
  ASSERT_TRUE(t_->Exec("INSERT INTO cost_alloc(item, amount, period) VALUES ('饲料', 200, "
                       "'2031-03'), ('饲料', 100, '2031-03'), ('杂项', 50, '2031-03'), "
                       "('水电', 9, '2031-02')")
                  .ok());
  ASSERT_TRUE(
      t_->Exec("INSERT INTO payroll(staff_id, month, total) VALUES (1, '2031-03', 700)").ok());
  auto conn = t_->Acquire();
  auto costs = SumMonthCosts(conn, "2031-03");
  ASSERT_TRUE(costs.ok());
  // 200 + 100 is the feed, 700 the payroll in the fourth place. The 杂项 row has no category and the
  // 水电 row belongs to February.
  EXPECT_EQ(*costs, (std::array<double, 6>{300, 0, 0, 700, 0, 0}));
  // The window crosses the new year, so the months must step back from 2031-01 to 2030-12.
  EXPECT_EQ(TrendMonths("2031-03"), (std::vector<std::string>{"2030-10", "2030-11", "2030-12",
                                                              "2031-01", "2031-02", "2031-03"}));
}

// The created_at times are 1, 3 and 2 seconds past the minute in order of insertion, so the
// expected order can come only from sorting across sources.
TEST_F(DashboardReads, ActivitiesOfAScopeLeaveStockMovementsOut) {
  ASSERT_TRUE(t_->Exec("INSERT INTO water_log(log_time, pond_id, result, operator, created_at) "
                       "VALUES ('2031-03-17 08:00:00', ?, '正常', '张三', '2031-03-17 08:00:01')",
                       {a_})
                  .ok());
  // No pond has this id, so the joined name is NULL, and the operator is NULL too: title and
  // person must both be null while the event itself stays.
  ASSERT_TRUE(t_->Exec("INSERT INTO water_log(log_time, pond_id, result, operator, created_at) "
                       "VALUES ('2031-03-17 08:00:00', 99999, '正常', NULL, '2031-03-17 08:00:03')")
                  .ok());
  ASSERT_TRUE(t_->Exec("INSERT INTO stock_flow(item_id, type, flow_date, operator, created_at) "
                       "VALUES (99999, '入库', '2031-03-17', '李四', '2031-03-17 08:00:02')")
                  .ok());
  auto conn = t_->Acquire();
  auto all = RecentActivities(conn, PondScope::Every(), 8);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 3u);
  // Newest first; a part that is missing leaves the title null.
  EXPECT_EQ((*all)[0].module, "水质监测");
  EXPECT_FALSE((*all)[0].title.has_value());
  EXPECT_FALSE((*all)[0].who.has_value());
  EXPECT_EQ((*all)[1].module, "库存管理");
  EXPECT_FALSE((*all)[1].title.has_value());  // the item is missing
  EXPECT_EQ((*all)[2].title, "DA号塘 检测：正常");
  EXPECT_EQ((*all)[2].who, "张三");

  // Limited to a_, the list loses the record of the unknown pond through the pond condition and
  // the stock movement because its source is skipped.
  auto mine = RecentActivities(conn, PondScope::Only({a_}), 8);
  ASSERT_TRUE(mine.ok());
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].t, "2031-03-17 08:00:01");
  // Three events exist, so the limit has to hold after merging and not just within each source.
  EXPECT_EQ(RecentActivities(conn, PondScope::Every(), 2)->size(), 2u);
}

}  // namespace
}  // namespace tidemarsh::domain
