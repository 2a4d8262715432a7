// Stock items, receipts, issues and the ledger through the API.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/api/records_testing.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"

namespace tidemarsh::api {
namespace {

using namespace records_testing;

// The tail brings its own slash: Path(7, "/in") gives "/stocks/7/in", and without a tail the path
// names the item itself.
std::string Path(int64_t id, const std::string& tail = "") {
  return "/stocks/" + std::to_string(id) + tail;
}

// Uses a separate item for each question, so that the quantities of one part do not disturb the
// next.
TEST(Stocks, MovingAverageAndIssues) {
  TestServer t;
  std::string admin = t.Login();
  int64_t item = MakeItem(t, admin, "测试料");
  Receive(t, admin, item, 10, 3);
  Receive(t, admin, item, 10, 5);
  // Runs the query anew on each call, so the same expression shows the state after each receipt.
  auto row = [&] {
    return *t.store().QueryOne(
        "SELECT stock_qty, avg_price, supplier, expire_date FROM stock_item WHERE id = ?", {item});
  };
  EXPECT_DOUBLE_EQ(row()["stock_qty"].get<double>(), 20);
  // 10 at 3 and 10 at 5 are worth 80 together; divided by 20 that is 4.
  EXPECT_DOUBLE_EQ(row()["avg_price"].get<double>(), 4);
  // A receipt at price 0 lowers the average; one without supplier clears it.
  ASSERT_EQ(t.Post(Path(item, "/in"),
                   Json{{"qty", 20},
                        {"price", 0},
                        {"supplier", "甲"},
                        {"expire_date", "2031-01-01"},
                        {"flow_date", "2031-02-03"}}
                       .dump(),
                   admin)
                .status,
            200);
  // 20 at 4 plus 20 at 0 are still worth 80, now spread over 40, which gives 2.
  EXPECT_DOUBLE_EQ(row()["avg_price"].get<double>(), 2);
  EXPECT_EQ(row()["supplier"], "甲");
  Receive(t, admin, item, 1, 2);
  EXPECT_EQ(row()["supplier"], "");
  EXPECT_EQ(row()["expire_date"], "");

  int64_t fresh = MakeItem(t, admin, "新料");
  // With nothing in stock before, the average is simply the price of the receipt.
  Receive(t, admin, fresh, 4, 2.5);
  EXPECT_DOUBLE_EQ(*t.store().QueryFloat("SELECT avg_price FROM stock_item WHERE id = ?", {fresh}),
                   2.5);

  // Two decimals: receiving 1 and issuing 0.9 leaves 0.10, and that 0.10 can be issued.
  int64_t small = MakeItem(t, admin, "小料");
  Receive(t, admin, small, 1, 1);
  ASSERT_EQ(t.Post(Path(small, "/out"), R"({"qty":0.9})", admin).status, 200);
  EXPECT_DOUBLE_EQ(StockQty(t, small), 0.1);
  // In binary floating point 1 - 0.9 comes out slightly below 0.1. Without rounding the remaining
  // stock to two decimals, this issue would be refused as a shortage.
  Answer exact = t.Post(Path(small, "/out"), R"({"qty":0.1,"pond_id":0})", admin);
  ASSERT_EQ(exact.status, 200) << exact.raw;
  EXPECT_DOUBLE_EQ(StockQty(t, small), 0);
  auto flow = t.store().QueryOne(
      "SELECT flow_no, type, pond_id, price FROM stock_flow WHERE "
      "item_id = ? ORDER BY id DESC",
      {small});
  // No type was sent, so the default applies. The pond_id of 0 means no pond and is stored as
  // null.
  EXPECT_EQ((*flow)["type"], "领用出库");
  EXPECT_TRUE((*flow)["pond_id"].is_null());
  // The number is made of CK, the date without dashes and the item id without padding: item 12 on
  // 2031-02-03 would give CK-20310203-12.
  EXPECT_EQ((*flow)["flow_no"], "CK-" + [] {
    std::string d = Today();
    d.erase(std::remove(d.begin(), d.end(), '-'), d.end());
    return d;
  }() + "-" + std::to_string(small));

  int64_t three = MakeItem(t, admin, "三公斤");
  Receive(t, admin, three, 3, 1);
  const std::string before = Snapshot(t);
  // One hundredth more than the 3 in stock. A shortage has its own code, and its message gives the
  // stock with two decimals and the unit.
  Answer shortage = t.Post(Path(three, "/out"), R"({"qty":3.01})", admin);
  EXPECT_EQ(shortage.status, 400);
  EXPECT_EQ(shortage.body["code"], "STOCK_NOT_ENOUGH");
  EXPECT_EQ(shortage.message(), "库存不足，当前库存 3.00 kg");
  // 0.001 is 0 at two decimals and so counts as no quantity. The type 采购入库 belongs to receipts and
  // is refused for an issue. The first entry is written as std::pair to give the list its element
  // type.
  for (auto [body, message] :
       {std::pair{R"({"qty":0})", "出库数量必须大于 0"},
        {R"({"qty":0.001})", "出库数量必须大于 0"},
        {R"({"qty":1,"type":"采购入库"})", "出库类型不正确"},
        {R"({"qty":1,"flow_date":"2031-1-1"})", "出库日期格式不正确，应为 YYYY-MM-DD"},
        {R"({"qty":1,"pond_id":999999})", "所选塘口不存在"},
        {R"({"qty":1,"pond_id":1.5})", "出库数量必须大于 0"}}) {
    Answer a = t.Post(Path(three, "/out"), body, admin);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.message(), message) << body;
  }
  // A price of 1e300 can be read as a number, so it gets the message about the range and not the
  // one for an unreadable body.
  for (auto [body, message] : {std::pair{R"({"qty":-1,"price":1})", "入库数量必须大于 0"},
                               {R"({"qty":1,"price":-1})", "入库单价不能为负数"},
                               {R"({"qty":1,"price":1e300})", "数值超出允许范围"},
                               {R"({"qty":1,"price":1,"expire_date":"2031.01.01"})",
                                "有效期格式不正确，应为 YYYY-MM-DD"}}) {
    Answer a = t.Post(Path(three, "/in"), body, admin);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.message(), message) << body;
  }
  EXPECT_EQ(Snapshot(t), before);
  // Issuing the whole stock is allowed and brings it to exactly 0.
  ASSERT_EQ(t.Post(Path(three, "/out"), R"({"qty":3,"type":"报损出库"})", admin).status, 200);
  EXPECT_DOUBLE_EQ(StockQty(t, three), 0);

  ASSERT_EQ(t.Delete(Path(three), admin).status, 200);
  EXPECT_EQ(t.Post(Path(three, "/in"), R"({"qty":1,"price":1})", admin).message(), "存货不存在");
  EXPECT_EQ(t.Post(Path(three, "/out"), R"({"qty":1})", admin).message(), "存货不存在");
  // The ledger of a deleted item is still listed, newest first.
  Answer flows = t.Get(Path(three, "/flows"), admin);
  // One receipt and one issue: the refused requests left no rows behind.
  ASSERT_EQ(flows.data()["list"].size(), 2u);
  EXPECT_EQ(flows.data()["list"][0]["type"], "报损出库");
}

TEST(Stocks, CodesEditsDeletionAndSummary) {
  TestServer t;
  std::string admin = t.Login();
  // The failure check sits in a lambda without a return value, as ASSERT requires. A failure there
  // leaves the lambda, not the test.
  auto exec = [&](const std::string& sql, const db::Params& p = {}) {
    auto r = t.store().Exec(sql, p);
    ASSERT_TRUE(r.ok()) << r.message();
  };
  // Hides the installed items, so that the later figures depend on the items made here.
  exec("UPDATE stock_item SET is_deleted = 1");
  // From 2031-02-03 this takes "31" and "02" and gives "31-02", the middle part of a code.
  const std::string ym = Today().substr(2, 2) + "-" + Today().substr(5, 2);
  Json body = {{"name", " 料A "}, {"category", "饵料"}, {"unit", "kg"}};
  Answer a = t.Post("/stocks", body.dump(), admin);
  ASSERT_EQ(a.status, 200);
  std::string first = a.data()["code"];
  body["category"] = "渔药";
  Answer drug = t.Post("/stocks", body.dump(), admin);
  EXPECT_EQ(drug.data()["code"], "YY-" + ym + "-001");
  body["category"] = "饵料";
  // The prefix, the month and the dash fill nine characters, so substr(9) is the running number:
  // "SL-31-02-004" is followed by 005. The drug created in between has its own series and does not
  // move this one on.
  EXPECT_EQ(t.Post("/stocks", body.dump(), admin).data()["code"].get<std::string>(),
            "SL-" + ym + "-" + Format("%03d", std::stoi(first.substr(9)) + 1));
  body["code"] = first;
  Answer dup = t.Post("/stocks", body.dump(), admin);
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.message(), "存货编码已存在");
  // The name was sent with blanks around it and is stored without them. The refused duplicate has
  // not changed it either.
  EXPECT_EQ(*t.store().QueryText("SELECT name FROM stock_item WHERE code = ?", {first}), "料A");

  for (auto [patch, message] :
       {std::pair{Json{{"name", ""}}, "存货名称、分类、单位不能为空"},
        {Json{{"unit", ""}}, "存货名称、分类、单位不能为空"},
        {Json{{"category", "饲料"}}, "存货分类不正确"},
        {Json{{"safety_stock", -1}}, "安全库存不能为负数"},
        {Json{{"expire_date", "下月"}}, "有效期格式不正确，应为 YYYY-MM-DD"},
        {Json{{"safety_stock", "1"}}, "存货信息填写不完整"}}) {
    Json b = {{"name", "料B"}, {"category", "耗材"}, {"unit", "个"}};
    // Overwrites or adds the one field of the patch, so each body has a single fault and the
    // message can be tied to it. Creation and edit must answer alike.
    b.update(patch);
    EXPECT_EQ(t.Post("/stocks", b.dump(), admin).message(), message) << b.dump();
    int64_t id = *t.store().QueryInt("SELECT id FROM stock_item WHERE code = ?", {first});
    EXPECT_EQ(t.Put(Path(id), b.dump(), admin).message(), message) << b.dump();
  }
  const int64_t logs = Count(t, "SELECT COUNT(*) FROM sys_log");
  Json edit = {{"name", "料B"}, {"category", "耗材"}, {"unit", "个"}};
  EXPECT_EQ(t.Put(Path(999999), edit.dump(), admin).message(), "存货不存在");
  EXPECT_EQ(t.Delete(Path(999999), admin).message(), "存货不存在");
  EXPECT_EQ(Count(t, "SELECT COUNT(*) FROM sys_log"), logs);

  // Summary over live items whatever the filters; expiry against the local date.
  exec("UPDATE stock_item SET is_deleted = 1");
  int64_t low = MakeItem(t, admin, "低", "耗材", 5);  // 0 on hand ≤ 5
  int64_t ok = MakeItem(t, admin, "足", "饵料", 1);
  Receive(t, admin, ok, 10, 2.5);
  int64_t zero = MakeItem(t, admin, "零", "其他", 0);  // both 0: counts as low
  Receive(t, admin, zero, 2, 1);
  ASSERT_EQ(t.Post(Path(zero, "/out"), R"({"qty":2})", admin).status, 200);
  // The dates are written straight to the table after the receipts, because a receipt without an
  // expiry date clears the one stored.
  exec("UPDATE stock_item SET expire_date = ? WHERE id = ?", {*AddDays(Today(), 30), low});
  exec("UPDATE stock_item SET expire_date = ? WHERE id = ?", {*AddDays(Today(), 31), ok});
  exec("UPDATE stock_item SET expire_date = '2020-01-01' WHERE id = ?", {zero});
  Answer l = t.Get("/stocks?category=%E9%A5%B5%E6%96%99", admin);  // 饵料
  ASSERT_EQ(l.status, 200);
  EXPECT_EQ(l.data()["total"], 1);
  // The filter leaves one item, but the summary counts all three. The value is 10 at 2.5, as the
  // other two have no stock. Low are 0 against 5 and 0 against 0, but not 10 against 1. Expiring
  // are the date 30 days ahead and the one already past; 31 days ahead is too far.
  EXPECT_EQ(l.data()["summary"].dump(), R"({"sku":3,"value":25.0,"low":2,"expiring":2})");
  Answer warn = t.Get("/stocks?warning=1", admin);
  // The same two items that the summary counts as low.
  EXPECT_EQ(warn.data()["total"], 2);
  // The keyword decodes to the name with a blank on each side, which is trimmed before the search.
  EXPECT_EQ(t.Get("/stocks?keyword=%20%E8%B6%B3%20", admin).data()["list"][0]["id"], ok);
}

TEST(Stocks, LedgerKeepsTheNewestFiveHundred) {
  TestServer t;
  std::string admin = t.Login();
  int64_t item = MakeItem(t, admin, "流水料");
  {
    // The rows go directly into the table, in one transaction that is committed before the ledger
    // is read.
    auto tx = t.store().Begin();
    ASSERT_TRUE(tx.ok());
    // The day is 1 + i % 28, so the dates run through the month again and again. 600 is 21 rounds
    // of 28 plus 12, which gives days 1 to 12 one row more than the others.
    for (int i = 0; i < 600; ++i)
      ASSERT_TRUE(tx->Exec("INSERT INTO stock_flow(item_id, type, qty, flow_date) VALUES (?, "
                           "'采购入库', ?, ?)",
                           {item, int64_t{i}, std::string(Format("2031-01-%02d", 1 + i % 28))})
                      .ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  Answer f = t.Get(Path(item, "/flows"), admin);
  ASSERT_EQ(f.data()["list"].size(), 500u);
  // The last row inserted has i = 599 and falls on day 12, yet the list opens with day 28: the
  // order follows the date of the movement, not the order of insertion.
  EXPECT_EQ(f.data()["list"][0]["flow_date"], "2031-01-28");
  // Days 28 to 13 hold 21 rows each, 12 to 6 hold 22: the last 10 come from day 5.
  EXPECT_EQ(f.data()["list"][499]["flow_date"], "2031-01-05");
}

}  // namespace
}  // namespace tidemarsh::api
