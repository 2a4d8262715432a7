// The feeding services on a real database, without HTTP: stock taken and put
// back, the link, the cost row and the coefficient.
#include "internal/domain/feed.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/database/summaries.h"
#include "internal/domain/feed_repository.h"
#include "internal/domain/stock.h"
#include "internal/domain/supplies_testing.h"

namespace tidemarsh::domain {
namespace {

using supplies_testing::kNow;
using supplies_testing::kToday;

// The time of edits and deletions, distinct from kNow. Its date is one that the refusal cases
// treat as later than today when creating at kNow.
constexpr const char* kLater = "2031-05-07 10:00:00";

// Gives each test a pond, a batch in it and one feed item with 100 on hand at price 2. The helpers
// write in committed transactions and read on a connection acquired afterwards, so the checks see
// what was really stored.
class FeedingTest : public ::testing::Test {
 protected:
  // The pond comes first because the batch is created with its id.
  void SetUp() override {
    pond_ = f_.AddPond("F1");
    batch_ = f_.AddBatch("B2031-001", pond_);
    item_ = f_.AddItem("测试饲料", 100, 2);
  }
  // A valid feeding of the fixture's pond and batch, from which a test changes just what it is
  // about. With the default feed, a quantity of 30 costs 60. operator_name and no_stock keep their
  // defaults, so the service uses the caller's name and takes stock.
  FeedingInput Input(double qty, const std::string& feed = "测试饲料") const {
    FeedingInput in;
    in.log_date = "2031-05-01";
    in.pond_id = pond_;
    in.batch_id = batch_;
    in.feed_name = feed;
    in.qty = qty;
    in.times = 2;
    in.method = "投料机";
    in.remark = "备注";
    return in;
  }
  // Runs one service in its own committed transaction.
  template <typename Run>
  auto Commit(Run run) {
    // Commits only if the service succeeded; after an error the transaction goes out of scope
    // uncommitted and the result is returned for the test to inspect.
    auto tx = f_.store().Begin();
    EXPECT_TRUE(tx.ok());
    auto r = run(*tx);
    if (r.ok()) {
      EXPECT_TRUE(tx->Commit().ok());
    }
    return r;
  }
  // After a failure it records the message and returns a blank Feeding, so the test goes on with
  // id 0 and later checks may fail as a consequence.
  Feeding Create(const FeedingInput& in) {
    auto r = Commit([&](auto& tx) { return CreateFeeding(tx, in, "系统管理员", kNow); });
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? *r : Feeding{};
  }
  // Edits under another name and time than Create, so a test can tell who caused a movement.
  Status Update(int64_t id, const FeedingInput& in) {
    return Commit([&](auto& tx) { return UpdateFeeding(tx, id, in, "李四", kLater); }).status();
  }
  // kToday is the date that the returned stock movement gets, whatever day the feeding was for.
  Status Delete(int64_t id) {
    return Commit([&](auto& tx) { return DeleteFeeding(tx, id, "李四", kToday, kLater); }).status();
  }
  // Unwraps the Result but keeps the optional: a feeding without a link is a normal answer that
  // tests check for.
  std::optional<FeedLink> Link(int64_t id) {
    auto conn = f_.store().Acquire();
    return *FindFeedLink(conn, id);
  }
  // The first * unwraps the Result and the second the optional, so the id must exist. Deleted
  // feedings are found as well, which the deletion checks rely on.
  Feeding Stored(int64_t id) {
    auto conn = f_.store().Acquire();
    return **FindFeeding(conn, id);
  }
  // COALESCE gives 0 when the batch has no feed cost rows left.
  double CostSum() {
    return f_.Float(
        "SELECT COALESCE(SUM(amount), 0) FROM cost_alloc WHERE item = '饲料' AND batch_id = ?",
        {batch_});
  }
  // The batch's feed cost rows, as text.
  std::string CostRows() {
    // The fixed order makes two dumps comparable as text, so a test can show that no row was
    // added, removed or changed.
    auto rows = f_.store().Query(
        "SELECT id, batch_id, amount, period FROM cost_alloc WHERE item = '饲料' ORDER BY id");
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? rows->dump() : "?";
  }
  // A feeding written before feed_link existed: the record and, when it took
  // stock, the stock already lowered, but no link.
  int64_t Legacy(double qty, double unit_price) {
    // Written in plain SQL because CreateFeeding would also write a link. no_stock is left to its
    // default, so the price alone tells whether stock was taken.
    f_.Exec(
        "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, method, "
        "operator, unit_price, amount, feed_coef, status, created_at, updated_at) "
        "VALUES ('2031-04-01', ?, ?, '测试饲料', ?, 1, '', '老员工', ?, ?, 0, '正常', ?, ?)",
        {pond_, batch_, qty, unit_price, qty * unit_price, kNow, kNow});
    // The row just inserted has the highest id.
    const int64_t id = f_.Int("SELECT MAX(id) FROM feed_log");
    {
      // The upgrade that added the summaries built them from such records.
      auto conn = f_.store().Acquire();
      EXPECT_TRUE(db::RebuildSummaries(conn).ok());
    }
    // A price above 0 stands for stock taken: Legacy(125, 2) lowers the item by 125 and books a
    // cost of 250, while Legacy(30, 0) does neither. The stock is lowered without a stock_flow
    // row, so there is no movement to refer to.
    if (unit_price > 0) {
      f_.Exec("UPDATE stock_item SET stock_qty = stock_qty - ? WHERE id = ?", {qty, item_});
      f_.Exec(
          "INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark) "
          "VALUES (?, '饲料', ?, '2031-04', '投喂领用', '投喂自动归集')",
          {batch_, qty * unit_price});
    }
    return id;
  }

  supplies_testing::Farm f_;
  int64_t pond_ = 0, batch_ = 0, item_ = 0;
};

// Follows one feeding through the record, the stock, the movement and the cost row. The input also
// needs tidying: 30.004 is stored as 30, 0 times as 1, and a blank operator becomes the caller's
// name.
TEST_F(FeedingTest, CreateReadsBackAndLinksWhatItTook) {
  FeedingInput in = Input(30.004);
  in.times = 0;
  in.operator_name = " ";
  Feeding made = Create(in);
  const Feeding f = Stored(made.id);
  EXPECT_EQ(f.log_date, "2031-05-01");
  EXPECT_EQ(f.pond_id, pond_);
  EXPECT_EQ(f.batch_id, batch_);
  EXPECT_EQ(f.feed_name, "测试饲料");
  EXPECT_DOUBLE_EQ(f.qty, 30);
  EXPECT_EQ(f.times, 1);
  EXPECT_EQ(f.method, "投料机");
  EXPECT_EQ(f.operator_name, "系统管理员");
  EXPECT_DOUBLE_EQ(f.unit_price, 2);
  EXPECT_DOUBLE_EQ(f.amount, 60);
  EXPECT_EQ(f.status, "正常");
  EXPECT_EQ(f.remark, "备注");
  EXPECT_EQ(f.created_at, kNow);
  EXPECT_EQ(f.updated_at, kNow);
  EXPECT_FALSE(f.is_deleted);
  // 100 on hand less the rounded 30.
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 70);

  auto link = Link(made.id);
  ASSERT_TRUE(link);
  // Both ids are dereferenced below, so the test has to stop here if either is missing.
  ASSERT_TRUE(link->flow_id && link->cost_id);
  EXPECT_TRUE(link->tracks_cost);
  auto conn = f_.store().Acquire();
  auto flow = **FindStockFlow(conn, *link->flow_id);
  EXPECT_EQ(flow.item_id, item_);
  EXPECT_EQ(flow.type, "投喂领用");
  EXPECT_DOUBLE_EQ(flow.qty, 30);
  EXPECT_EQ(flow.batch_no, "B2031-001");
  EXPECT_EQ(flow.operator_name, "系统管理员");
  EXPECT_EQ(flow.remark, "投喂记录自动扣减");
  auto cost = *conn.QueryOne("SELECT * FROM cost_alloc WHERE id = ?", {*link->cost_id});
  EXPECT_EQ(cost["batch_id"], batch_);
  EXPECT_EQ(cost["item"], "饲料");
  EXPECT_DOUBLE_EQ(cost["amount"].get<double>(), 60);
  EXPECT_EQ(cost["period"], "2031-05");
  EXPECT_EQ(cost["source"], "投喂领用");
  EXPECT_EQ(cost["remark"], "投喂自动归集");
}

// History brought in: with stock taken, a feed the stock never held takes
// nothing; without, nothing is taken whatever the name and the recorded price
// stands. Either way a feeding that took nothing is stored no_stock.
TEST_F(FeedingTest, HistoryBroughtInIsMarkedWhenItTookNothing) {
  // on_hand is the stock after the case. The cases share one item, so the 10 taken by the first
  // leaves 90 for the other two as well.
  struct Case {
    const char* feed;
    bool take_stock;
    bool no_stock;
    double price, amount, on_hand;
  };
  for (const Case& c :
       {Case{"测试饲料", true, false, 2, 20, 90}, Case{"旧料", true, true, 0, 0, 90},
        Case{"测试饲料", false, true, 3.5, 35, 90}}) {
    SCOPED_TRACE(std::string(c.feed) + (c.take_stock ? " taken" : " not taken"));
    FeedingOrigin origin;
    origin.take_stock = c.take_stock;
    // A recorded price is given only where no stock is taken: 10 at 3.5 makes 35. When stock is
    // taken the price comes from the item, 2, or is 0 if there is no such item.
    origin.unit_price = c.take_stock ? 0 : 3.5;
    // Lets a feed without a stock item through; the end of this test creates the same feed without
    // this origin and is refused.
    origin.require_item = false;
    auto made = Commit(
        [&](auto& tx) { return CreateFeeding(tx, Input(10, c.feed), "导入", kNow, origin); });
    ASSERT_TRUE(made.ok()) << made.message();
    const Feeding f = Stored(made->id);
    EXPECT_EQ(f.no_stock, c.no_stock);
    EXPECT_DOUBLE_EQ(f.unit_price, c.price);
    EXPECT_DOUBLE_EQ(f.amount, c.amount);
    EXPECT_DOUBLE_EQ(f_.Qty(item_), c.on_hand);
    // A link is written even when nothing was taken; it then has no flow_id.
    EXPECT_EQ(Link(made->id)->flow_id.has_value(), !c.no_stock);
  }
  // Editing a history feeding that keeps taking nothing keeps its price.
  const int64_t old = f_.Int("SELECT MAX(id) FROM feed_log");
  FeedingInput more = Input(20);
  // Input leaves no_stock false, which would make this edit take stock. With it set the old price
  // stays, so 20 at 3.5 makes 70.
  more.no_stock = true;
  ASSERT_TRUE(Update(old, more).ok());
  EXPECT_DOUBLE_EQ(Stored(old).amount, 70);
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 90);
  // Entered now, the same unknown feed is refused.
  auto refused =
      Commit([&](auto& tx) { return CreateFeeding(tx, Input(10, "旧料"), "系统管理员", kNow); });
  EXPECT_EQ(refused.status().kind(), ErrorKind::kInvalidInput);
  EXPECT_EQ(refused.message(), kFeedNotInStock);
}

// The coefficient is the feed given to the batch so far divided by the weight gained, rounded to
// two places: 2800 / 1750 = 1.6, then 3200 / 1750 = 1.83.
TEST_F(FeedingTest, CoefficientOfTheBatchIsWrittenIntoTheFeeding) {
  f_.Exec("UPDATE batch SET est_weight = 2250 WHERE id = ?", {batch_});  // 1750 kg gained
  // The feedings below total 3201, far more than the fixture's 100.
  f_.Exec("UPDATE stock_item SET stock_qty = 5000 WHERE id = ?", {item_});
  Feeding a = Create(Input(2800));
  EXPECT_DOUBLE_EQ(a.feed_coef, 1.6);
  EXPECT_EQ(a.status, "正常");
  Feeding b = Create(Input(400));
  // Counts both feedings, not just this one's 400, and is high enough to change the status.
  EXPECT_DOUBLE_EQ(b.feed_coef, 1.83);
  EXPECT_EQ(b.status, "饵料系数偏高");
  EXPECT_DOUBLE_EQ(Stored(b.id).feed_coef, 1.83);
  EXPECT_DOUBLE_EQ(Stored(a.id).feed_coef, 1.6) << "earlier feedings keep theirs";
  // Without a batch there is no growth to divide by, so the coefficient is 0 and the status
  // normal.
  FeedingInput none = Input(1);
  none.batch_id = 0;
  Feeding c = Create(none);
  EXPECT_EQ(c.feed_coef, 0);
  EXPECT_EQ(c.status, "正常");
  // Moving a feeding off its batch clears its coefficient and its cost row.
  FeedingInput off = Input(400);
  // Feed and quantity stay the same; only the batch goes.
  off.batch_id = 0;
  ASSERT_TRUE(Update(b.id, off).ok());
  EXPECT_EQ(Stored(b.id).feed_coef, 0);
  EXPECT_EQ(Stored(b.id).status, "正常");
  // The 2800 at price 2 remain; the 800 of the moved feeding are gone.
  EXPECT_DOUBLE_EQ(CostSum(), 5600);
}

// Each case breaks one rule and expects both the kind of error and the exact message.
TEST_F(FeedingTest, RefusalsCarryTheirKindAndChangeNothing) {
  const int64_t other_pond = f_.AddPond("F2");
  const int64_t other_batch = f_.AddBatch("B2031-002", other_pond);
  const int64_t dead = f_.AddBatch("B2031-003", pond_);
  f_.Exec("UPDATE batch SET is_deleted = 1 WHERE id = ?", {dead});
  const int64_t gone_pond = f_.AddPond("F3");
  f_.Exec("UPDATE pond SET is_deleted = 1 WHERE id = ?", {gone_pond});
  Feeding kept = Create(Input(50));  // 50 left
  // Takes 1 and gives it back on deletion, so 50 are still on hand and the cases have a deleted
  // feeding to refer to.
  Feeding gone = Create(Input(1));
  ASSERT_TRUE(Delete(gone.id).ok());
  // Starts from a valid input of 10, which the stock could cover, so the change made is the sole
  // reason for the refusal.
  auto with = [&](std::function<void(FeedingInput&)> change) {
    FeedingInput in = Input(10);
    change(in);
    return in;
  };
  // Taken after the setup, so that only the cases themselves could alter it.
  const std::string before = f_.Snapshot();
  struct Case {
    const char* what;
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"no date",
       [&](auto& tx) {
         return CreateFeeding(tx, with([](auto& i) { i.log_date = ""; }), "u", kNow).status();
       },
       ErrorKind::kInvalidInput, "投喂日期与塘口不能为空"},
      {"bad date",
       [&](auto& tx) {
         // Well formed, but April has 30 days.
         return CreateFeeding(tx, with([](auto& i) { i.log_date = "2031-04-31"; }), "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "投喂日期格式不正确，应为 YYYY-MM-DD"},
      {"after today",
       [&](auto& tx) {
         return CreateFeeding(tx, with([](auto& i) { i.log_date = "2031-05-07"; }), "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "投喂日期不能晚于今天"},
      {"no feed",
       [&](auto& tx) {
         return CreateFeeding(tx, with([](auto& i) { i.feed_name = " "; }), "u", kNow).status();
       },
       ErrorKind::kInvalidInput, "请填写饵料名称"},
      {"nothing fed",
       [&](auto& tx) {
         // Rounds to 0.00, so the check has to apply to the rounded quantity.
         return CreateFeeding(tx, with([](auto& i) { i.qty = 0.004; }), "u", kNow).status();
       },
       ErrorKind::kInvalidInput, "投喂量必须大于 0"},
      {"absurd times",
       [&](auto& tx) {
         return CreateFeeding(tx, with([](auto& i) { i.times = 1001; }), "u", kNow).status();
       },
       ErrorKind::kInvalidInput, "数值超出允许范围"},
      {"deleted pond",
       [&](auto& tx) {
         return CreateFeeding(tx, with([&](auto& i) {
                                i.pond_id = gone_pond;
                                // The batch belongs to another pond; clearing it keeps the batch
                                // check from being the one that refuses.
                                i.batch_id = 0;
                              }),
                              "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "所选塘口不存在"},
      {"another pond's batch",
       [&](auto& tx) {
         // A live batch, refused because it belongs to F2.
         return CreateFeeding(tx, with([&](auto& i) { i.batch_id = other_batch; }), "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "所选批次不存在或不属于该塘口"},
      {"deleted batch",
       [&](auto& tx) {
         // This batch is in the right pond, so its deletion alone causes the refusal. It goes
         // through UpdateFeeding to show that edits check the batch too.
         return UpdateFeeding(tx, kept.id, with([&](auto& i) { i.batch_id = dead; }), "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "所选批次不存在或不属于该塘口"},
      {"stock short on create",
       [&](auto& tx) { return CreateFeeding(tx, Input(50.01), "u", kNow).status(); },
       ErrorKind::kStockShort, "饵料库存不足，当前库存 50.00，请先补货入库"},
      // 50 back first: 100 on hand, and 100.01 is more.
      {"stock short on edit",
       [&](auto& tx) { return UpdateFeeding(tx, kept.id, Input(100.01), "u", kNow).status(); },
       ErrorKind::kStockShort, "饵料库存不足，当前库存 100.00"},
      {"edit of a deleted feeding",
       [&](auto& tx) { return UpdateFeeding(tx, gone.id, Input(1), "u", kNow).status(); },
       ErrorKind::kNotFound, "投喂记录不存在"},
      {"delete twice",
       [&](auto& tx) { return DeleteFeeding(tx, gone.id, "u", kToday, kNow).status(); },
       ErrorKind::kNotFound, "投喂记录不存在"},
  };
  for (const auto& c : cases) {
    // These transactions are not committed, so each case starts from the same rows.
    auto tx = f_.store().Begin();
    ASSERT_TRUE(tx.ok());
    Status st = c.run(*tx);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(f_.Snapshot(), before);
}

// Follows one feeding through edits and deletion. Its first item goes from 100 to 50, to 60 and
// back to 100, as a linked movement is reversed in full before the new quantity is taken.
TEST_F(FeedingTest, LinkedEditsMoveStockOnlyForANewFeedOrQuantity) {
  Feeding fed = Create(Input(50));  // 100 → 50
  // Counted after the first taking, so later checks measure only what the edits add.
  const int64_t flows = f_.Flows(item_);
  const auto first = Link(fed.id);

  // Remark, date, times, operator: nothing moves; price, amount and the link stay.
  FeedingInput same = Input(50.001);
  same.remark = "只改备注";
  same.log_date = "2031-05-02";
  same.times = 3;
  // A price unlike the recorded 2 shows which one an edit uses: the amount stays 100 here and
  // changes only once stock moves.
  f_.Exec("UPDATE stock_item SET avg_price = 9 WHERE id = ?", {item_});
  ASSERT_TRUE(Update(fed.id, same).ok());
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 50);
  EXPECT_EQ(f_.Flows(item_), flows);
  EXPECT_DOUBLE_EQ(Stored(fed.id).unit_price, 2);
  EXPECT_DOUBLE_EQ(Stored(fed.id).amount, 100);
  EXPECT_EQ(Stored(fed.id).remark, "只改备注");
  EXPECT_EQ(Link(fed.id)->flow_id, first->flow_id);
  // The new date is in the same month, so the period is unchanged.
  EXPECT_EQ(f_.Text("SELECT period FROM cost_alloc WHERE id = ?", {*first->cost_id}), "2031-05");

  // A new quantity: the 50 of its movement back, 40 out at today's price.
  ASSERT_TRUE(Update(fed.id, Input(40)).ok());
  // 50 on hand, plus 50 back, less 40.
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 60);
  // One movement for the return and one for the new taking.
  EXPECT_EQ(f_.Flows(item_), flows + 2);
  EXPECT_DOUBLE_EQ(Stored(fed.id).unit_price, 9);
  // 40 at the new price 9; the first amount of 100 is replaced, not added to.
  EXPECT_DOUBLE_EQ(CostSum(), 360);
  const auto second = Link(fed.id);
  EXPECT_NE(second->flow_id, first->flow_id);
  EXPECT_EQ(second->cost_id, first->cost_id) << "the same cost row follows the feeding";
  auto back = *f_.store().QueryOne(
      "SELECT qty, pond_id, flow_date, operator, remark FROM stock_flow WHERE item_id = ? AND "
      "type = '投喂冲销'",
      {item_});
  EXPECT_DOUBLE_EQ(back["qty"].get<double>(), 50);
  // The day given by Input, not the day of the edit in kLater.
  EXPECT_EQ(back["flow_date"], "2031-05-01");
  EXPECT_EQ(back["operator"], "李四");
  EXPECT_EQ(back["remark"], "修改投喂记录冲销");
  EXPECT_EQ(f_.Text("SELECT remark FROM stock_flow WHERE id = ?", {*second->flow_id}),
            "修改投喂记录重新扣减");

  // A new feed: the old item gets its 40 back, the new one gives 5.
  const int64_t other = f_.AddItem("后到的料", 100, 1);
  ASSERT_TRUE(Update(fed.id, Input(5, "后到的料")).ok());
  // 60 on hand plus the 40 returned.
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 100);
  EXPECT_DOUBLE_EQ(f_.Qty(other), 95);

  // A feeding that took nothing returns nothing, even once an item of its
  // name exists; taking stock again then takes from it.
  FeedingInput outside = Input(30, "无库存料");
  // Without this flag a feed that has no stock item would be refused.
  outside.no_stock = true;
  Feeding free = Create(outside);
  EXPECT_FALSE(Link(free.id)->flow_id);
  EXPECT_TRUE(Stored(free.id).no_stock);
  // Now the name matches an item, but the feeding has no movement, so there is nothing to give
  // back to it.
  const int64_t late = f_.AddItem("无库存料", 100, 1);
  outside.remark = "只改备注";
  ASSERT_TRUE(Update(free.id, outside).ok());
  EXPECT_DOUBLE_EQ(f_.Qty(late), 100) << "an edit of the remark alone takes nothing";
  // Input leaves no_stock false, so this edit takes 10 and gives the feeding its first movement.
  ASSERT_TRUE(Update(free.id, Input(10, "无库存料")).ok());
  EXPECT_DOUBLE_EQ(f_.Qty(late), 90);
  EXPECT_FALSE(Stored(free.id).no_stock);

  // Deletion puts back the linked movement, dated today, and removes its cost row.
  f_.Exec("UPDATE stock_item SET is_deleted = 1 WHERE id = ?", {late});
  ASSERT_TRUE(Delete(free.id).ok()) << "an item deleted since takes nothing back";
  EXPECT_DOUBLE_EQ(f_.Qty(late), 90);
  ASSERT_TRUE(Delete(fed.id).ok());
  EXPECT_DOUBLE_EQ(f_.Qty(other), 100);
  // The newest movement comes first: the return made by the deletion.
  EXPECT_EQ(f_.Text("SELECT flow_date FROM stock_flow WHERE item_id = ? ORDER BY id DESC", {other}),
            kToday);
  // Both deleted feedings were booked to this batch, so none of its feed cost rows may remain.
  EXPECT_EQ(
      f_.Int("SELECT COUNT(*) FROM cost_alloc WHERE item = '饲料' AND batch_id = ?", {batch_}), 0);
  EXPECT_FALSE(Link(fed.id));
  EXPECT_TRUE(Stored(fed.id).is_deleted);
}

// Without a link, the service has only the record to go by: the item is found by feed name, the
// quantity is the stored one, and a price of 0 means nothing was taken.
TEST_F(FeedingTest, AFeedingOlderThanTheLinksIsPutBackByItsNameAndQuantity) {
  // Raised so that the 125 which Legacy takes leave a round 1000.
  f_.Exec("UPDATE stock_item SET stock_qty = 1125 WHERE id = ?", {item_});
  const int64_t old = Legacy(125, 2);  // took 125: 1000 on hand
  std::string cost_rows = CostRows();
  ASSERT_DOUBLE_EQ(f_.Qty(item_), 1000);

  // An edit of the remark moves no stock and keeps the record's price.
  FeedingInput same = Input(125);
  // Keeps the record's own date, so the remark is the change that matters.
  same.log_date = "2031-04-01";
  same.remark = "补记";
  ASSERT_TRUE(Update(old, same).ok());
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 1000);
  // Legacy lowered the stock without a movement, so any row here would come from the edit.
  EXPECT_EQ(f_.Flows(item_), 0);
  EXPECT_DOUBLE_EQ(Stored(old).amount, 250);
  EXPECT_FALSE(Link(old)) << "still nothing known of its movement";

  // A new quantity puts the 125 back by name, takes the 100 and from then on
  // knows its movement; its old cost row, unknown to it, is left alone.
  ASSERT_TRUE(Update(old, Input(100)).ok());
  // 1000 plus the old 125, less 100.
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 1025);
  auto link = Link(old);
  ASSERT_TRUE(link && link->flow_id);
  // The feeding cannot tell which cost row is its own, so the link is marked as not tracking cost;
  // booking a new one would count the feed twice.
  EXPECT_FALSE(link->tracks_cost);
  EXPECT_FALSE(link->cost_id);
  EXPECT_EQ(CostRows(), cost_rows);
  ASSERT_TRUE(Update(old, Input(80)).ok());
  // 1025 plus 100, less 80.
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 1045) << "the linked 100 back, 80 out";

  // Deleting another one puts its quantity back by name too.
  const int64_t other = Legacy(45, 2);
  // The 1045 on hand less the 45 that Legacy takes.
  ASSERT_DOUBLE_EQ(f_.Qty(item_), 1000);
  // Dumped again because Legacy has just added a cost row.
  cost_rows = CostRows();
  ASSERT_TRUE(Delete(other).ok());
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 1045);
  EXPECT_EQ(CostRows(), cost_rows) << "its cost row is left alone";

  // One saved without an item of its name carries no price and took nothing.
  const int64_t unpriced = Legacy(30, 0);
  ASSERT_TRUE(Update(unpriced, Input(20)).ok());
  // 1045 less 20; returning the 30 as well would give 1055.
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 1025) << "nothing back, 20 out";
  const int64_t unpriced2 = Legacy(30, 0);
  ASSERT_TRUE(Delete(unpriced2).ok());
  // The deletion leaves the stock as it was, since a price of 0 marks a feeding that took nothing.
  EXPECT_DOUBLE_EQ(f_.Qty(item_), 1025);
}

TEST_F(FeedingTest, EditingADemonstrationFeedingTakesNoStockTwice) {
  // The demonstration's feedings have no link. An item of the feed's name
  // added later must not lose the feeding's quantity to an edit of the remark.
  auto conn_rows = f_.store().Query(
      "SELECT id, log_date, pond_id, batch_id, feed_name, qty FROM feed_log ORDER BY id LIMIT 1");
  // The fixture adds no feeding, so this row comes with the store itself; the test needs at least
  // one.
  ASSERT_TRUE(conn_rows.ok() && !conn_rows->empty());
  const db::Json demo = (*conn_rows)[0];
  const int64_t id = demo["id"];
  const int64_t item = f_.AddItem(demo["feed_name"].get<std::string>(), 1000, 6.5);
  // Repeats the stored feed and quantity, the two values that decide whether stock moves.
  FeedingInput in;
  in.log_date = demo["log_date"];
  in.pond_id = demo["pond_id"];
  in.batch_id = demo["batch_id"];
  in.feed_name = demo["feed_name"];
  in.qty = demo["qty"].get<double>();
  in.remark = "只改备注";
  ASSERT_TRUE(Update(id, in).ok());
  EXPECT_DOUBLE_EQ(f_.Qty(item), 1000);
  // No movement at all, which also rules out a taking and a return that cancel out.
  EXPECT_EQ(f_.Flows(item), 0);
}

}  // namespace
}  // namespace tidemarsh::domain
