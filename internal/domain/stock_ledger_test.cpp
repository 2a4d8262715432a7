// The stock deduction and its ledger rows, on a real database file.
#include <gtest/gtest.h>

#include "internal/database/store.h"
#include "internal/domain/stock.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

class StockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("t.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
    ASSERT_TRUE(store_->Exec("UPDATE stock_item SET is_deleted = 1").ok());
  }
  int64_t AddItem(const std::string& code, const std::string& name, double qty, double price,
                  bool deleted = false) {
    auto r = store_->Exec(
        "INSERT INTO stock_item(code, name, category, unit, stock_qty, avg_price, is_deleted) "
        "VALUES (?, ?, '饵料', 'kg', ?, ?, ?)",
        {code, name, qty, price, int64_t{deleted ? 1 : 0}});
    EXPECT_TRUE(r.ok()) << r.message();
    return *store_->QueryInt("SELECT id FROM stock_item WHERE code = ?", {code});
  }
  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
};

TEST_F(StockTest, FindsTheFirstLiveItemByExactName) {
  AddItem("D1", "膨化料", 99, 1, true);
  int64_t first = AddItem("A1", "膨化料", 5, 3);
  AddItem("A2", "膨化料", 7, 4);
  auto conn = store_->Acquire();
  auto found = findStockItem(conn, "膨化料");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->id, first);
  EXPECT_DOUBLE_EQ((*found)->stock_qty, 5);
  EXPECT_DOUBLE_EQ((*found)->avg_price, 3);
  EXPECT_EQ((*found)->unit, "kg");
  for (const char* other : {"膨化料 ", "膨化", ""}) {
    auto none = findStockItem(conn, other);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value()) << other;
  }
}

TEST_F(StockTest, DeductsAtTwoDecimalsAndWritesTheLedgerRow) {
  int64_t id = AddItem("A1", "料", 1, 2.5);
  auto tx = store_->Begin();
  ASSERT_TRUE(tx.ok());
  EXPECT_TRUE(StockCovers(1, 0.9));
  StockMove m{id, "投喂领用", 3, "B2031-001", 0.9, 2.5, "张三", "2031-04-01", "投喂记录自动扣减"};
  auto flow = deductStock(*tx, m);
  ASSERT_TRUE(flow.ok()) << flow.message();
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {id}), 0.1);
  auto row = *tx->QueryOne("SELECT * FROM stock_flow WHERE id = ?", {*flow});
  EXPECT_EQ(row["item_id"], id);
  EXPECT_EQ(row["type"], "投喂领用");
  EXPECT_DOUBLE_EQ(row["qty"].get<double>(), 0.9);
  EXPECT_DOUBLE_EQ(row["amount"].get<double>(), 2.25);
  EXPECT_EQ(row["pond_id"], 3);
  EXPECT_EQ(row["batch_no"], "B2031-001");
  EXPECT_EQ(row["operator"], "张三");
  EXPECT_EQ(row["flow_date"], "2031-04-01");
  EXPECT_EQ(row["flow_no"].get<std::string>().rfind("CK-20310401-", 0), 0u);

  // What is left at two decimals covers exactly itself, not a cent more.
  EXPECT_TRUE(StockCovers(0.1, 0.1));
  EXPECT_FALSE(StockCovers(0.1, 0.11));
  m.qty = 0.1;
  ASSERT_TRUE(deductStock(*tx, m).ok());
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {id}), 0);

  // A reversal puts stock back under a "CX-" number; no pond is stored as null.
  StockMove back{id,     "投喂冲销",   std::nullopt,       "",  1, 2.5,
                 "李四", "2031-04-02", "删除投喂记录冲销", true};
  auto rev = deductStock(*tx, back);
  ASSERT_TRUE(rev.ok());
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {id}), 1);
  auto r2 = *tx->QueryOne("SELECT flow_no, pond_id FROM stock_flow WHERE id = ?", {*rev});
  EXPECT_EQ(r2["flow_no"].get<std::string>().rfind("CX-", 0), 0u);
  EXPECT_TRUE(r2["pond_id"].is_null());
}

TEST_F(StockTest, AGoneItemIsAnError) {
  int64_t id = AddItem("A1", "料", 10, 1, true);
  auto tx = store_->Begin();
  ASSERT_TRUE(tx.ok());
  StockMove m{id, "用药领用", std::nullopt, "", 1, 1, "", "2031-04-01", ""};
  auto r = deductStock(*tx, m);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "存货不存在");
  EXPECT_EQ(*tx->QueryInt("SELECT COUNT(*) FROM stock_flow WHERE item_id = ?", {id}), 0);
}

}  // namespace
}  // namespace tidemarsh::domain
