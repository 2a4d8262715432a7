// The customer register through the API.
#include <gtest/gtest.h>

#include "internal/api/sales_test_fixture.h"

namespace tidemarsh::api {
namespace {

using namespace sales_testing;  // NOLINT

TEST(Customers, CreateSearchEditDelete) {
  TestServer t;
  std::string admin = t.Login();
  // Totals are compared with this starting count, so the test does not depend on how many
  // customers the database begins with.
  const int64_t before = Count(t, "SELECT COUNT(*) FROM customer WHERE is_deleted = 0");
  Json body = {{"name", "  海鲜酒楼 "},  {"type", "餐饮"},        {"contact", "老周"},
               {"phone", "13812345678"}, {"settle_type", "账期"}, {"credit_days", 30},
               {"remark", "每周二送货"}};
  ASSERT_EQ(t.Post("/customers", body.dump(), admin).status, 200);
  // The newest row is the one just created, as nothing else writes customers in between.
  const int64_t id = Count(t, "SELECT MAX(id) FROM customer");
  // The log target carries the name with its blanks, just as it was sent.
  Json log = Row(t, "SELECT module, action, target, detail FROM sys_log ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(
      log.dump(),
      R"({"module":"捕捞销售","action":"新增","target":"客户：  海鲜酒楼 ","detail":"新增客户档案"})");

  // Two encoded spaces: a blank keyword counts as no keyword and lists everyone.
  Answer all = t.Get("/customers?keyword=%20%20", admin);
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.data()["total"], before + 1);
  const Json& first = all.data()["list"][0];  // newest first
  EXPECT_EQ(first["id"], id);
  EXPECT_EQ(first["name"], "  海鲜酒楼 ");  // stored as sent
  EXPECT_EQ(first["credit_days"], 30);
  // One keyword for each searched column: the end of the phone number, the contact and a part of
  // the name. Each matches as a substring.
  for (const char* k : {"5678", "%E8%80%81%E5%91%A8", "%E9%85%92%E6%A5%BC"}) {  // phone, 老周, 酒楼
    Answer a = t.Get(std::string("/customers?keyword=") + k, admin);
    ASSERT_EQ(a.data()["total"], 1) << k;
    EXPECT_EQ(a.data()["list"][0]["id"], id) << k;
  }
  // No match answers an empty array, not null.
  EXPECT_EQ(t.Get("/customers?keyword=nobody", admin).data()["list"], Json::array());
  // Wildcards are searched for literally.
  EXPECT_EQ(t.Get("/customers?keyword=%25", admin).data()["total"], 0);
  EXPECT_EQ(t.Get("/customers?keyword=_", admin).data()["total"], 0);

  // The edit sends the whole body again with two fields changed, as the first request built it.
  body["name"] = "海鲜大酒楼";
  body["credit_days"] = 45;
  ASSERT_EQ(t.Put("/customers/" + std::to_string(id), body.dump(), admin).status, 200);
  Json row = Row(t, "SELECT name, credit_days FROM customer WHERE id = ?", {id});
  EXPECT_EQ(row.dump(), R"({"name":"海鲜大酒楼","credit_days":45})");
  EXPECT_EQ(Row(t, "SELECT target FROM sys_log ORDER BY id DESC LIMIT 1")["target"],
            "客户：海鲜大酒楼");

  ASSERT_EQ(t.Delete("/customers/" + std::to_string(id), admin).status, 200);
  EXPECT_EQ(Row(t, "SELECT target, detail FROM sys_log ORDER BY id DESC LIMIT 1").dump(),
            R"({"target":"客户：海鲜大酒楼","detail":"删除客户档案"})");
  // The deleted customer leaves the list and the total, although its row stays in the table, as
  // the last check of this test shows.
  EXPECT_EQ(t.Get("/customers", admin).data()["total"], before);

  // A deleted or unknown customer can be neither edited nor deleted again, and no log row is
  // written.
  const int64_t logs = Count(t, "SELECT COUNT(*) FROM sys_log");
  // A deleted id, an unknown id and one that is not a number all get the same answer, so a caller
  // cannot tell them apart.
  for (const std::string& path : {"/customers/" + std::to_string(id),
                                  std::string("/customers/99999"), std::string("/customers/abc")}) {
    Answer put = t.Put(path, body.dump(), admin);
    EXPECT_EQ(put.status, 400) << path;
    EXPECT_EQ(put.message(), "客户不存在") << path;
    Answer del = t.Delete(path, admin);
    EXPECT_EQ(del.status, 400) << path;
    EXPECT_EQ(del.message(), "客户不存在") << path;
  }
  EXPECT_EQ(Count(t, "SELECT COUNT(*) FROM sys_log"), logs);
  EXPECT_EQ(Row(t, "SELECT name FROM customer WHERE id = ?", {id})["name"], "海鲜大酒楼");
}

// A field of the wrong JSON type gets the same message as a blank name, even when the name is
// fine: credit_days as "30" or 1.5, or a numeric phone. The range message appears once the types
// are right.
TEST(Customers, RefusedBodies) {
  TestServer t;
  std::string admin = t.Login();
  // The edits need an existing customer; otherwise they would be refused for the id and not for
  // the body.
  const int64_t id = AddCustomer(t, admin, "收购站甲");
  struct Case {
    Json body;
    std::string message;
  } cases[] = {
      {{{"name", "   "}}, "客户名称不能为空"},
      {{{"name", "　"}}, "客户名称不能为空"},  // a full-width blank only
      {{{"phone", "1"}}, "客户名称不能为空"},
      {{{"name", "甲"}, {"credit_days", "30"}}, "客户名称不能为空"},
      {{{"name", "甲"}, {"credit_days", 1.5}}, "客户名称不能为空"},
      {{{"name", "甲"}, {"phone", 13800000000}}, "客户名称不能为空"},
      {{{"name", "甲"}, {"credit_days", -5}}, "账期天数应在 0 至 3650 天之间"},
      {{{"name", "甲"}, {"credit_days", 3651}}, "账期天数应在 0 至 3650 天之间"},
  };
  // Taken after the customer is added, so just the refused requests lie between the two snapshots.
  const std::string before = SalesSnapshot(t);
  for (const auto& c : cases) {
    // Create and edit must apply the same checks with the same messages, so each body goes through
    // both.
    for (const char* m : {"POST", "PUT"}) {
      const std::string method = m;
      Answer a =
          t.Send(method, method == "POST" ? "/customers" : "/customers/" + std::to_string(id),
                 c.body.dump(), admin);
      EXPECT_EQ(a.status, 400) << method << " " << c.body.dump();
      EXPECT_EQ(a.message(), c.message) << method << " " << c.body.dump();
    }
  }
  EXPECT_EQ(SalesSnapshot(t), before);
  // The bounds themselves are fine.
  EXPECT_EQ(t.Post("/customers", Json{{"name", "乙"}, {"credit_days", 3650}}.dump(), admin).status,
            200);
  EXPECT_EQ(t.Post("/customers", Json{{"name", "丙"}, {"credit_days", 0}}.dump(), admin).status,
            200);
}

// Two separate checks are told apart by their messages: the menu decides who may open the
// register, the action who may change it. Finance passes the first and fails the second, tech
// already fails the first, and a request without a token gets 401 before either.
TEST(Customers, Permissions) {
  TestServer t;
  std::string admin = t.Login();
  const int64_t id = AddCustomer(t, admin, "收购站甲");
  std::string sales = t.LoginAs("sales");
  std::string tech = t.LoginAs("tech");
  std::string finance = t.LoginAs("finance");
  const std::string path = "/customers/" + std::to_string(id);
  const std::string body = Json{{"name", "乙"}}.dump();
  EXPECT_EQ(t.Get("/customers", sales).status, 200);
  EXPECT_EQ(t.Post("/customers", body, sales).status, 200);
  EXPECT_EQ(t.Put(path, body, sales).status, 200);
  // The finance role sees the register but may not change it.
  EXPECT_EQ(t.Get("/customers", finance).status, 200);
  Answer denied = t.Post("/customers", body, finance);
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.message(), "当前账号无此操作权限");
  // The customer exists, so this 403 comes from the role and not from the id.
  EXPECT_EQ(t.Delete(path, finance).status, 403);
  Answer no_menu = t.Get("/customers", tech);
  EXPECT_EQ(no_menu.status, 403);
  EXPECT_EQ(no_menu.message(), "当前账号无此模块访问权限");
  EXPECT_EQ(t.Get("/customers").status, 401);
}

}  // namespace
}  // namespace tidemarsh::api
