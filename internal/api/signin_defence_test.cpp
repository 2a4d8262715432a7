// Sign-in under attack: the per-name lock and the global ceiling (on a test
// clock), the failure log, NUL in passwords, session limits and the forced
// change of the published default password.
#include <gtest/gtest.h>

#include "internal/http/login_guard.h"
#include "internal/http/sessions.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using http::Clock;
using http::LockedMessage;
using http::LoginGuard;
using http::SessionTable;
using http::User;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::Answer;
using testing::Json;
using testing::TestServer;

TEST(LoginGuard, LocksGrowAndTheCeilingHoldsForAllNames) {
  LoginGuard g;
  Clock::time_point now = Clock::now();
  g.SetClockForTest([&] { return now; });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.Failed("admin"), seconds(0));
  EXPECT_EQ(g.Wait("admin"), seconds(0));
  // The fifth failure locks for a minute; each further one after a lock ends
  // doubles it, up to a quarter of an hour.
  EXPECT_EQ(g.Failed("admin"), minutes(1));
  EXPECT_EQ(g.Wait("admin"), minutes(1));
  EXPECT_EQ(g.Wait("other"), seconds(0));
  for (minutes expected : {minutes(2), minutes(4), minutes(8)}) {
    now += g.Wait("admin");
    EXPECT_EQ(g.Wait("admin"), seconds(0));
    EXPECT_EQ(g.Failed("admin"), expected);
  }
  // The first failures have left the window by now: one more try, then the
  // longest lock.
  now += g.Wait("admin");
  EXPECT_EQ(g.Failed("admin"), seconds(0));
  EXPECT_EQ(g.Failed("admin"), minutes(15));
  // Once the window holds no failure the name starts afresh.
  now += minutes(31);
  EXPECT_EQ(g.Wait("admin"), seconds(0));
  EXPECT_EQ(g.Failed("admin"), seconds(0));
  // A success forgets the name's failures.
  for (int i = 0; i < 3; ++i) g.Failed("u");
  g.Succeeded("u");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.Failed("u"), seconds(0));

  LoginGuard all;
  all.SetClockForTest([&] { return now; });
  for (int i = 0; i < LoginGuard::kGlobalFailuresPerMinute; ++i)
    all.Failed("n" + std::to_string(i));
  EXPECT_EQ(all.Wait("someone-new"), minutes(1));
  now += seconds(61);
  EXPECT_EQ(all.Wait("someone-new"), seconds(0));
  EXPECT_EQ(LockedMessage(seconds(61)), "登录失败次数过多，请在 2 分钟后重试");
}

TEST(SignInDefence, LockRefusesEvenTheRightPasswordAndIsLogged) {
  TestServer t;
  Clock::time_point now = Clock::now();
  t.server().login_guard().SetClockForTest([&] { return now; });
  auto login = [&](const std::string& name, const std::string& pw) {
    return t.Post("/auth/login", Json({{"username", name}, {"password", pw}}).dump());
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("admin", "guess" + std::to_string(i)).status, 401);
  Answer locked = login("admin", "pearl905");
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body["code"], "TOO_MANY_ATTEMPTS");
  EXPECT_EQ(locked.message(), "登录失败次数过多，请在 1 分钟后重试");
  // Another name is not held back by this one's lock.
  EXPECT_EQ(login("nobody", "x").status, 401);
  now += seconds(61);
  EXPECT_EQ(login("admin", "pearl905").status, 200);

  auto rows = t.store().Query(
      "SELECT username, action, detail FROM sys_log WHERE module = '用户登录' AND "
      "action = '登录失败' ORDER BY id");
  ASSERT_EQ(rows->size(), 6u);
  EXPECT_EQ((*rows)[4]["detail"], "账号或密码错误，锁定 1 分钟");
  EXPECT_EQ((*rows)[5]["username"], "nobody");
  EXPECT_EQ(rows->dump().find("guess"), std::string::npos);  // never the password
}

TEST(SignInDefence, NulInAPasswordIsRefusedEverywhere) {
  TestServer t;
  const std::string admin = t.Login();
  const std::string nul = std::string("pearl905") + '\0' + "x";
  struct Case {
    std::string path;
    Json body;
    std::string message;
  } cases[] = {
      {"/auth/login", {{"username", "admin"}, {"password", nul}}, "密码不能包含空字符"},
      {"/auth/password",
       {{"old_password", "pearl905"}, {"new_password", nul}},
       "新密码不能包含空字符"},
      {"/auth/password", {{"old_password", nul}, {"new_password", "another1"}}, "原密码不正确"},
      {"/users",
       {{"username", "n1"}, {"password", nul}, {"name", "n"}, {"role_code", "tech"}},
       "初始密码不能包含空字符"},
      {"/users/1/reset-password", {{"password", nul}}, "新密码不能包含空字符"},
  };
  for (const auto& c : cases) {
    Answer a = t.Post(c.path, c.body.dump(), admin);
    EXPECT_EQ(a.status, 400) << c.path;
    EXPECT_EQ(a.message(), c.message) << c.path;
  }
  EXPECT_EQ(t.Get("/auth/me", admin).status, 200);
}

TEST(SignInDefence, TheDefaultPasswordMustBeChanged) {
  TestServer t;
  t.LoginAs("tech");  // account 2, "u_tech_1"
  EXPECT_EQ(t.Get("/public/info").data()["initial_password"], true);
  Answer first = t.Post("/auth/login", R"({"username":"admin","password":"pearl905"})");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.data()["must_change_password"], true);
  const std::string token = first.data()["token"].get<std::string>();
  EXPECT_EQ(t.Get("/auth/me", token).data()["must_change_password"], true);

  ASSERT_EQ(
      t.Post("/auth/password", R"({"old_password":"pearl905","new_password":"tide-2026"})", token)
          .status,
      200);
  EXPECT_EQ(t.Get("/auth/me", token).data()["must_change_password"], false);
  EXPECT_EQ(t.Get("/public/info").data()["initial_password"], false);
  Answer again = t.Post("/auth/login", R"({"username":"admin","password":"tide-2026"})");
  EXPECT_EQ(again.data()["must_change_password"], false);

  // Any account given the published password is asked to change it.
  ASSERT_EQ(t.Post("/users/2/reset-password", R"({"password":"pearl905"})", token).status, 200);
  Answer tech = t.Post("/auth/login", R"({"username":"u_tech_1","password":"pearl905"})");
  EXPECT_EQ(tech.data()["must_change_password"], true);
  EXPECT_EQ(t.Get("/public/info").data()["initial_password"], false);  // the hint is admin's
}

TEST(Sessions, PurgedAndCappedPerAccountAndRefusedAfterAnEnd) {
  SessionTable table;
  Clock::time_point now = Clock::now();
  table.SetClockForTest([&] { return now; });
  auto alice = std::make_shared<User>();
  alice->id = 1;
  auto bob = std::make_shared<User>();
  bob->id = 2;
  std::vector<std::string> tokens;
  for (size_t i = 0; i < SessionTable::kMaxPerAccount + 1; ++i) {
    tokens.push_back(*table.Create(alice, table.Epoch()));
    now += seconds(1);
  }
  EXPECT_FALSE(table.Find(tokens[0]));  // the oldest ended
  EXPECT_TRUE(table.Find(tokens[1]));
  EXPECT_TRUE(table.Find(tokens.back()));

  // A session made with an epoch older than an EndUser is not made.
  const uint64_t epoch = table.Epoch();
  table.EndUser(1);
  EXPECT_EQ(*table.Create(alice, epoch), "");
  std::string fresh = *table.Create(alice, table.Epoch());
  EXPECT_TRUE(table.Find(fresh));

  // Expired sessions go when the next one is created.
  std::string old_bob = *table.Create(bob, table.Epoch());
  now += SessionTable::kLifetime + seconds(1);
  std::string new_bob = *table.Create(bob, table.Epoch());
  EXPECT_EQ(table.UserIds(), std::vector<int64_t>{2});
  EXPECT_FALSE(table.Find(old_bob));
  EXPECT_TRUE(table.Find(new_bob));
}

}  // namespace
}  // namespace tidemarsh::api
