// Sign-in under attack: the lock through the API (on a test clock), the
// failure log, NUL in passwords and the forced change of the published
// default password. The guard and the session table themselves are tested in
// internal/http/sessions_test.cpp.
#include <gtest/gtest.h>

#include "internal/http/sessions.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using http::Clock;
using std::chrono::seconds;
using testing::Answer;
using testing::Json;
using testing::TestServer;

// Five wrong passwords lock the name; the sixth attempt is refused although its password is right.
// Moving the clock past the minute lets the same password in again.
TEST(SignInDefence, LockRefusesEvenTheRightPasswordAndIsLogged) {
  TestServer t;
  Clock::time_point now = Clock::now();
  // The lambda holds now by reference, so adding to now below moves the guard's time without
  // waiting.
  t.server().login_guard().SetClockForTest([&] { return now; });
  auto login = [&](const std::string& name, const std::string& pw) {
    return t.Post("/auth/login", Json({{"username", name}, {"password", pw}}).dump());
  };
  // The fifth failure sets the lock but is itself still answered with 401. The 429 starts with the
  // next attempt.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("admin", "guess" + std::to_string(i)).status, 401);
  Answer locked = login("admin", "pearl905");
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body["code"], "TOO_MANY_ATTEMPTS");
  EXPECT_EQ(locked.message(), "登录失败次数过多，请在 1 分钟后重试");
  // Another name is not held back by this one's lock.
  EXPECT_EQ(login("nobody", "x").status, 401);
  // One second more than the lock of one minute.
  now += seconds(61);
  EXPECT_EQ(login("admin", "pearl905").status, 200);

  auto rows = t.store().Query(
      "SELECT username, action, detail FROM sys_log WHERE module = '用户登录' AND "
      "action = '登录失败' ORDER BY id");
  // Five guesses for admin and one for nobody make six. The attempt refused with 429 adds no row
  // of this kind, and the fifth row, at index 4, records the lock.
  ASSERT_EQ(rows->size(), 6u);
  EXPECT_EQ((*rows)[4]["detail"], "账号或密码错误，锁定 1 分钟");
  EXPECT_EQ((*rows)[5]["username"], "nobody");
  EXPECT_EQ(rows->dump().find("guess"), std::string::npos);  // never the password
}

TEST(SignInDefence, NulInAPasswordIsRefusedEverywhere) {
  TestServer t;
  const std::string admin = t.Login();
  // The NUL is added as a single character, because a literal converted from a C string would end
  // there. The part before it is the real password, so a comparison that stopped at the NUL would
  // accept it.
  const std::string nul = std::string("pearl905") + '\0' + "x";
  // A NUL in the old password is answered like a wrong password; in the other fields the message
  // names the character.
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
  // The session still works, so none of the refused requests ended it.
  EXPECT_EQ(t.Get("/auth/me", admin).status, 200);
}

// Follows the flag through the sign-in answer, the account's own data and the public information,
// before and after the change. The second account shows that the flag belongs to the password in
// use, not to the administrator.
TEST(SignInDefence, TheDefaultPasswordMustBeChanged) {
  TestServer t;
  t.LoginAs("tech");  // account 2, "u_tech_1"
  // Asked without a token: the hint is public as long as admin still has the default password.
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
  // The token was issued before the change and stays valid after it, now without the flag.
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

}  // namespace
}  // namespace tidemarsh::api
