// The stock services on a real database, without HTTP.
#include "internal/domain/stock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "internal/base/decimal.h"
#include "internal/domain/disease.h"
#include "internal/domain/feed.h"
#include "internal/domain/stock_repository.h"
#include "internal/domain/supplies_testing.h"

namespace tidemarsh::domain {
namespace {

using supplies_testing::Farm;
using supplies_testing::kNow;
using supplies_testing::kToday;

// Reads through the Querier it is given, so a test can pass its open transaction and see writes
// that aren't committed yet. A failed query is reported and gives -1, which no expected quantity
// here equals.
double QtyIn(db::Querier& q, int64_t item) {
  auto v = q.QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {item});
  EXPECT_TRUE(v.ok()) << v.message();
  return v.ok() ? *v : -1;
}

// Pins the arithmetic without a database: both sides of a cover check are rounded to two decimals
// before they are compared, so binary noise such as 1 - 0.9 can't refuse an issue of 0.1.
// Infinite, NaN and huge amounts are refused, even 1e300 against 1e300.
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
  // The moving average: 10 at 3.00 and 10 at 5.00 are 20 at 4.00; onto
  // nothing the receipt's price; a receipt at 0 lowers it.
  EXPECT_DOUBLE_EQ(MovingAverage(10, 3, 10, 5), 4);
  // With nothing on hand the old price has no weight: (0 × 0 + 4 × 2.5) / 4 = 2.5.
  EXPECT_DOUBLE_EQ(MovingAverage(0, 0, 4, 2.5), 2.5);
  // (20 × 4 + 20 × 0) / 40 = 2, so free goods halve the price here.
  EXPECT_DOUBLE_EQ(MovingAverage(20, 4, 20, 0), 2);
  // (3 × 1 + 1 × 2) / 4 = 1.25, which shows the weighting by quantity; a plain mean of the prices
  // would be 1.5.
  EXPECT_DOUBLE_EQ(MovingAverage(3, 1, 1, 2), 1.25);
  // 2.5 × 12.345 is 30.8625, rounded to two decimals.
  EXPECT_DOUBLE_EQ(MovementAmount(2.5, 12.345), 30.86);
}

// Creates, edits and deletes one item through the services and reads it back through the
// repository. As every text field has its own value, a swapped column in the insert or in ReadItem
// shows up as a wrong field.
TEST(StockService, ItemsReadBackThroughTheRepository) {
  Farm f;
  // Clears the way for the item code expected below, whose running number 001 needs a table
  // without live items.
  f.Exec("UPDATE stock_item SET is_deleted = 1");
  StockItemInput in;
  // The blanks at both ends must be gone when the name is read back.
  in.name = " 膨化料 ";
  in.category = "饵料";
  in.spec = "20kg/袋";
  in.unit = "袋";
  in.safety_stock = 5;
  in.location = "A区";
  in.supplier = "甲";
  in.expire_date = "2031-12-31";
  in.remark = "备注";
  auto tx = f.store().Begin();
  ASSERT_TRUE(tx.ok());
  auto made = CreateStockItem(*tx, in, kToday, kNow);
  ASSERT_TRUE(made.ok()) << made.message();
  auto found = StockItemRepository(*tx).Find(made->id);
  ASSERT_TRUE(found.ok() && found->has_value()) << found.message();
  const StockItem& it = **found;
  // The code counts the live items of every category: the demonstration's are deleted.
  EXPECT_EQ(it.code, "SL-31-05-001");
  EXPECT_EQ(it.name, "膨化料");
  EXPECT_EQ(it.category, "饵料");
  EXPECT_EQ(it.spec, "20kg/袋");
  EXPECT_EQ(it.unit, "袋");
  EXPECT_EQ(it.safety_stock, 5);
  EXPECT_EQ(it.stock_qty, 0);
  EXPECT_EQ(it.avg_price, 0);
  EXPECT_EQ(it.location, "A区");
  EXPECT_EQ(it.supplier, "甲");
  EXPECT_EQ(it.expire_date, "2031-12-31");
  EXPECT_EQ(it.status, "正常");
  EXPECT_EQ(it.remark, "备注");
  EXPECT_EQ(it.created_at, kNow);
  EXPECT_EQ(it.updated_at, kNow);
  EXPECT_FALSE(it.is_deleted);
  EXPECT_EQ(made->code, it.code);

  // Starts from a copy of the first input, so only the fields set below differ. The code is
  // changed to show that an edit leaves it alone.
  StockItemInput edit = in;
  edit.code = "IGNORED";
  edit.name = "膨化料B";
  edit.category = "其他";
  // A time other than kNow, so that a changed updated_at can be told from the untouched
  // created_at.
  auto updated = UpdateStockItem(*tx, made->id, edit, "2031-05-07 00:00:00");
  ASSERT_TRUE(updated.ok()) << updated.message();
  EXPECT_EQ(updated->code, "SL-31-05-001");
  EXPECT_EQ(updated->category, "其他");
  EXPECT_EQ(updated->updated_at, "2031-05-07 00:00:00");
  EXPECT_EQ(updated->created_at, kNow);

  auto gone = DeleteStockItem(*tx, made->id, kNow);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone->name, "膨化料B");
  // Find still returns the deleted row with its flag set, while the lookup by name below no longer
  // sees it.
  EXPECT_TRUE((*StockItemRepository(*tx).Find(made->id))->is_deleted);
  EXPECT_FALSE(FindStockItemByName(*tx, "膨化料B")->has_value());
}

// Runs a table of bad requests and checks the error kind, the exact message shown to users, and
// that the database is the same afterwards. Each case starts from a valid input and spoils one
// thing, so the refusal can only come from that.
TEST(StockService, RefusalsCarryTheirKindAndChangeNothing) {
  Farm f;
  // The cases rely on these values: 3 on hand, the unit kg in the shortage message, and the code
  // "T-三公斤" that one case tries to take again.
  const int64_t item = f.AddItem("三公斤", 3, 2);
  const int64_t gone = f.AddItem("旧料", 9, 1);
  f.Exec("UPDATE stock_item SET is_deleted = 1 WHERE id = ?", {gone});
  const int64_t pond = f.AddPond("S1");
  StockItemInput good;
  good.name = "料";
  good.category = "耗材";
  good.unit = "个";
  // Copies the valid input before changing it, so no case sees the change of another. issue_with
  // and receipt_with work alike.
  auto item_with = [&](std::function<void(StockItemInput&)> change) {
    StockItemInput in = good;
    change(in);
    return in;
  };
  StockIssueInput out;
  out.qty = 1;
  auto issue_with = [&](std::function<void(StockIssueInput&)> change) {
    StockIssueInput in = out;
    change(in);
    return in;
  };
  StockReceiptInput receipt;
  receipt.qty = 1;
  receipt.price = 1;
  auto receipt_with = [&](std::function<void(StockReceiptInput&)> change) {
    StockReceiptInput in = receipt;
    change(in);
    return in;
  };
  // Taken after all the setup, since the comparison at the end covers the whole run of cases.
  const std::string before = f.Snapshot();
  struct Case {
    const char* what;
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"no unit",
       [&](auto& tx) {
         return CreateStockItem(tx, item_with([](auto& i) { i.unit = ""; }), kToday, kNow).status();
       },
       ErrorKind::kInvalidInput, "存货名称、分类、单位不能为空"},
      {"blank name",
       [&](auto& tx) {
         // The name is a full-width space, which has to count as blank just like an ordinary one.
         return CreateStockItem(tx, item_with([](auto& i) { i.name = "　"; }), kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "存货名称、分类、单位不能为空"},
      {"category",
       [&](auto& tx) {
         // A plausible word that isn't one of the accepted categories; the feed category is
         // written 饵料.
         return CreateStockItem(tx, item_with([](auto& i) { i.category = "饲料"; }), kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "存货分类不正确"},
      {"safety",
       [&](auto& tx) {
         // Goes through the update, to show that an edit is held to the field rules as well as a
         // creation.
         return UpdateStockItem(tx, item, item_with([](auto& i) { i.safety_stock = -1; }), kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "安全库存不能为负数"},
      {"expiry",
       [&](auto& tx) {
         return CreateStockItem(tx, item_with([](auto& i) { i.expire_date = "下月"; }), kToday,
                                kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "有效期格式不正确，应为 YYYY-MM-DD"},
      {"code taken",
       [&](auto& tx) {
         // The repository reports a taken code as kConflict; the service is expected to answer
         // with kInvalidInput and its own text.
         return CreateStockItem(tx, item_with([](auto& i) { i.code = "T-三公斤"; }), kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "存货编码已存在"},
      {"edit of a deleted item",
       [&](auto& tx) { return UpdateStockItem(tx, gone, good, kNow).status(); },
       ErrorKind::kNotFound, "存货不存在"},
      {"delete twice", [&](auto& tx) { return DeleteStockItem(tx, gone, kNow).status(); },
       ErrorKind::kNotFound, "存货不存在"},
      {"receipt of a deleted item",
       [&](auto& tx) { return ReceiveStock(tx, gone, receipt, "仓管", kToday, kNow).status(); },
       ErrorKind::kNotFound, "存货不存在"},
      {"receipt of nothing",
       [&](auto& tx) {
         // 0.004 is above zero as given but 0.00 at two decimals, so the check must look at the
         // rounded quantity. Otherwise a movement of nothing would be written.
         return ReceiveStock(tx, item, receipt_with([](auto& r) { r.qty = 0.004; }), "仓管", kToday,
                             kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "入库数量必须大于 0"},
      {"negative price",
       [&](auto& tx) {
         return ReceiveStock(tx, item, receipt_with([](auto& r) { r.price = -1; }), "仓管", kToday,
                             kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "入库单价不能为负数"},
      {"absurd price",
       [&](auto& tx) {
         // Finite and positive, so the check for negative prices lets it through and the range
         // check has to stop it.
         return ReceiveStock(tx, item, receipt_with([](auto& r) { r.price = 1e300; }), "仓管",
                             kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "数值超出允许范围"},
      {"receipt date",
       [&](auto& tx) {
         // Has the right shape but names a day that doesn't exist, so matching the pattern alone
         // isn't enough.
         return ReceiveStock(tx, item, receipt_with([](auto& r) { r.flow_date = "2031-02-30"; }),
                             "仓管", kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "入库日期格式不正确，应为 YYYY-MM-DD"},
      {"issue above stock",
       [&](auto& tx) {
         // One hundredth above the 3.00 on hand, the smallest excess that two decimals can show.
         return IssueStockByHand(tx, item, issue_with([](auto& i) { i.qty = 3.01; }), "仓管",
                                 kToday, kNow)
             .status();
       },
       ErrorKind::kStockShort, "库存不足，当前库存 3.00 kg"},
      {"issue of nothing",
       [&](auto& tx) {
         // The same rounding rule as for receipts: 0.001 becomes 0.00 and is refused as nothing.
         return IssueStockByHand(tx, item, issue_with([](auto& i) { i.qty = 0.001; }), "仓管",
                                 kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "出库数量必须大于 0"},
      {"incoming type",
       [&](auto& tx) {
         // A receipt type on an issue would leave a ledger row whose type contradicts the
         // direction of the stock.
         return IssueStockByHand(tx, item, issue_with([](auto& i) { i.type = kFlowReceipt; }),
                                 "仓管", kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "出库类型不正确"},
      {"a record's type by hand",
       [&](auto& tx) {
         // Feeding does take stock out, but this type belongs to the movements that feeding
         // records write, so the stock page may not use it.
         return IssueStockByHand(tx, item, issue_with([](auto& i) { i.type = kFlowFeeding; }),
                                 "仓管", kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "出库类型不正确"},
      {"no such pond",
       [&](auto& tx) {
         return IssueStockByHand(tx, item, issue_with([](auto& i) { i.pond_id = 999999; }), "仓管",
                                 kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "所选塘口不存在"},
      {"issue date",
       [&](auto& tx) {
         // Without the leading zeros the date would sort wrongly as text, and the ledger is
         // ordered by flow_date.
         return IssueStockByHand(tx, item, issue_with([](auto& i) { i.flow_date = "2031-1-1"; }),
                                 "仓管", kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "出库日期格式不正确，应为 YYYY-MM-DD"},
      {"issue of a deleted item",
       [&](auto& tx) { return IssueStockByHand(tx, gone, out, "仓管", kToday, kNow).status(); },
       ErrorKind::kNotFound, "存货不存在"},
  };
  // Every case gets a transaction of its own that is never committed, so the cases can't affect
  // each other.
  for (const auto& c : cases) {
    auto tx = f.store().Begin();
    ASSERT_TRUE(tx.ok());
    Status st = c.run(*tx);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(f.Snapshot(), before);
  // The pond the last cases were refused for exists and takes the issue.
  auto tx = f.store().Begin();
  // The counterpart of the "no such pond" case: the same input with a real pond goes through, so
  // it was the pond id that caused the refusal.
  EXPECT_TRUE(IssueStockByHand(*tx, item, issue_with([&](auto& i) { i.pond_id = pond; }), "仓管",
                               kToday, kNow)
                  .ok());
}

TEST(StockService, TheAveragePriceKeepsTheValueOfWhatWasPaid) {
  // 800 kg at 5.00 and 800 kg at 5.0125 cost 8010.00: the average 5.00625
  // kept unrounded values the 1600 kg at exactly that, where 5.01 would
  // make 8016.00; an issue's amount is still rounded to the fen.
  Farm f;
  // Starts empty at price 0, so the average comes from the two receipts alone.
  const int64_t item = f.AddItem("均价料", 0, 0);
  auto tx = f.store().Begin();
  ASSERT_TRUE(tx.ok());
  // The second price has four decimals. The average after both is (4000 + 4010) / 1600 = 5.00625.
  for (double price : {5.0, 5.0125}) {
    StockReceiptInput r;
    r.qty = 800;
    r.price = price;
    ASSERT_TRUE(ReceiveStock(*tx, item, r, "仓管员", kToday, kNow).ok());
  }
  auto held = *StockItemRepository(*tx).Find(item);
  EXPECT_DOUBLE_EQ(held->avg_price, 5.00625);
  // Rounding happens here, after multiplying: 1600 × 5.00625 is 8010, the sum paid.
  EXPECT_DOUBLE_EQ(Round2(held->stock_qty * held->avg_price), 8010);
  StockIssueInput out;
  out.qty = 3;
  auto issued = IssueStockByHand(*tx, item, out, "仓管员", kToday, kNow);
  ASSERT_TRUE(issued.ok()) << issued.message();
  // The ledger row carries the unrounded average as its price; only the amount is cut to two
  // decimals.
  EXPECT_DOUBLE_EQ(issued->flow.price, 5.00625);
  EXPECT_DOUBLE_EQ(issued->flow.amount, 15.02);  // 15.01875
  // Six decimals at most, however long the quotient.
  EXPECT_DOUBLE_EQ(MovingAverage(3, 1, 0.01, 2), 1.003322);
}

// Follows one item through every kind of movement in a single transaction. Each step builds on the
// quantity the last one left: 10, then 20 and 21 after the receipts, 20.1 after the feeding issue,
// 0 after the issue by hand and 2.5 after the return. Changing one amount means recomputing the
// ones after it.
TEST(StockService, ReceiptsIssuesAndReturnsWriteTheirLedgerRows) {
  Farm f;
  const int64_t item = f.AddItem("测试料", 10, 3);
  const int64_t pond = f.AddPond("S1");
  auto tx = f.store().Begin();
  ASSERT_TRUE(tx.ok());

  StockReceiptInput r;
  r.qty = 10;
  r.price = 5;
  r.supplier = "乙";
  r.expire_date = "2032-01-01";
  r.remark = "到货";
  auto in = ReceiveStock(*tx, item, r, "仓管员", kToday, kNow);
  ASSERT_TRUE(in.ok()) << in.message();
  // Read again from the table, as the result of ReceiveStock holds the item from before the
  // receipt. The average is (10 × 3 + 10 × 5) / 20 = 4.
  auto held = *StockItemRepository(*tx).Find(item);
  EXPECT_DOUBLE_EQ(held->stock_qty, 20);
  EXPECT_DOUBLE_EQ(held->avg_price, 4);
  EXPECT_EQ(held->supplier, "乙");
  EXPECT_EQ(held->expire_date, "2032-01-01");
  EXPECT_DOUBLE_EQ(in->item.stock_qty, 10) << "the item as it was";
  auto rk = **FindStockFlow(*tx, in->flow.id);
  EXPECT_EQ(rk.item_id, item);
  // The number is built from the prefix, the flow date without dashes and the item id.
  EXPECT_EQ(rk.flow_no, "RK-20310506-" + std::to_string(item));
  EXPECT_EQ(rk.type, "采购入库");
  EXPECT_DOUBLE_EQ(rk.qty, 10);
  EXPECT_DOUBLE_EQ(rk.price, 5);
  EXPECT_DOUBLE_EQ(rk.amount, 50);
  EXPECT_EQ(rk.batch_no, "");
  EXPECT_FALSE(rk.pond_id);
  EXPECT_EQ(rk.supplier, "乙");
  EXPECT_EQ(rk.operator_name, "仓管员");
  EXPECT_EQ(rk.flow_date, kToday);
  EXPECT_EQ(rk.remark, "到货");
  EXPECT_EQ(rk.created_at, kNow);
  // A receipt without supplier or expiry clears them.
  StockReceiptInput bare;
  // One more at the current average price, so the average stays 4 and only the quantity moves, to
  // 21.
  bare.qty = 1;
  bare.price = 4;
  // Set explicitly, while the first receipt left it empty and got today's date.
  bare.flow_date = "2031-04-30";
  ASSERT_TRUE(ReceiveStock(*tx, item, bare, "仓管员", kToday, kNow).ok());
  held = *StockItemRepository(*tx).Find(item);
  EXPECT_EQ(held->supplier, "");
  EXPECT_EQ(held->expire_date, "");

  // The record's issue: numbered by a time suffix, at the average price.
  StockIssue issue;
  issue.item_id = item;
  issue.type = kFlowFeeding;
  issue.pond_id = pond;
  issue.batch_no = "B2031-001";
  issue.qty = 0.904;  // taken at two decimals
  issue.operator_name = "投喂员";
  issue.flow_date = "2031-05-01";
  issue.remark = "投喂记录自动扣减";
  auto outgoing = IssueStock(*tx, issue, kNow);
  ASSERT_TRUE(outgoing.ok()) << outgoing.message();
  // 21 less the rounded 0.90. Subtracting the raw 0.904 would leave 20.096.
  EXPECT_DOUBLE_EQ(QtyIn(*tx, item), 20.1);
  auto ck = **FindStockFlow(*tx, outgoing->flow.id);
  // rfind with position 0 tests for a prefix: only the part before the time suffix can be
  // foreseen.
  EXPECT_EQ(ck.flow_no.rfind("CK-20310501-", 0), 0u) << ck.flow_no;
  // A suffix made of the item id would be the form used by the stock page, so the two ways of
  // numbering must differ.
  EXPECT_NE(ck.flow_no, "CK-20310501-" + std::to_string(item));
  EXPECT_EQ(ck.type, "投喂领用");
  EXPECT_DOUBLE_EQ(ck.qty, 0.9);
  EXPECT_DOUBLE_EQ(ck.price, 4);
  EXPECT_DOUBLE_EQ(ck.amount, 3.6);
  EXPECT_EQ(ck.batch_no, "B2031-001");
  EXPECT_EQ(ck.pond_id, pond);
  EXPECT_EQ(ck.operator_name, "投喂员");
  EXPECT_EQ(ck.remark, "投喂记录自动扣减");

  // The stock page's issue: numbered by the item, a pond 0 stored as none,
  // the default type and today's date.
  StockIssueInput by_hand;
  // All that is left after the feeding issue. The cover check must accept it although 21 - 0.9 may
  // not be exactly 20.1 in binary.
  by_hand.qty = 20.1;
  by_hand.batch_no = "自由文本";
  auto page = IssueStockByHand(*tx, item, by_hand, "仓管员", kToday, kNow);
  ASSERT_TRUE(page.ok()) << page.message();
  EXPECT_DOUBLE_EQ(QtyIn(*tx, item), 0) << "exactly what is on hand can be issued";
  auto hand = **FindStockFlow(*tx, page->flow.id);
  EXPECT_EQ(hand.flow_no, "CK-20310506-" + std::to_string(item));
  EXPECT_EQ(hand.type, "领用出库");
  EXPECT_FALSE(hand.pond_id);
  EXPECT_EQ(hand.batch_no, "自由文本");
  // 20.1 × 4.
  EXPECT_DOUBLE_EQ(hand.amount, 80.4);

  // A return puts stock back at the current average under a "CX-" number.
  StockReturn back;
  back.item_id = item;
  back.type = kFlowFeedingReturn;
  back.pond_id = pond;
  back.qty = 2.5;
  back.operator_name = "李四";
  back.flow_date = "2031-05-02";
  back.remark = "删除投喂记录冲销";
  auto returned = ReturnStock(*tx, back, kNow);
  // Two layers to check: the Result says whether the call worked, the optional inside whether
  // anything was put back.
  ASSERT_TRUE(returned.ok() && returned->has_value()) << returned.message();
  // The stock stood at 0, so the whole quantity comes from the return.
  EXPECT_DOUBLE_EQ(QtyIn(*tx, item), 2.5);
  auto cx = **FindStockFlow(*tx, (*returned)->flow.id);
  EXPECT_EQ(cx.flow_no.rfind("CX-", 0), 0u);
  EXPECT_EQ(cx.type, "投喂冲销");
  EXPECT_DOUBLE_EQ(cx.price, 4);
  EXPECT_DOUBLE_EQ(cx.amount, 10);
  EXPECT_EQ(cx.flow_date, "2031-05-02");
  // The price had to outlast a stock of 0 as well, or this return would have had nothing to be
  // valued at.
  EXPECT_DOUBLE_EQ((*StockItemRepository(*tx).Find(item))->avg_price, 4)
      << "a return leaves the price";

  // A deleted item takes nothing back and writes no row.
  ASSERT_TRUE(DeleteStockItem(*tx, item, kNow).ok());
  // Counted after the deletion and before the second return, so a row written by that return would
  // show.
  const int64_t rows = *tx->QueryInt("SELECT COUNT(*) FROM stock_flow");
  // Sends the same return again. For a deleted item the call succeeds with an empty result instead
  // of an error.
  auto none = ReturnStock(*tx, back, kNow);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(*tx->QueryInt("SELECT COUNT(*) FROM stock_flow"), rows);
  ASSERT_TRUE(tx->Commit().ok());
}

// Sets up three items of one name and expects the live one with the lowest id.
TEST(StockService, FindsTheFirstLiveItemByExactName) {
  Farm f;
  // Added first, so it has the lowest id of the three. A lookup that ignored is_deleted would
  // return it, with its 99 on hand.
  const int64_t deleted = f.AddItem("D1", 99, 1);
  f.Exec("UPDATE stock_item SET name = '膨化料', is_deleted = 1 WHERE id = ?", {deleted});
  const int64_t first = f.AddItem("A1", 5, 3);
  const int64_t second = f.AddItem("A2", 7, 4);
  // The items are added under different names and renamed afterwards, because the helper derives
  // the item code from the name and codes may not repeat.
  f.Exec("UPDATE stock_item SET name = '膨化料' WHERE id IN (?, ?)", {first, second});
  auto conn = f.store().Acquire();
  auto found = FindStockItemByName(conn, "膨化料");
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->id, first);
  EXPECT_DOUBLE_EQ((*found)->stock_qty, 5);
  EXPECT_DOUBLE_EQ((*found)->avg_price, 3);
  EXPECT_EQ((*found)->unit, "kg");
  // A trailing blank, a mere beginning of the name and an empty string must all find nothing: the
  // lookup neither trims nor matches parts.
  for (const char* other : {"膨化料 ", "膨化", ""}) {
    auto none = FindStockItemByName(conn, other);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value()) << other;
  }
}

TEST(StockService, ListFiltersKeywordsAndSummary) {
  Farm f;
  // Leaves only the three items below alive, so the counts and sums can be stated exactly.
  f.Exec("UPDATE stock_item SET is_deleted = 1");
  // The names contain `_` and `%`, which are wildcards in a LIKE pattern. Unescaped, a search for
  // either would match all three items.
  const int64_t low = f.AddItem("低_料", 0, 1, "耗材");
  const int64_t ok = f.AddItem("足料", 10, 2.5, "饵料");
  const int64_t pct = f.AddItem("100%料", 2, 1, "其他");
  // 30 days after 2031-05-06, the last date that still counts as expiring.
  f.Exec("UPDATE stock_item SET safety_stock = 5, expire_date = '2031-06-05' WHERE id = ?", {low});
  // One day past that limit, so it must not be counted.
  f.Exec("UPDATE stock_item SET safety_stock = 1, expire_date = '2031-06-06' WHERE id = ?", {ok});
  f.Exec("UPDATE stock_item SET safety_stock = 2, expire_date = '2020-01-01' WHERE id = ?", {pct});
  auto conn = f.store().Acquire();
  struct Case {
    StockFilter filter;
    std::vector<int64_t> ids;
  } cases[] = {
      {{}, {low, ok, pct}},  // by category: 其他, 耗材, 饵料
      {{"饵料", false, ""}, {ok}}, {{"", true, ""}, {pct, low}},  // 2 ≤ 2 and 0 ≤ 5
      {{"", false, " 足 "}, {ok}}, {{"", false, "_"}, {low}},     // literal, not a wildcard
      {{"", false, "%"}, {pct}},   {{"", false, "T-足"}, {ok}},   // the code
  };
  for (const auto& c : cases) {
    auto page = ListStockItems(conn, c.filter, db::Page{1, 20});
    ASSERT_TRUE(page.ok()) << page.message();
    std::vector<int64_t> ids;
    for (const auto& row : page->list) ids.push_back(row["id"].get<int64_t>());
    // Both sides are sorted, so the cases check which items are found but not their order.
    std::sort(ids.begin(), ids.end());
    std::vector<int64_t> want = c.ids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want) << c.filter.category << "/" << c.filter.keyword;
    EXPECT_EQ(page->total, static_cast<int64_t>(want.size()));
  }
  auto sum = SummarizeStock(conn, kToday);
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(sum->sku, 3);
  // 0 × 1 + 10 × 2.5 + 2 × 1 = 27.
  EXPECT_DOUBLE_EQ(sum->value, 27);
  // 0 against 5 and 2 against 2 are low; 10 against 1 isn't.
  EXPECT_EQ(sum->low, 2);
  EXPECT_EQ(sum->expiring, 2) << "30 days on, and what expired long ago";
}

// Feeding, medication and the stock page all take stock through IssueStock:
// each is held by the same cover check, with its own refusal text, and each
// leaves its own kind of movement.
TEST(StockService, EveryCallerIsHeldByTheCoverCheck) {
  Farm f;
  const int64_t pond = f.AddPond("C1");
  const int64_t item = f.AddItem("通用料", 3, 2);
  int64_t case_id = 0;
  {
    // A medication needs a disease case. It is committed in a block of its own, so the
    // transactions opened later can see it.
    auto tx = f.store().Begin();
    DiseaseInput d;
    d.pond_id = pond;
    d.symptom = "烂鳃";
    auto opened = CreateDisease(*tx, d, "技术员", kToday, kNow);
    ASSERT_TRUE(opened.ok()) << opened.message();
    case_id = opened->id;
    ASSERT_TRUE(tx->Commit().ok());
  }
  // Builds a function to be run later. `qty` is captured by value because the parameter is gone by
  // then; the other names refer to locals of the test, which outlive the calls.
  auto feeding = [&](double qty) {
    return [&, qty](db::Store::Tx& tx) {
      FeedingInput in;
      in.log_date = "2031-05-01";
      in.pond_id = pond;
      // Feeding and medication name their item by text, so this must match the name given to
      // AddItem exactly. The stock page passes the id.
      in.feed_name = "通用料";
      in.qty = qty;
      return CreateFeeding(tx, in, "投喂员", kNow).status();
    };
  };
  auto medication = [&](double qty) {
    return [&, qty](db::Store::Tx& tx) {
      MedicationInput in;
      in.drug_name = "通用料";
      in.start_date = "2031-05-01";
      in.qty = qty;
      return CreateMedication(tx, case_id, in, "技术员", kNow).status();
    };
  };
  auto by_hand = [&](double qty) {
    return [&, qty](db::Store::Tx& tx) {
      StockIssueInput in;
      in.qty = qty;
      return IssueStockByHand(tx, item, in, "仓管员", kToday, kNow).status();
    };
  };
  struct Caller {
    const char* what;
    std::function<Status(db::Store::Tx&)> over, exact;
    const char* refusal;
    const char* type;
  } callers[] = {
      {"feeding", feeding(3.01), feeding(3), "饵料库存不足，当前库存 3.00，请先补货入库",
       "投喂领用"},
      {"medication", medication(3.01), medication(3), "渔药库存不足，当前库存 3.00", "用药领用"},
      {"stock page", by_hand(3.01), by_hand(3), "库存不足，当前库存 3.00 kg", "领用出库"},
  };
  for (const Caller& c : callers) {
    // Back to 3 for each caller, since the one before took everything and committed it.
    f.Exec("UPDATE stock_item SET stock_qty = 3 WHERE id = ?", {item});
    const std::string before = f.Snapshot();
    {
      // The block ends the refused transaction before the snapshot below is taken.
      auto tx = f.store().Begin();
      Status st = c.over(*tx);
      EXPECT_EQ(st.kind(), ErrorKind::kStockShort) << c.what << ": " << st.message();
      EXPECT_EQ(st.message(), c.refusal) << c.what;
    }
    EXPECT_EQ(f.Snapshot(), before) << c.what;
    auto tx = f.store().Begin();
    // Exactly what is on hand must be granted, so the limit is tested from both sides: 3.01
    // refused, 3 accepted.
    Status st = c.exact(*tx);
    ASSERT_TRUE(st.ok()) << c.what << ": " << st.message();
    EXPECT_DOUBLE_EQ(QtyIn(*tx, item), 0) << c.what;
    // Highest id first, so the row read is the movement this caller has just written and not one
    // left by an earlier caller.
    EXPECT_EQ(
        *tx->QueryText("SELECT type FROM stock_flow WHERE item_id = ? ORDER BY id DESC", {item}),
        c.type)
        << c.what;
    ASSERT_TRUE(tx->Commit().ok());
  }
}

}  // namespace
}  // namespace tidemarsh::domain
