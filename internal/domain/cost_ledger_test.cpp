// The cost ledger's one writer on a real database.
#include "internal/domain/cost_ledger.h"

#include <gtest/gtest.h>

#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

constexpr const char* kNow = "2031-05-06 07:08:09";

TEST(CostLedger, BooksMovesAndRemovesOneRow) {
  testing::TempStore t;
  auto tx = t->Begin();
  ASSERT_TRUE(tx.ok());
  // The batch ids here need no batch rows behind them; the ledger is tested without any stocking.
  auto row = AddCost(*tx, {7, "塘租", 66.66, "2031-05", "手工录入", "五月塘租"}, kNow);
  ASSERT_TRUE(row.ok()) << row.message();
  auto found = FindCost(*tx, row->id);
  ASSERT_TRUE(found.ok() && found->has_value());
  const CostRow& r = **found;
  EXPECT_EQ(r.batch_id, 7);
  EXPECT_EQ(r.item, "塘租");
  EXPECT_EQ(r.amount, 66.66);
  EXPECT_EQ(r.period, "2031-05");
  EXPECT_EQ(r.source, "手工录入");
  EXPECT_EQ(r.remark, "五月塘租");
  EXPECT_EQ(r.created_at, kNow);

  // The move changes batch, amount and month; the item checked below shows that the other columns
  // stay.
  ASSERT_TRUE(MoveCost(*tx, row->id, {8, 70, "2031-06"}).ok());
  const CostRow moved = **FindCost(*tx, row->id);
  EXPECT_EQ(moved.batch_id, 8);
  EXPECT_EQ(moved.amount, 70);
  EXPECT_EQ(moved.period, "2031-06");
  EXPECT_EQ(moved.item, "塘租");
  auto of = FindCostsOf(*tx, 8, "塘租", "手工录入");
  ASSERT_TRUE(of.ok());
  ASSERT_EQ(of->size(), 1u);
  EXPECT_EQ((*of)[0].id, row->id);
  // Same batch and item but another source: the match is on all three.
  EXPECT_TRUE(FindCostsOf(*tx, 8, "塘租", "其他来源")->empty());

  // A row of no batch stores NULL, which the batch's sums never count.
  auto loose = AddCost(*tx, {0, "其他", 5, "2031-05", "", ""}, kNow);
  // Batch id 0 goes in here, and the query looks at the column itself because FindCost would show
  // NULL as 0 again.
  ASSERT_TRUE(loose.ok());
  EXPECT_EQ(*tx->QueryInt("SELECT COUNT(*) FROM cost_alloc WHERE id = ? AND batch_id IS NULL",
                          {loose->id}),
            1);

  ASSERT_TRUE(RemoveCost(*tx, row->id).ok());
  EXPECT_FALSE(FindCost(*tx, row->id)->has_value());
  EXPECT_TRUE(RemoveCost(*tx, row->id).ok()) << "a row already gone";
  // Unlike a removal, a move of a missing row is an error, so a caller learns that its booking is
  // gone.
  EXPECT_EQ(MoveCost(*tx, row->id, {8, 1, "2031-06"}).kind(), ErrorKind::kNotFound);

  // Counted before the refused writes, so the comparison below shows that none of them left a row.
  const int64_t rows = *tx->QueryInt("SELECT COUNT(*) FROM cost_alloc");
  for (const CostEntry& bad :
       {CostEntry{1, "", 5, "2031-05", "", ""}, CostEntry{1, "其他", 1e300, "2031-05", "", ""}}) {
    // One entry lacks its item, the other has an amount of 1e300, which is finite but beyond the
    // accepted range.
    EXPECT_EQ(AddCost(*tx, bad, kNow).kind(), ErrorKind::kInvalidInput) << bad.amount;
  }
  EXPECT_EQ(MoveCost(*tx, loose->id, {1, 1e300, "2031-05"}).kind(), ErrorKind::kInvalidInput);
  EXPECT_EQ(*tx->QueryInt("SELECT COUNT(*) FROM cost_alloc"), rows);
  // The refused move must leave the old amount of 5 in place.
  EXPECT_EQ((*FindCost(*tx, loose->id))->amount, 5);
}

}  // namespace
}  // namespace tidemarsh::domain
