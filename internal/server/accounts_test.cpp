// Account and role administration, and the access table over its routes.
#include <gtest/gtest.h>

#include "tests/testing/api_client.h"

namespace tidemarsh::server {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

Json NewUser(const std::string& username, const std::string& role,
             const std::string& pw = "secret1") {
  return {{"username", username}, {"password", pw},     {"name", "张三"},
          {"role_code", role},    {"pond_ids", {1, 2}}, {"phone", "13900000000"}};
}

int64_t UserId(TestServer& t, const std::string& username) {
  return *t.store().QueryInt("SELECT id FROM sys_user WHERE username = ?", {username});
}

int64_t LogCount(TestServer& t) { return *t.store().QueryInt("SELECT COUNT(*) FROM sys_log"); }

TEST(Users, CreateListAndRefusals) {
  TestServer t;
  std::string admin = t.Login();
  Answer a = t.Post("/users", NewUser("  zhang ", "tech").dump(), admin);
  ASSERT_EQ(a.status, 200) << a.raw;
  Answer list = t.Get("/users", admin);
  ASSERT_EQ(list.data()["total"], 2);
  const Json& row = list.data()["list"][1];
  EXPECT_EQ(row["username"], "zhang");
  EXPECT_EQ(row["role_name"], "养殖技术员");
  EXPECT_EQ(row["pond_ids"], "[1,2]");
  EXPECT_FALSE(row.contains("password_hash"));
  auto log = t.store().QueryOne("SELECT target, detail FROM sys_log ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(log->dump(), R"({"target":"账号：zhang","detail":"新增账号并分配角色 tech"})");

  struct Case {
    Json body;
    std::string message;
  } cases[] = {
      {NewUser("zhang", "tech"), "账号已存在，请更换"},
      {NewUser("li", "tech", "12345"), "初始密码长度不能少于 6 位"},
      {NewUser("li", "tech", std::string(73, 'p')), "初始密码长度不能超过 72 字节"},
      {NewUser("li", "nosuchrole"), "角色不存在"},
      {NewUser("   ", "tech"), "账号、姓名、角色不能为空"},
      {NewUser("li", ""), "账号、姓名、角色不能为空"},
      {{{"username", "li"}, {"pond_ids", "1"}}, "账号信息填写不完整"},
      {{{"username", "li"}, {"pond_ids", {1.5}}}, "账号信息填写不完整"},
  };
  const int64_t logs = LogCount(t);
  for (const auto& c : cases) {
    Answer r = t.Post("/users", c.body.dump(), admin);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.message(), c.message) << c.body.dump();
  }
  EXPECT_EQ(LogCount(t), logs);
  // A deleted account keeps its user name.
  ASSERT_EQ(t.Delete("/users/" + std::to_string(UserId(t, "zhang")), admin).status, 200);
  EXPECT_EQ(t.Post("/users", NewUser("zhang", "tech").dump(), admin).message(),
            "账号已存在，请更换");
}

TEST(Users, UpdateDisableDeleteAndSessionsFollow) {
  TestServer t;
  std::string admin = t.Login();
  ASSERT_EQ(t.Post("/users", NewUser("wang", "worker").dump(), admin).status, 200);
  const std::string id = std::to_string(UserId(t, "wang"));
  std::string wang = t.Login("wang", "secret1");

  // Re-roling refreshes the session at once.
  Json change = {{"name", " 王五 "}, {"role_code", "tech"}, {"pond_ids", {3}}, {"status", 1}};
  ASSERT_EQ(t.Put("/users/" + id, change.dump(), admin).status, 200);
  EXPECT_EQ(*t.store().QueryText("SELECT name FROM sys_user WHERE id = ?", {std::stoll(id)}),
            " 王五 ");
  Answer me = t.Get("/auth/me", wang);
  EXPECT_EQ(me.data()["user"]["role_code"], "tech");
  EXPECT_EQ(me.data()["user"]["pond_ids"].dump(), "[3]");

  // Disabling ends the sessions; the next sign-in is refused like a wrong password.
  change["status"] = 0;
  ASSERT_EQ(t.Put("/users/" + id, change.dump(), admin).status, 200);
  EXPECT_EQ(t.Get("/auth/me", wang).status, 401);
  EXPECT_EQ(t.Post("/auth/login", R"({"username":"wang","password":"secret1"})").message(),
            "账号或密码错误");

  // Password reset ends the sessions too.
  change["status"] = 1;
  ASSERT_EQ(t.Put("/users/" + id, change.dump(), admin).status, 200);
  wang = t.Login("wang", "secret1");
  ASSERT_EQ(t.Post("/users/" + id + "/reset-password", R"({"password":"newpass"})", admin).status,
            200);
  EXPECT_EQ(t.Get("/auth/me", wang).status, 401);
  wang = t.Login("wang", "newpass");

  // Deleting ends them as well.
  ASSERT_EQ(t.Delete("/users/" + id, admin).status, 200);
  EXPECT_EQ(t.Get("/auth/me", wang).status, 401);

  // Unknown or deleted targets are refused and leave no log row.
  const int64_t logs = LogCount(t);
  EXPECT_EQ(t.Put("/users/" + id, change.dump(), admin).message(), "账号不存在");
  EXPECT_EQ(t.Put("/users/abc", change.dump(), admin).message(), "账号不存在");
  EXPECT_EQ(t.Delete("/users/999", admin).message(), "账号不存在");
  EXPECT_EQ(t.Post("/users/999/reset-password", R"({"password":"newpass"})", admin).message(),
            "账号不存在");
  EXPECT_EQ(LogCount(t), logs);
}

TEST(Users, SelfAndOwnerRules) {
  TestServer t;
  std::string admin = t.Login();
  Json self = {{"name", "系统管理员"}, {"role_code", "owner"}, {"status", 0}};
  EXPECT_EQ(t.Put("/users/1", self.dump(), admin).message(), "不能停用当前登录账号");
  EXPECT_EQ(t.Delete("/users/1", admin).message(), "不能删除当前登录账号");

  // A second administrator (owner) may not remove the last enabled owner.
  ASSERT_EQ(t.Post("/users", NewUser("boss2", "owner").dump(), admin).status, 200);
  std::string boss2 = t.Login("boss2", "secret1");
  ASSERT_EQ(t.Delete("/users/1", boss2).status, 200);
  const std::string id2 = std::to_string(UserId(t, "boss2"));
  Json rerole = {{"name", "老板"}, {"role_code", "tech"}, {"status", 1}};
  EXPECT_EQ(t.Put("/users/" + id2, rerole.dump(), boss2).message(),
            "至少需要保留一个启用的场长账号");

  // A non-owner administrator may neither hand out nor touch the owner role.
  ASSERT_TRUE(t.store()
                  .Exec("UPDATE sys_role SET permissions = "
                        "'{\"menus\":[\"setting\"],\"actions\":[\"user:add\",\"user:edit\",\"user:"
                        "delete\"]}' "
                        "WHERE code = 'tech'")
                  .ok());
  ASSERT_EQ(t.Post("/users", NewUser("clerk", "tech").dump(), boss2).status, 200);
  std::string clerk = t.Login("clerk", "secret1");
  const std::string kOwnerOnly = "仅场长可以管理场长账号或分配场长角色";
  EXPECT_EQ(t.Post("/users", NewUser("sneaky", "owner").dump(), clerk).message(), kOwnerOnly);
  EXPECT_EQ(t.Put("/users/" + id2, rerole.dump(), clerk).message(), kOwnerOnly);
  EXPECT_EQ(
      t.Post("/users/" + id2 + "/reset-password", R"({"password":"hijack1"})", clerk).message(),
      kOwnerOnly);
  EXPECT_EQ(t.Delete("/users/" + id2, clerk).message(), kOwnerOnly);
  Json self_promote = {{"name", "张三"}, {"role_code", "owner"}, {"status", 1}};
  EXPECT_EQ(
      t.Put("/users/" + std::to_string(UserId(t, "clerk")), self_promote.dump(), clerk).message(),
      kOwnerOnly);
}

TEST(Roles, ListAndUpdate) {
  TestServer t;
  std::string admin = t.Login();
  Answer roles = t.Get("/roles", admin);
  ASSERT_EQ(roles.status, 200);
  EXPECT_EQ(roles.data()["list"].size(), 7u);
  EXPECT_EQ(roles.data()["list"][2]["code"], "worker");
  EXPECT_EQ(roles.data()["list"][2]["menus"].size(), 6u);
  EXPECT_EQ(roles.data()["menus"].size(), 16u);
  EXPECT_EQ(roles.data()["actions"].size(), 53u);
  EXPECT_EQ(roles.data()["actions"][0].dump(), R"({"key":"pond:add","name":"塘口-新增"})");

  std::string worker = t.LoginAs("worker", "[1]");
  EXPECT_EQ(t.Put("/roles/owner", "{}", admin).message(), "场长角色默认拥有全部权限，不可修改");
  EXPECT_EQ(t.Put("/roles/worker", R"({"menus":"dashboard"})", admin).message(),
            "权限内容格式不正确");
  EXPECT_EQ(t.Put("/roles/nobody", R"({"menus":[],"actions":[]})", admin).message(), "角色不存在");
  ASSERT_EQ(
      t.Put("/roles/worker", R"({"menus":["dashboard","feed"],"actions":["feed:add"]})", admin)
          .status,
      200);
  roles = t.Get("/roles", admin);
  EXPECT_EQ(roles.data()["list"][2]["menus"].dump(), R"(["dashboard","feed"])");
  // The signed-in worker has the new keys at once.
  EXPECT_EQ(t.Get("/auth/me", worker).data()["permissions"]["menus"].dump(),
            R"(["dashboard","feed"])");
}

// Who may reach the routes of accounts, roles and the log.
TEST(Access, RolesTimesRoutes) {
  TestServer t;
  std::map<std::string, std::string> tokens;
  tokens["owner"] = t.Login();
  for (const char* role : {"tech", "worker", "warehouse", "sales", "finance", "repair"})
    tokens[role] = t.LoginAs(role, "[1]");
  struct Route {
    std::string method, path, body;
    std::set<std::string> allowed;
  } routes[] = {
      {"GET", "/users", "", {"owner"}},
      {"GET", "/roles", "", {"owner"}},
      {"GET", "/logs", "", {"owner", "finance"}},
      {"PUT", "/roles/tech", R"({"menus":["dashboard"],"actions":[]})", {"owner"}},
      {"GET",
       "/auth/me",
       "",
       {"owner", "tech", "worker", "warehouse", "sales", "finance", "repair"}},
  };
  for (const auto& r : routes) {
    for (const auto& [role, token] : tokens) {
      Answer a = t.Send(r.method, r.path, r.body, token);
      bool allowed = r.allowed.count(role) > 0;
      EXPECT_EQ(a.status, allowed ? 200 : 403) << role << " " << r.method << " " << r.path << a.raw;
      if (!allowed) {
        EXPECT_EQ(a.message(), "当前账号无此模块访问权限");
      }
    }
  }
  // The finance role has the log menu but no account action.
  ASSERT_TRUE(t.store()
                  .Exec("UPDATE sys_role SET permissions = "
                        "'{\"menus\":[\"setting\"],\"actions\":[]}' WHERE code = 'repair'")
                  .ok());
  t.Get("/auth/me", tokens["repair"]);
  Answer a = t.Post("/users", NewUser("x1", "tech").dump(), tokens["repair"]);
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.message(), "当前账号无此操作权限");
}

TEST(Logs, Filters) {
  TestServer t;
  std::string admin = t.Login();
  const std::string day =
      *t.store().QueryText("SELECT substr(log_time, 1, 10) FROM sys_log WHERE id = 3");
  auto total = [&](const std::string& q) {
    Answer a = t.Get("/logs?" + q, admin);
    EXPECT_EQ(a.status, 200) << q;
    return a.data()["total"].get<int64_t>();
  };
  EXPECT_EQ(total("date_from=" + day + "&date_to=" + day), 1);
  EXPECT_EQ(total("module=%E6%8A%95%E5%96%82%E7%AE%A1%E7%90%86"), 3);  // 投喂管理
  EXPECT_EQ(total("username=admin"), 16);
  EXPECT_EQ(total("username=Admin"), 0);
  EXPECT_EQ(total("keyword=%20%20"), 16);
  EXPECT_EQ(total("keyword=%E6%B5%8B%E8%AF%95"), 15);  // 测试
  EXPECT_EQ(total("keyword=%25"), 0);                  // "%" is looked for, not a wildcard
  Answer page = t.Get("/logs?pageSize=3", admin);
  EXPECT_EQ(page.data()["list"].size(), 3u);
  EXPECT_GT(page.data()["list"][0]["id"], page.data()["list"][1]["id"]);
  EXPECT_EQ(page.data()["list"][0]["before_val"], "");
}

}  // namespace
}  // namespace tidemarsh::server
