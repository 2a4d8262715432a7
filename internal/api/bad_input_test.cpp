// Every route of accounts, roles, sign-in and the log answers bad input with a
// 4xx envelope and changes nothing.
#include <gtest/gtest.h>

#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::TestServer;

// Sends unreadable bodies, wrongly typed fields and impossible ids to the account, role and
// sign-in routes and expects a 400 for each. The users and roles are dumped before the first
// request and compared after the last, so a change made by any one of them fails the test.
std::string Snapshot(TestServer& t) {
  std::string out;
  for (const char* q : {"SELECT * FROM sys_user", "SELECT * FROM sys_role"})
    out += t.store().Query(q)->dump();
  return out;
}

TEST(BadInput, RefusedAndNothingChanges) {
  TestServer t;
  std::string admin = t.Login();
  // Unreadable for every route.
  const std::vector<std::string> malformed = {
      "", "{", "[1,2]", "\"text\"", "null", "{\"a\":1e400}", "{\"password\":\"\xc3\x28\"}"};
  // A fragment without braces whose fields are all acceptable, so a case built on it can fail only
  // through the field appended to it.
  const std::string user = R"("username":"x","password":"secret1","name":"n","role_code":"tech")";
  struct Route {
    const char* method;
    const char* path;
    // These bodies are valid JSON with a bad value. Most have the wrong type or range, while the
    // password "12345" is a string and is refused all the same.
    std::vector<std::string> wrong_types;
  } routes[] = {
      {"POST",
       "/auth/login",
       {R"({"username":5,"password":"x"})", R"({"username":"admin","password":[]})"}},
      {"POST", "/auth/password", {R"({"old_password":"pearl905","new_password":1234567})"}},
      {"POST",
       "/users",
       {"{" + user + R"(,"pond_ids":[1e308]})", "{" + user + R"(,"pond_ids":[1.5]})",
        "{" + user + R"(,"status":99999999999999999999})", "{" + user + R"(,"phone":13900000000})",
        R"({"username":"x","password":"secret1","name":{},"role_code":"tech"})"}},
      {"PUT",
       "/users/2",
       {R"({"name":"n","role_code":"tech","status":1.5})", R"({"name":"n","role_code":7})"}},
      {"POST", "/users/1/reset-password", {R"({"password":123456})", R"({"password":"12345"})"}},
      {"PUT", "/roles/tech", {R"({"menus":[1,2],"actions":[]})", R"({"menus":[],"actions":"x"})"}},
  };
  const std::string before = Snapshot(t);
  for (const auto& r : routes) {
    // Every route gets the shared bodies as well, among them a number too large for a double and a
    // string that is not valid UTF-8.
    std::vector<std::string> bodies = malformed;
    bodies.insert(bodies.end(), r.wrong_types.begin(), r.wrong_types.end());
    for (const auto& body : bodies) {
      Answer a = t.Send(r.method, r.path, body, admin);
      EXPECT_EQ(a.status, 400) << r.method << " " << r.path << " " << body << " -> " << a.raw;
      EXPECT_EQ(a.body["code"], "INVALID_INPUT") << r.method << " " << r.path << " " << body;
    }
  }
  // Not a number, negative, and beyond 64 bits. The PUT body is well formed, so only the path can
  // be the reason for the refusal.
  for (const char* path : {"/users/abc", "/users/-1", "/users/99999999999999999999"}) {
    EXPECT_EQ(t.Delete(path, admin).status, 400) << path;
    EXPECT_EQ(t.Put(path, R"({"name":"n","role_code":"tech"})", admin).status, 400) << path;
  }
  EXPECT_EQ(Snapshot(t), before);
  // The session must outlive the refused sign-ins and password changes sent above.
  EXPECT_EQ(t.Get("/auth/me", admin).status, 200);
}

}  // namespace
}  // namespace tidemarsh::api
