// The feeding log: deduction, reversal, cost rows and the coefficient.
#include <gtest/gtest.h>

#include <map>

#include "internal/api/records_testing.h"
#include "internal/base/dates.h"

namespace tidemarsh::api {
namespace {

using namespace records_testing;

// Drives the feeding endpoints over HTTP and then reads the store to see what each request did to
// stock, stock flows, cost rows and the coefficient. Each test builds its own farm with one pond,
// one batch and one feed item, and most then receive stock for that item. Quantities in the checks
// follow on from one another within a test, so a changed or moved request shifts the numbers after
// it. Refused requests are checked by comparing a snapshot taken before with one taken after.
struct Farm {
  TestServer t;
  // Members are initialised in the order they are declared: the login needs the server, and the
  // pond, batch and item need both. Keep this order.
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "T01");
  int64_t batch = MakeBatch(t, admin, pond, 10000, "50 g");  // 500 kg stocked
  int64_t item = MakeItem(t, admin, "测试饲料");

  // A valid body that takes from stock, since no_stock is not set. Tests change single fields of
  // it.
  Json Feed(double qty, const std::string& name = "测试饲料") const {
    return Json{{"log_date", "2025-04-01"}, {"pond_id", pond}, {"batch_id", batch},
                {"feed_name", name},        {"qty", qty},      {"times", 2}};
  }
  Answer Create(const Json& body) { return t.Post("/feeds", body.dump(), admin); }
  // Returns 0 after a failed creation, so the test reports the failure and goes on.
  int64_t CreateOK(const Json& body) {
    Answer a = Create(body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.status == 200 ? a.data()["id"].get<int64_t>() : 0;
  }
  std::string Path(int64_t id) const { return "/feeds/" + std::to_string(id); }
  int64_t CostRows() {
    return Count(t, "SELECT COUNT(*) FROM cost_alloc WHERE batch_id = ? AND item = '饲料'",
                 {batch});
  }
  double CostSum() {
    // SUM over no rows is NULL; COALESCE turns that into 0 for a batch without feed costs.
    return *t.store().QueryFloat(
        "SELECT COALESCE(SUM(amount), 0) FROM cost_alloc WHERE item = '饲料' AND batch_id = ?",
        {batch});
  }
};

TEST(Feeds, CreateDeductsAndBooksCost) {
  Farm f;
  Receive(f.t, f.admin, f.item, 80, 4.125);
  const std::string before = Snapshot(f.t);
  // 100 kg against the 80 received: the feeding is refused as a whole, not cut down to what is
  // there.
  Answer refused = f.Create(f.Feed(100));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["code"], "STOCK_NOT_ENOUGH");
  EXPECT_EQ(refused.message(), "饵料库存不足，当前库存 80.00，请先补货入库");
  EXPECT_EQ(Snapshot(f.t), before) << "a refused feeding changes nothing";

  Json body = f.Feed(30);
  // A count of 0 is accepted and stored as 1, as checked below.
  body["times"] = 0;
  int64_t id = f.CreateOK(body);
  // 80 received less 30 fed.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 50);
  auto rec = *f.t.store().QueryOne(
      "SELECT unit_price, amount, times, operator, feed_coef, status FROM feed_log WHERE id = ?",
      {id});
  // The average price stays 4.125 (not rounded to 4.13); only the amount
  // is rounded: 30 × 4.125 = 123.75.
  EXPECT_DOUBLE_EQ(rec["unit_price"].get<double>(), 4.125);
  EXPECT_DOUBLE_EQ(rec["amount"].get<double>(), 123.75);
  EXPECT_EQ(rec["times"], 1);
  // The body names no operator, so the name of the logged-in user is stored.
  EXPECT_EQ(rec["operator"], "系统管理员");
  auto flow = *f.t.store().QueryOne(
      "SELECT type, qty, price, amount, batch_no, pond_id, operator, flow_date, remark "
      "FROM stock_flow WHERE item_id = ? ORDER BY id DESC",
      {f.item});
  EXPECT_EQ(flow["type"], "投喂领用");
  EXPECT_DOUBLE_EQ(flow["qty"].get<double>(), 30);
  EXPECT_EQ(flow["batch_no"], "B2031-001");
  EXPECT_EQ(flow["pond_id"], f.pond);
  // The stock flow carries the feeding's own date, not the day it was entered.
  EXPECT_EQ(flow["flow_date"], "2025-04-01");
  EXPECT_EQ(flow["remark"], "投喂记录自动扣减");
  EXPECT_EQ(f.CostRows(), 1);
  EXPECT_DOUBLE_EQ(f.CostSum(), 123.75);

  // Taken from no stock by choice: no deduction, price 0, no cost row; no batch is null.
  Json free = f.Feed(500, "不在库的料");
  free["batch_id"] = 0;
  free["no_stock"] = true;
  int64_t none = f.CreateOK(free);
  auto r2 = *f.t.store().QueryOne("SELECT unit_price, amount, batch_id FROM feed_log WHERE id = ?",
                                  {none});
  EXPECT_EQ(r2["unit_price"], 0);
  EXPECT_EQ(r2["amount"], 0);
  EXPECT_TRUE(r2["batch_id"].is_null());
  // Still the one row of the first feeding.
  EXPECT_EQ(f.CostRows(), 1);
  // The newest log row. Its detail shows the quantity with two decimals and the times from the
  // body.
  auto log = *f.t.store().QueryOne("SELECT target, detail FROM sys_log ORDER BY id DESC");
  EXPECT_EQ(log["target"], "不在库的料");
  EXPECT_EQ(log["detail"], "2025-04-01 500.00 kg，2 次");
}

// A feed name no stock item has is refused unless the feeding says it takes
// nothing from stock; the list shows which feedings took nothing.
TEST(Feeds, AFeedOutsideTheStockNeedsNoStockAndTheListShowsIt) {
  Farm f;
  Receive(f.t, f.admin, f.item, 100, 2);
  const std::string before = Snapshot(f.t);
  // The name has to match an item exactly: a trailing space or a mere beginning of the name finds
  // none.
  for (const char* name : {"自配料", "测试饲料 ", "测试"}) {
    Answer a = f.Create(f.Feed(10, name));
    EXPECT_EQ(a.status, 400) << name;
    EXPECT_EQ(a.body["code"], "INVALID_INPUT");
    EXPECT_EQ(a.message(), "饵料不在库存中，请选择库存物品或选择不扣库存");
  }
  Json unreadable = f.Feed(10, "自配料");
  // A text in place of a boolean makes the body unreadable, so this message comes before any
  // question of stock.
  unreadable["no_stock"] = "yes";
  EXPECT_EQ(f.Create(unreadable).message(), "投喂信息填写不完整");
  EXPECT_EQ(Snapshot(f.t), before) << "a refused feeding changes nothing";

  Json own = f.Feed(10, "自配料");
  own["no_stock"] = true;
  const int64_t unstocked = f.CreateOK(own);
  // An item's name with "不扣库存" takes nothing either.
  Json aside = f.Feed(20);
  aside["no_stock"] = true;
  const int64_t kept = f.CreateOK(aside);
  const int64_t taken = f.CreateOK(f.Feed(30));
  // Just the third feeding took stock: 100 - 30 = 70, at a cost of 30 × 2 = 60.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 70);
  EXPECT_DOUBLE_EQ(f.CostSum(), 60);
  // Maps each listed feeding's id to its no_stock mark and its amount, so one comparison covers
  // all the feedings of the pond.
  auto marks = [&] {
    std::map<int64_t, std::pair<int, double>> out;
    Answer list = f.t.Get("/feeds?pond_id=" + std::to_string(f.pond), f.admin);
    EXPECT_EQ(list.status, 200) << list.raw;
    for (const Json& row : list.data()["list"])
      out[row["id"].get<int64_t>()] = {row["no_stock"].get<int>(), row["amount"].get<double>()};
    return out;
  };
  using Mark = std::pair<int, double>;
  EXPECT_EQ(marks(),
            (std::map<int64_t, Mark>{{unstocked, {1, 0}}, {kept, {1, 0}}, {taken, {0, 60}}}));

  // Edits: an outside feed cannot start taking stock by name; a stocked one
  // set to "不扣库存" puts its feed back and drops its cost; one set back
  // takes it again.
  own["no_stock"] = false;
  Answer refused = f.t.Put(f.Path(unstocked), own.dump(), f.admin);
  EXPECT_EQ(refused.message(), "饵料不在库存中，请选择库存物品或选择不扣库存");
  Json off = f.Feed(30);
  off["no_stock"] = true;
  ASSERT_EQ(f.t.Put(f.Path(taken), off.dump(), f.admin).status, 200);
  // The 30 kg come back: 70 + 30 = 100.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 100);
  EXPECT_EQ(f.CostRows(), 0);
  ASSERT_EQ(f.t.Put(f.Path(kept), f.Feed(20).dump(), f.admin).status, 200);
  // Without the mark the edit takes its 20 kg: 100 - 20 = 80, at a cost of 40.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 80);
  EXPECT_EQ(marks(),
            (std::map<int64_t, Mark>{{unstocked, {1, 0}}, {kept, {0, 40}}, {taken, {1, 0}}}));
}

TEST(Feeds, CoefficientAndAlert) {
  Farm f;
  // Enough stock for all feedings of this test, so that no shortage gets in the way of the
  // coefficient.
  Receive(f.t, f.admin, f.item, 5000, 3);
  // The count ledger takes no sample dated after today: stocked and sampled
  // in the past.
  ASSERT_TRUE(
      f.t.store().Exec("UPDATE batch SET stock_date = '2026-03-08' WHERE id = ?", {f.batch}).ok());
  ASSERT_EQ(
      f.t.Post(
             "/batches/" + std::to_string(f.batch) + "/samples",
             Json{{"sample_date", "2026-04-01"}, {"avg_weight", 250}, {"survival_rate", 90}}.dump(),
             f.admin)
          .status,
      200);  // 2250 kg, 1750 kg gained
  // Feed divided by weight gained: 2800 / 1750 = 1.6.
  Answer a = f.Create(f.Feed(2800));
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_DOUBLE_EQ(a.data()["feed_coef"].get<double>(), 1.6);
  EXPECT_EQ(a.data()["status"], "正常");
  // The coefficient uses all feed given to the batch so far: (2800 + 400) / 1750 = 1.828...,
  // stored as 1.83.
  Answer b = f.Create(f.Feed(400));
  EXPECT_DOUBLE_EQ(b.data()["feed_coef"].get<double>(), 1.83);
  EXPECT_EQ(b.data()["status"], "饵料系数偏高");
  auto stored = *f.t.store().QueryOne("SELECT feed_coef, status FROM feed_log WHERE id = ?",
                                      {b.data()["id"].get<int64_t>()});
  EXPECT_DOUBLE_EQ(stored["feed_coef"].get<double>(), 1.83);
  EXPECT_EQ(stored["status"], "饵料系数偏高");
  // The earlier record keeps the coefficient it was saved with.
  EXPECT_DOUBLE_EQ(*f.t.store().QueryFloat("SELECT feed_coef FROM feed_log WHERE id = ?",
                                           {a.data()["id"].get<int64_t>()}),
                   1.6);
  // Raises the alert limit to 2. The next feeding is judged by the new value without a restart,
  // and 3200.01 / 1750 is still 1.83.
  ASSERT_TRUE(
      f.t.store().Exec("UPDATE sys_config SET value = '2' WHERE key = 'feed_coef_alert'").ok());
  Answer c = f.Create(f.Feed(0.01));
  EXPECT_EQ(c.data()["status"], "正常");
  // 500 kg sold (2000 fish of 250 g) leave the pond but stay in the gain:
  // 1750 kg standing + 500 kg sold − 500 kg stocked.
  ASSERT_EQ(f.t.Post("/customers", R"({"name":"收鱼人"})", f.admin).status, 200);
  // The customer just created is the newest, so it has the highest id.
  const int64_t customer = Count(f.t, "SELECT MAX(id) FROM customer");
  Answer sale = f.t.Post("/harvests",
                         Json{{"pond_id", f.pond},
                              {"batch_id", f.batch},
                              {"customer_id", customer},
                              {"net", 500},
                              {"price", 10},
                              {"harvest_date", "2026-05-01"}}
                             .dump(),
                         f.admin);
  ASSERT_EQ(sale.status, 200) << sale.raw;
  // The sale lowers the standing weight from 2250 to 1750 kg.
  EXPECT_DOUBLE_EQ(*f.t.store().QueryFloat("SELECT est_weight FROM batch WHERE id = ?", {f.batch}),
                   1750);
  // The feed adds up to 2800 + 400 + 0.01 + 299.99 = 3500. Had the sold fish been left out of the
  // gain, the divisor would be 1250 and the result 2.8.
  EXPECT_DOUBLE_EQ(f.Create(f.Feed(299.99)).data()["feed_coef"].get<double>(), 2);  // 3500 / 1750
  // Without a batch: 0 and "正常".
  Json nb = f.Feed(1);
  nb["batch_id"] = 0;
  Answer d = f.Create(nb);
  EXPECT_EQ(d.data()["feed_coef"], 0);
  EXPECT_EQ(d.data()["status"], "正常");
}

TEST(Feeds, EditPutsBackExactlyWhatItTook) {
  Farm f;
  Receive(f.t, f.admin, f.item, 55, 2);
  int64_t id = f.CreateOK(f.Feed(50));
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 5);
  const std::string before = Snapshot(f.t);
  // An edit first puts back the old 50 kg, so 55 are on hand, as the message says, and 60 are
  // still too many.
  Answer refused = f.t.Put(f.Path(id), f.Feed(60).dump(), f.admin);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["code"], "STOCK_NOT_ENOUGH");
  EXPECT_EQ(refused.message(), "饵料库存不足，当前库存 55.00");
  // The put-back belongs to the same transaction, so the refusal undoes it as well.
  EXPECT_EQ(Snapshot(f.t), before);

  // 50 back, 40 out: 15 left; the cost row follows the new amount.
  ASSERT_EQ(f.t.Put(f.Path(id), f.Feed(40).dump(), f.admin).status, 200);
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 15);
  EXPECT_EQ(f.CostRows(), 1);
  // 40 × 2 = 80 replaces the earlier 100 in the same single row.
  EXPECT_DOUBLE_EQ(f.CostSum(), 80);
  auto rev = *f.t.store().QueryOne(
      "SELECT type, qty, flow_date, remark FROM stock_flow WHERE item_id = ? AND type = '投喂冲销'",
      {f.item});
  // The reversal is booked as a flow of its own with the full old quantity, not as the difference
  // of 10.
  EXPECT_DOUBLE_EQ(rev["qty"].get<double>(), 50);
  EXPECT_EQ(rev["remark"], "修改投喂记录冲销");

  // A feeding that took nothing returns nothing, even once an item of its name exists.
  Json unstocked = f.Feed(30, "后到的料");
  unstocked["no_stock"] = true;
  int64_t free = f.CreateOK(unstocked);
  int64_t later = MakeItem(f.t, f.admin, "后到的料");
  Receive(f.t, f.admin, later, 100, 1);
  // This body has no no_stock mark, so the edit takes 10 kg from the item that now exists: 100 -
  // 10 = 90. Returning the former 30 would have given 120.
  ASSERT_EQ(f.t.Put(f.Path(free), f.Feed(10, "后到的料").dump(), f.admin).status, 200);
  EXPECT_DOUBLE_EQ(StockQty(f.t, later), 90);
  // 80 from the first feeding and 10 × 1 from this one.
  EXPECT_DOUBLE_EQ(f.CostSum(), 90);

  // Moving the record off the batch removes its cost row and its coefficient.
  Json off = f.Feed(40);
  off["batch_id"] = 0;
  ASSERT_EQ(f.t.Put(f.Path(id), off.dump(), f.admin).status, 200);
  // The 80 of the first feeding are gone; the 10 of the other remain.
  EXPECT_DOUBLE_EQ(f.CostSum(), 10);
  // The quantity is unchanged at 40 kg, so the stock is too: the feed is still used, just not
  // charged to a batch.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 15);

  // Renaming the feed returns the old item's stock and takes the new one's.
  ASSERT_EQ(f.t.Put(f.Path(id), f.Feed(5, "后到的料").dump(), f.admin).status, 200);
  // The 40 kg return to the old item, 15 + 40 = 55, and 5 leave the new one, 90 - 5 = 85.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 55);
  EXPECT_DOUBLE_EQ(StockQty(f.t, later), 85);
}

// A feeding written before feed_link existed (a demonstration feeding, or
// one of a database restored from before the link) took its feed without
// leaving a link.
TEST(Feeds, AFeedingWithoutALinkIsNotTakenTwice) {
  Farm f;
  Receive(f.t, f.admin, f.item, 1125, 2);
  // Written straight into the table, because a feeding made through the endpoint would leave a
  // link.
  ASSERT_TRUE(f.t.store()
                  .Exec("INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, "
                        "unit_price, amount, status) VALUES ('2025-04-01', ?, ?, '测试饲料', 125, "
                        "1, 2, 250, '正常')",
                        {f.pond, f.batch})
                  .ok());
  // Sets the stock as if the feeding had taken its 125 kg: 1125 - 125 = 1000.
  ASSERT_TRUE(
      f.t.store().Exec("UPDATE stock_item SET stock_qty = 1000 WHERE id = ?", {f.item}).ok());
  const int64_t id = Count(f.t, "SELECT MAX(id) FROM feed_log");
  // Same feed and quantity as the stored record; just the remark differs.
  Json same = f.Feed(125);
  same["log_date"] = "2025-04-01";
  same["remark"] = "只改备注";
  ASSERT_EQ(f.t.Put(f.Path(id), same.dump(), f.admin).status, 200);
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 1000) << "an edit of the remark moves no stock";
  // A new quantity puts the 125 back and takes the 100.
  ASSERT_EQ(f.t.Put(f.Path(id), f.Feed(100).dump(), f.admin).status, 200);
  // 1000 + 125 - 100 = 1025.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 1025);
  ASSERT_EQ(f.t.Delete(f.Path(id), f.admin).status, 200);
  // The deletion gives back the 100 of the edited record, 1025 + 100 = 1125, which is the full
  // amount received.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 1125);
}

TEST(Feeds, DeleteReversesInOneTransaction) {
  Farm f;
  Receive(f.t, f.admin, f.item, 100, 2);
  int64_t id = f.CreateOK(f.Feed(30));
  // Marking the record fails: the reversal must be rolled back too.
  ASSERT_TRUE(f.t.store()
                  .Exec("CREATE TRIGGER no_delete BEFORE UPDATE OF is_deleted ON feed_log "
                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                  .ok());
  const std::string before = Snapshot(f.t);
  Answer failed = f.t.Delete(f.Path(id), f.admin);
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.message(), "refused by test");
  // An equal snapshot shows that neither the returned stock nor the removed cost row outlived the
  // failure.
  EXPECT_EQ(Snapshot(f.t), before);
  ASSERT_TRUE(f.t.store().Exec("DROP TRIGGER no_delete").ok());

  ASSERT_EQ(f.t.Delete(f.Path(id), f.admin).status, 200);
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 100);
  EXPECT_EQ(f.CostRows(), 0);
  auto rev = *f.t.store().QueryOne(
      "SELECT qty, flow_date, remark, pond_id FROM stock_flow WHERE item_id = ? ORDER BY id DESC",
      {f.item});
  // The reversal is dated on the day of deletion, although the feeding itself was on 2025-04-01.
  EXPECT_EQ(rev["flow_date"], Today());
  EXPECT_EQ(rev["remark"], "删除投喂记录冲销");
  const int64_t logs = Count(f.t, "SELECT COUNT(*) FROM sys_log");
  // A deleted record counts as absent for a second deletion and for an edit, and an id that is no
  // number gets the same answer.
  EXPECT_EQ(f.t.Delete(f.Path(id), f.admin).message(), "投喂记录不存在");
  EXPECT_EQ(f.t.Put(f.Path(id), f.Feed(1).dump(), f.admin).message(), "投喂记录不存在");
  EXPECT_EQ(f.t.Delete("/feeds/abc", f.admin).message(), "投喂记录不存在");
  // None of the three refusals may leave a log entry.
  EXPECT_EQ(Count(f.t, "SELECT COUNT(*) FROM sys_log"), logs);

  // A record that took nothing returns nothing on deletion.
  Json unstocked = f.Feed(30, "无库存料");
  unstocked["no_stock"] = true;
  int64_t free = f.CreateOK(unstocked);
  int64_t later = MakeItem(f.t, f.admin, "无库存料");
  ASSERT_EQ(f.t.Delete(f.Path(free), f.admin).status, 200);
  // The item was made after the feeding. Matching by name alone would have credited it with 30 kg.
  EXPECT_DOUBLE_EQ(StockQty(f.t, later), 0);
}

TEST(Feeds, BodyChecksBatchOfThePondAndScope) {
  Farm f;
  int64_t other_pond = MakePond(f.t, f.admin, "T02");
  int64_t other_batch = MakeBatch(f.t, f.admin, other_pond);
  // A batch of the right pond that is deleted again, to show that belonging to the pond is not
  // enough.
  int64_t dead = MakeBatch(f.t, f.admin, f.pond);
  ASSERT_EQ(f.t.Delete("/batches/" + std::to_string(dead), f.admin).status, 200);
  Receive(f.t, f.admin, f.item, 100, 1);
  const std::string before = Snapshot(f.t);
  struct Case {
    Json patch;
    std::string message;
  } cases[] = {
      {{{"log_date", ""}}, "投喂日期与塘口不能为空"},
      {{{"pond_id", 0}}, "投喂日期与塘口不能为空"},
      {{{"feed_name", " "}}, "请填写饵料名称"},
      {{{"qty", 0}}, "投喂量必须大于 0"},
      {{{"qty", -5}}, "投喂量必须大于 0"},
      {{{"qty", 1e308}}, "数值超出允许范围"},
      {{{"log_date", "2025-04-31"}}, "投喂日期格式不正确，应为 YYYY-MM-DD"},
      {{{"log_date", "2025-04-01 08:00:00"}}, "投喂日期格式不正确，应为 YYYY-MM-DD"},
      {{{"batch_id", other_batch}}, "所选批次不存在或不属于该塘口"},
      {{{"batch_id", dead}}, "所选批次不存在或不属于该塘口"},
      {{{"batch_id", 999999}}, "所选批次不存在或不属于该塘口"},
      {{{"pond_id", 999999}}, "所选塘口不存在"},
      {{{"times", 1.5}}, "投喂信息填写不完整"},
      {{{"qty", "10"}}, "投喂信息填写不完整"},
  };
  for (const auto& c : cases) {
    Json body = f.Feed(10);
    // Each patch replaces one field of a valid body, so the message can be put down to that field
    // alone.
    body.update(c.patch);
    Answer a = f.Create(body);
    EXPECT_EQ(a.status, 400) << body.dump();
    EXPECT_EQ(a.message(), c.message) << body.dump();
  }
  EXPECT_EQ(Snapshot(f.t), before);

  // A record in T01, the pond outside the worker's scope; the worker's edit and deletion of it
  // must fail below.
  int64_t theirs = f.CreateOK(f.Feed(10));
  // The role gets the menu and all three actions, so that the refusals below can come from the
  // pond scope alone.
  ASSERT_EQ(
      f.t.Put("/roles/worker",
              R"({"menus":["feed"],"actions":["feed:add","feed:edit","feed:delete"]})", f.admin)
          .status,
      200);
  // The worker is responsible for T02 and no other pond.
  std::string worker = f.t.LoginAs("worker", "[" + std::to_string(other_pond) + "]");
  // The scope is checked before the body is judged; his own pond's body is judged.
  Json bad = f.Feed(0);
  Answer refused = f.t.Post("/feeds", bad.dump(), worker);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.message(), "仅可查看本人负责的塘口");
  bad["pond_id"] = other_pond;
  bad["batch_id"] = other_batch;
  EXPECT_EQ(f.t.Post("/feeds", bad.dump(), worker).message(), "投喂量必须大于 0");
  Answer outside = f.t.Post("/feeds", f.Feed(10).dump(), worker);
  EXPECT_EQ(outside.status, 403);
  EXPECT_EQ(outside.message(), "仅可查看本人负责的塘口");
  // An edit naming his own pond still may not take over another pond's record.
  Json mine = f.Feed(10);
  mine["pond_id"] = other_pond;
  mine["batch_id"] = other_batch;
  // The body's pond is allowed here, so the refusal has to come from the stored record's pond.
  EXPECT_EQ(f.t.Put(f.Path(theirs), mine.dump(), worker).status, 403);
  EXPECT_EQ(f.t.Delete(f.Path(theirs), worker).status, 403);
  int64_t own = 0;
  {
    Answer a = f.t.Post("/feeds", mine.dump(), worker);
    ASSERT_EQ(a.status, 200) << a.raw;
    own = a.data()["id"];
  }
  // The other way round: the stored pond is his own, and the pond in the body is refused.
  EXPECT_EQ(f.t.Put(f.Path(own), f.Feed(10).dump(), worker).status, 403)
      << "nor move his record into another pond";
  Answer list = f.t.Get("/feeds", worker);
  // The first pond's feeding still exists but is left out of the total as well as of the rows.
  ASSERT_EQ(list.data()["total"], 1);
  EXPECT_EQ(list.data()["list"][0]["id"], own);
  EXPECT_EQ(list.data()["list"][0]["operator"], "测试worker");
}

TEST(Feeds, ListFilters) {
  Farm f;
  // Two feedings share a day and two share a name, so that filters and order can be told apart.
  for (auto [date, name] : {std::pair{"2025-03-01", "甲料"},
                            {"2025-03-08", "乙料"},
                            {"2025-03-08", "丙料"},
                            {"2025-03-09", "甲料"}}) {
    Json b = f.Feed(1, name);
    b["log_date"] = date;
    // None of these names is a stock item, so without the mark each creation would be refused.
    b["no_stock"] = true;
    f.CreateOK(b);
  }
  // Adds the pond to each query, so the counts cover just the four feedings made above.
  auto total = [&](const std::string& q) {
    Answer a = f.t.Get("/feeds?pond_id=" + std::to_string(f.pond) + "&" + q, f.admin);
    EXPECT_EQ(a.status, 200) << q << a.raw;
    return a.data()["total"].get<int>();
  };
  EXPECT_EQ(total(""), 4);
  EXPECT_EQ(total("date=2025-03-08"), 2);
  // The end date is included: both feedings of 8 March count, those of 1 and 9 March do not.
  EXPECT_EQ(total("date_from=2025-03-02&date_to=2025-03-08"), 2);
  // The keyword decodes to 甲 with a space on either side; the spaces are ignored and both 甲料
  // feedings match.
  EXPECT_EQ(total("keyword=%20%E7%94%B2%20"), 2);  // 甲
  EXPECT_EQ(total("keyword=T01%E5%8F%B7"), 4);     // the pond's name
  Answer first = f.t.Get("/feeds?pond_id=" + std::to_string(f.pond) + "&pageSize=2", f.admin);
  ASSERT_EQ(first.data()["list"].size(), 2u);
  // The newest day comes first, though the rows were entered from the oldest on.
  EXPECT_EQ(first.data()["list"][0]["log_date"], "2025-03-09");
  EXPECT_EQ(first.data()["list"][1]["feed_name"], "丙料");  // same day: newest id first
  EXPECT_EQ(first.data()["list"][0]["pond_name"], "T01号塘");
  EXPECT_EQ(first.data()["list"][0]["batch_no"], "B2031-001");
  Answer bad = f.t.Get("/feeds?date_from=2025-3-1", f.admin);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.message(), "日期筛选格式不正确，应为 YYYY-MM-DD");
}

}  // namespace
}  // namespace tidemarsh::api
