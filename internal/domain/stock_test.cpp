#include "internal/domain/stock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/database/store.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

TEST(Stock, QuantitiesCompareAtTwoDecimals) {
  struct Case {
    double on_hand, wanted;
    bool covers;
  } cases[] = {
      {RoundQty(1 - 0.9), 0.1, true},  // 0.09999999999999998 on hand
      {0.1, 0.1, true},
      {3, 3, true},
      {3, 3.004, true},  // both read 3.00
      {3, 3.005, false},
      {0, 0.01, false},
      {5, std::numeric_limits<double>::infinity(), false},
      {5, std::nan(""), false},
      {1e300, 1e300, false},
      {1e12, 5, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StockCovers(c.on_hand, c.wanted), c.covers) << c.on_hand << " " << c.wanted;
  EXPECT_DOUBLE_EQ(RoundQty(1 - 0.9), 0.1);
}

TEST(Stock, FindAndDeductInsideATransaction) {
  testing::TempDir dir;
  auto store = db::Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  db::Store& s = **store;
  // Two live items with one name: the lower id is taken; a deleted one never.
  ASSERT_TRUE(
      s.Exec("INSERT INTO stock_item(code, name, category, unit, stock_qty, avg_price) "
             "VALUES ('X1', '同名料', '饵料', 'kg', 1, 2.5), ('X2', '同名料', '饵料', 'kg', 9, 3)")
          .ok());
  ASSERT_TRUE(s.Exec("UPDATE stock_item SET is_deleted = 1 WHERE code = 'STK001'").ok());
  auto tx = s.Begin();
  ASSERT_TRUE(tx.ok());
  auto item = findStockItem(*tx, "同名料");
  ASSERT_TRUE(item.ok() && item->has_value());
  EXPECT_EQ((*item)->stock_qty, 1);
  EXPECT_FALSE(findStockItem(*tx, "渔药-01")->has_value());
  EXPECT_FALSE(findStockItem(*tx, "同名料 ")->has_value());

  StockMove out{(*item)->id, "投喂领用", int64_t{3},   "B2026-003",       0.9,
                2.5,         "投喂员",   "2025-03-01", "投喂记录自动扣减"};
  auto flow = deductStock(*tx, out);
  ASSERT_TRUE(flow.ok()) << flow.message();
  auto row = tx->QueryOne(
      "SELECT flow_no, type, qty, price, amount, pond_id FROM stock_flow WHERE id = ?", {*flow});
  EXPECT_EQ((*row)["type"], "投喂领用");
  EXPECT_EQ((*row)["amount"], 2.25);
  EXPECT_EQ((*row)["pond_id"], 3);
  EXPECT_EQ((*row)["flow_no"].get<std::string>().rfind("CK-20250301-", 0), 0u);
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {(*item)->id}),
                   0.1);

  StockMove back = out;
  back.type = "投喂冲销";
  back.in = true;
  ASSERT_TRUE(deductStock(*tx, back).ok());
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {(*item)->id}),
                   1.0);

  out.item_id = 1;  // deleted
  EXPECT_EQ(deductStock(*tx, out).message(), "存货不存在");
}

}  // namespace
}  // namespace tidemarsh::domain
