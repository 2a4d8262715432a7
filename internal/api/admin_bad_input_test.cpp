// Every farm, parameter, dictionary, export and backup route answers bad
// input with a 4xx envelope and changes nothing.
#include <gtest/gtest.h>

#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::TestServer;

// Joins the rows of six tables into one text, so two states can be compared with a single
// equality. The operation log is among them: a refused request that still wrote a log row would
// show up.
std::string Snapshot(TestServer& t) {
  std::string out;
  for (const char* q : {"SELECT * FROM sys_farm", "SELECT * FROM sys_config ORDER BY key",
                        "SELECT * FROM dict_item ORDER BY id", "SELECT * FROM backup_index",
                        "SELECT * FROM sys_log ORDER BY id", "SELECT * FROM pond ORDER BY id"})
    out += t.store().Query(q)->dump();
  return out;
}

TEST(AdminBadInput, RefusedAndNothingChanges) {
  TestServer t;
  std::string admin = t.Login();
  // Bodies that are wrong for any route: empty, cut short, not an object, a number beyond the
  // range of a double (1e400), and invalid UTF-8. In the last two, \xc3 is not followed by a
  // continuation byte, and \xed\xa0\x80 encodes the surrogate U+D800.
  const std::vector<std::string> malformed = {"",
                                              "{",
                                              "[1,2]",
                                              "\"text\"",
                                              "null",
                                              "{\"a\":1e400}",
                                              "{\"name\":\"\xc3\x28\"}",
                                              "{\"name\":\"\xed\xa0\x80\"}"};
  // `wrong` holds well-formed JSON whose fields have the wrong type or an impossible value. With
  // the 8 malformed bodies for each of the 6 routes, that makes 48 + 24 = 72 requests.
  struct Route {
    const char* method;
    const char* path;
    std::vector<std::string> wrong;
  } routes[] = {
      {"PUT",
       "/farm",
       {R"({"name":"场","area":"1"})", R"({"name":["场"]})", R"({"name":"场","area":true})",
        R"({"name":"场","manager":1e308})"}},
      {"PUT",
       "/configs",
       {R"({"feed_coef_alert":1.8})", R"({"backup_keep":"1.5"})", R"({"a":{}})",
        R"({"backup_keep":"1e308"})", R"({"feed_coef_alert":"1e308x"})"}},
      {"POST",
       "/dicts",
       {R"({"type":"feed","name":1})", R"({"type":["feed"],"name":"x"})",
        R"({"type":"feed","name":"x","unit":1.5})"}},
      {"PUT",
       "/dicts/1",
       {R"({"name":2})", R"({"name":"x","extra":[]})", R"({"name":"x","spec":false})"}},
      {"POST",
       "/export/table",
       {R"({"headers":["a"],"rows":[[true]]})", R"({"headers":["a"],"decimals":[11]})",
        R"({"headers":["a"],"perm":7})", R"({"headers":["a"],"sheet":[]})"}},
      {"POST",
       "/backup/restore",
       {R"({"id":1.5,"password":"pearl905"})", R"({"id":1e308,"password":"pearl905"})",
        R"({"id":99999999999999999999,"password":"pearl905"})",
        R"({"id":true,"password":"pearl905"})", R"({"id":1,"password":["pearl905"]})"}},
  };
  // Taken after the login, so whatever signing in writes is already part of it.
  const std::string before = Snapshot(t);
  for (const auto& r : routes) {
    // A fresh copy per route, so one route's wrong bodies are not sent to the next.
    std::vector<std::string> bodies = malformed;
    bodies.insert(bodies.end(), r.wrong.begin(), r.wrong.end());
    for (const auto& body : bodies) {
      Answer a = t.Send(r.method, r.path, body, admin);
      EXPECT_EQ(a.status, 400) << r.method << " " << r.path << " " << body << " -> " << a.raw;
      EXPECT_EQ(a.body["code"], "INVALID_INPUT") << r.method << " " << r.path << " " << body;
    }
  }
  // Unknown, deleted or unreadable ids.
  ASSERT_TRUE(t.store().Exec("UPDATE dict_item SET is_deleted = 1 WHERE id = 2").ok());
  // A new baseline is needed because the soft delete above has itself changed dict_item.
  const std::string after_delete = Snapshot(t);
  for (const char* path :
       {"/dicts/2", "/dicts/abc", "/dicts/-1", "/dicts/99999999999999999999", "/dicts/1e3"}) {
    EXPECT_EQ(t.Delete(path, admin).status, 400) << path;
    EXPECT_EQ(t.Put(path, R"({"name":"n"})", admin).status, 400) << path;
  }
  // This body is well formed and fails only because no backup has the id, hence RESTORE_FAILED
  // instead of INVALID_INPUT.
  for (const char* body : {R"({"id":424242,"password":"pearl905"})"}) {
    Answer a = t.Post("/backup/restore", body, admin);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["code"], "RESTORE_FAILED");
  }
  EXPECT_EQ(t.Post("/backup/create", "[1", admin).status, 400);
  EXPECT_EQ(Snapshot(t), after_delete);
  // Shows that Snapshot notices a change of one flag in one row.
  EXPECT_NE(before, after_delete);
  // The session must have survived the refused requests.
  EXPECT_EQ(t.Get("/auth/me", admin).status, 200);
}

}  // namespace
}  // namespace tidemarsh::api
