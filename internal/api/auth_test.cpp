// Sign-in, sessions, sign-out and one's own password.
#include <gtest/gtest.h>

#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using http::Clock;
using testing::Answer;
using testing::Json;
using testing::TestServer;

// Sends the credentials exactly as given and returns the whole answer, so a test can check the
// status and message of a refusal, where t.Login() hands back just a token.
Answer LoginRaw(TestServer& t, const std::string& user, const std::string& pw) {
  return t.Post("/auth/login", Json{{"username", user}, {"password", pw}}.dump());
}

TEST(Auth, SignInAnswersTokenUserAndPermissions) {
  TestServer t;
  // Login trims the name before the lookup, so these spaces and the tab do no harm. The password
  // is taken as typed: "pearl905 " with a trailing space is refused in the next test.
  Answer a = LoginRaw(t, "  admin\t", "pearl905");
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.data();
  EXPECT_EQ(d["token"].get<std::string>().size(), 64u);
  // Compared as dumped text, so a new, missing or reordered field in the user fails here. The
  // permissions are spliced in from the answer itself, which ties the copy inside the user to the
  // top-level one.
  EXPECT_EQ(
      d["user"].dump(),
      R"({"id":1,"username":"admin","name":"系统管理员","role_code":"owner","role_name":"场长","pond_ids":[],"permissions":)" +
          d["permissions"].dump() + "}");
  EXPECT_EQ(d["permissions"]["actions"].dump(), R"(["*"])");
  // The sign-in row always names 127.0.0.1.
  auto row =
      t.store().QueryOne("SELECT module, action, detail, ip FROM sys_log ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(row->dump(),
            R"({"module":"用户登录","action":"登录","detail":"登录系统","ip":"127.0.0.1"})");
}

// A wrong password and an unknown name get the same 401 and message, so the answer does not tell
// which names exist; the log does, with user_id 1 against 0. The 400 cases return from Login
// before RefuseLogin, so they neither count as failures nor write a row.
TEST(Auth, RefusedSignIns) {
  TestServer t;
  struct Case {
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {R"({"username":"admin","password":"pearl905 "})", 401, "账号或密码错误"},
      {R"({"username":"nobody","password":"pearl905"})", 401, "账号或密码错误"},
      {R"({"username":"admin","password":""})", 400, "请输入账号和密码"},
      {R"({"username":"","password":"x"})", 400, "请输入账号和密码"},
      {R"({"password":"x"})", 400, "请输入账号和密码"},
      {R"({"username":"admin","password":123})", 400, "请输入账号和密码"},
      {"not json", 400, "请输入账号和密码"},
  };
  // The row count stands in for the last id, which holds while ids run from 1 without gaps: with 2
  // rows present, the query below reads from id 3 on.
  const int64_t logs = *t.store().QueryInt("SELECT COUNT(*) FROM sys_log");
  for (const auto& c : cases) {
    Answer a = t.Post("/auth/login", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.message(), c.message) << c.body;
  }
  // Each checked and refused password is a row, with the name typed and
  // never the password; unreadable requests leave none.
  auto rows = t.store().Query(
      "SELECT username, user_id, module, action, detail FROM sys_log WHERE id > ? ORDER BY id",
      {logs});
  // One failure per name brings no lock; with a lock, RefuseLogin would append its minutes to the
  // detail and this text would differ.
  EXPECT_EQ(rows->dump(),
            R"([{"username":"admin","user_id":1,"module":"用户登录","action":"登录失败",)"
            R"("detail":"账号或密码错误"},{"username":"nobody","user_id":0,"module":"用户登录",)"
            R"("action":"登录失败","detail":"账号或密码错误"}])");
  EXPECT_EQ(rows->dump().find("pearl905"), std::string::npos);
}

TEST(Auth, TokenFormsAndSeveralSessions) {
  TestServer t;
  std::string a = t.Login(), b = t.Login();
  EXPECT_NE(a, b);
  // The scheme word is optional and spaces around the token are ignored. Using both tokens also
  // shows that the second sign-in left the first session alive.
  for (const std::string& h : {"Bearer " + a, a, "Bearer    " + a + "  ", "  " + b}) {
    auto r = t.client().Get("/api/auth/me", {{"Authorization", h}});
    EXPECT_EQ(r->status, 200) << h;
  }
  auto bare = t.client().Get("/api/auth/me", {{"Authorization", "Bearer"}});
  EXPECT_EQ(bare->status, 401);
  // Logout removes just the token it was called with, so the same account's other session goes on.
  EXPECT_EQ(t.Post("/auth/logout", "", a).status, 200);
  EXPECT_EQ(t.Get("/auth/me", a).status, 401);
  EXPECT_EQ(t.Get("/auth/me", b).status, 200);
  auto row =
      t.store().QueryOne("SELECT module, action, detail FROM sys_log ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(row->dump(), R"({"module":"用户登录","action":"退出","detail":"退出系统"})");
}

TEST(Auth, SessionsExpireAfterTwentyFourHours) {
  TestServer t;
  auto now = Clock::now();
  // The clock reads the local variable by reference, so adding to it moves the server's time. It
  // is set before the sign-in so that the session starts on this clock.
  t.server().sessions().SetClockForTest([&] { return now; });
  std::string token = t.Login();
  now += std::chrono::hours(24);
  EXPECT_EQ(t.Get("/auth/me", token).status, 200);  // exactly at expiry still passes
  // The request made at exactly 24 hours did not prolong the session: the limit runs from the
  // sign-in, not from the last use.
  now += std::chrono::seconds(1);
  Answer a = t.Get("/auth/me", token);
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.message(), "登录已过期，请重新登录");
}

TEST(Auth, MeRefreshesTheSessionsUser) {
  TestServer t;
  std::string admin = t.Login();
  std::string worker = t.LoginAs("worker", "[2]");
  Answer me = t.Get("/auth/me", worker);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.data()["user"]["role_code"], "worker");
  EXPECT_EQ(me.data()["version"], "1.0.0");
  int64_t id = me.data()["user"]["id"];
  // Changed directly in the file: /auth/me brings the change into the session.
  ASSERT_TRUE(t.store().Exec("UPDATE sys_user SET role_code = 'tech' WHERE id = ?", {id}).ok());
  EXPECT_EQ(t.Get("/logs", worker).status, 403);
  me = t.Get("/auth/me", worker);
  EXPECT_EQ(me.data()["user"]["role_code"], "tech");
  EXPECT_EQ(me.data()["permissions"]["menus"][6], "report");
  // A disabled account is refused and its sessions end.
  ASSERT_TRUE(t.store().Exec("UPDATE sys_user SET status = 0 WHERE id = ?", {id}).ok());
  me = t.Get("/auth/me", worker);
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.message(), "账号不存在或已停用");
  // The message differs because the refusal comes from another place: the first request reached
  // Me, which found no usable account and ended the sessions, so this one already fails at the
  // session check.
  EXPECT_EQ(t.Get("/auth/me", worker).message(), "登录已过期，请重新登录");
}

TEST(Auth, ChangeOwnPassword) {
  TestServer t;
  std::string a = t.Login(), b = t.Login();
  struct Case {
    Json body;
    std::string message;
  } refused[] = {
      {{{"old_password", "pearl905"}, {"new_password", "12345"}}, "新密码长度不能少于 6 位"},
      {{{"old_password", "wrong"}, {"new_password", "123456"}}, "原密码不正确"},
      {{{"old_password", "pearl905"}, {"new_password", std::string(73, 'x')}},
       "新密码长度不能超过 72 字节"},
      {{{"old_password", "pearl905"}, {"new_password", 123456}}, "新密码长度不能少于 6 位"},
  };
  // A password sent as a number counts as unreadable and gets the same message as one that is too
  // short. No refusal changes anything: the old password still works for the change below.
  for (const auto& c : refused) {
    Answer r = t.Post("/auth/password", c.body.dump(), a);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.message(), c.message);
  }
  Answer ok = t.Post("/auth/password", R"({"old_password":"pearl905","new_password":"塘口"})", a);
  EXPECT_EQ(ok.status, 200) << ok.raw;          // two Chinese characters are six bytes
  EXPECT_EQ(t.Get("/auth/me", a).status, 200);  // this session goes on
  EXPECT_EQ(t.Get("/auth/me", b).status, 401);  // the other one ends
  // This failed attempt must not lock the name, or the sign-in on the next line would be turned
  // away before its password is checked.
  EXPECT_EQ(LoginRaw(t, "admin", "pearl905").status, 401);
  EXPECT_EQ(LoginRaw(t, "admin", "塘口").status, 200);
}

}  // namespace
}  // namespace tidemarsh::api
