// Server-allocated numbers against a real database file.
#include "internal/domain/numbering.h"

#include <gtest/gtest.h>

#include "internal/database/store.h"
#include "internal/database/summaries.h"
#include "internal/domain/feed.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

class NumberingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("t.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
  }
  void AddBatch(const std::string& no, bool deleted) {
    auto r = store_->Exec(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, is_deleted) "
        "VALUES (?, 1, '草鱼', '2031-01-01', ?)",
        {no, int64_t{deleted ? 1 : 0}});
    ASSERT_TRUE(r.ok()) << r.message();
  }
  std::string NextBatch(const std::string& date) {
    auto tx = store_->Begin();
    EXPECT_TRUE(tx.ok());
    auto n = NextBatchNo(*tx, date);
    EXPECT_TRUE(n.ok()) << n.message();
    return n.ok() ? *n : "";
  }
  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
};

TEST_F(NumberingTest, BatchNumbersFollowTheHighestUsedDeletedIncluded) {
  EXPECT_EQ(NextBatch("2031-03-08"), "B2031-001");
  AddBatch("B2031-001", false);
  AddBatch("B2031-002", true);
  EXPECT_EQ(NextBatch("2031-03-08"), "B2031-003");
  // A gap left by an earlier deletion never makes the next number collide.
  AddBatch("B2031-007", true);
  EXPECT_EQ(NextBatch("2031-12-31"), "B2031-008");
  // Other years, other prefixes and malformed tails do not count.
  AddBatch("B2032-050", false);
  AddBatch("B2031-0x9", false);
  AddBatch("B20310-999", false);
  EXPECT_EQ(NextBatch("2031-01-01"), "B2031-008");
  EXPECT_EQ(NextBatch("2032-01-01"), "B2032-051");
  AddBatch("B2031-999", false);
  EXPECT_EQ(NextBatch("2031-01-01"), "B2031-1000");
}

TEST_F(NumberingTest, StockCodesPerCategoryAndMonth) {
  auto code = [&](const char* category) {
    auto tx = store_->Begin();
    auto n = nextStockCode(*tx, category, "2031-03-15");
    EXPECT_TRUE(n.ok()) << n.message();
    return *n;
  };
  EXPECT_EQ(code("饵料"), "SL-31-03-001");
  auto ins = store_->Exec(
      "INSERT INTO stock_item(code, name, category, is_deleted) VALUES ('SL-31-03-004', 'x', "
      "'饵料', 1)");
  ASSERT_TRUE(ins.ok());
  EXPECT_EQ(code("饵料"), "SL-31-03-005");
  EXPECT_EQ(code("渔药"), "YY-31-03-001");
  EXPECT_EQ(code("耗材"), "HC-31-03-001");
  EXPECT_EQ(code("其他"), "QT-31-03-001");
}

TEST_F(NumberingTest, FeedCoefficientOfAStoredBatch) {
  auto conn = store_->Acquire();
  ASSERT_TRUE(conn.Exec("INSERT INTO batch(id, batch_no, pond_id, species, stock_date, qty, size, "
                        "est_weight) VALUES (900, 'B2031-900', 1, '草鱼', '2031-01-01', 10000, "
                        "'50 g', 2250)")
                  .ok());
  auto coef = BatchFeedCoef(conn, 900);
  ASSERT_TRUE(coef.ok());
  EXPECT_DOUBLE_EQ(*coef, 0);
  for (double q : {2000.0, 800.0, 500.0}) {
    ASSERT_TRUE(conn.Exec("INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, "
                          "is_deleted) VALUES ('2031-02-01', 1, 900, '料', ?, ?)",
                          {q, int64_t{q == 500.0 ? 1 : 0}})
                    .ok());
  }
  // The rows went in directly: the batch's feed total is built from them.
  ASSERT_TRUE(db::RebuildSummaries(conn).ok());
  EXPECT_DOUBLE_EQ(*BatchFeedCoef(conn, 900), 1.6);  // the deleted 500 kg do not count
  EXPECT_DOUBLE_EQ(*BatchFeedCoef(conn, 12345), 0);  // no such batch

  EXPECT_DOUBLE_EQ(FeedCoefAlert(conn), 1.8);
  for (auto [value, alert] :
       {std::pair{"2.5", 2.5}, {"0", 1.8}, {"abc", 1.8}, {"", 1.8}, {"-1", 1.8}, {" 2.0 ", 2.0}}) {
    ASSERT_TRUE(
        conn.Exec("UPDATE sys_config SET value = ? WHERE key = 'feed_coef_alert'", {value}).ok());
    EXPECT_DOUBLE_EQ(FeedCoefAlert(conn), alert) << value;
  }
  ASSERT_TRUE(conn.Exec("DELETE FROM sys_config WHERE key = 'feed_coef_alert'").ok());
  EXPECT_DOUBLE_EQ(FeedCoefAlert(conn), 1.8);
}

TEST(Numbering, DeviceCodesCountDeletedRowsAndOnlyTheirOwnPrefix) {
  testing::TempDir dir;
  auto store = db::Store::Open(dir.Join("data/tidemarsh.db"));
  ASSERT_TRUE(store.ok()) << store.message();
  db::Store& s = **store;
  ASSERT_TRUE(s.Exec("DELETE FROM device").ok());
  auto tx = s.Begin();
  ASSERT_TRUE(tx.ok());
  EXPECT_EQ(*NextNumber(*tx, "device", "code", "SB-"), "SB-001");
  for (const char* code : {"SB-004", "sb-009", "SB_010", "XSB-020", "SB-12a"})
    ASSERT_TRUE(tx->Exec("INSERT INTO device(code, name, is_deleted) VALUES (?, 'x', 1)",
                         {std::string(code)})
                    .ok());
  EXPECT_EQ(*NextNumber(*tx, "device", "code", "SB-"), "SB-005");
}

}  // namespace
}  // namespace tidemarsh::domain
