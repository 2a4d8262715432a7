// Every route of the table: signed in as the owner, odd path ids, odd query
// values and malformed bodies get an envelope with a status below 500, and
// the server keeps answering; accounts short of a module, an action or a pond
// are refused before any body is judged.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "internal/http/access.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using http::SplitPath;
using testing::Answer;
using testing::Json;
using testing::TestServer;

std::string Fill(const std::string& pattern, const std::string& value) {
  std::string out;
  for (const std::string& seg : SplitPath(pattern)) {
    out += "/";
    out += !seg.empty() && seg[0] == ':' ? value : seg;
  }
  return out;
}

TEST(RouteSweep, OddInputNeverFailsTheServer) {
  TestServer t;
  std::string admin = t.Login();
  const std::vector<std::string> ids = {"abc", "-1",    "0", "1e30", "99999999999999999999",
                                        "%20", "999999"};
  const std::vector<std::string> bodies = {
      "",
      "{",
      "[]",
      "null",
      "{\"id\":\"x\",\"pond_id\":\"x\",\"qty\":\"x\",\"month\":5,\"name\":7,\"date\":[]}",
      "{\"pond_id\":1e308,\"qty\":1e308,\"price\":-1e308,\"amount\":1e308,\"days\":99999999999}",
      "{\"pond_id\":1.5,\"batch_id\":-1,\"customer_id\":99999999999999999999}",
      "{\"name\":\"\xff\xfe\",\"remark\":\"\xc3\x28\"}",
      "{\"log_date\":\"2025-02-30\",\"harvest_date\":\"31/12/2025\",\"month\":\"2025-13\","
      "\"start_date\":\"2025-1-1\",\"stock_date\":\"\",\"log_time\":\"2025-01-01T08:00:00\"}",
  };
  const std::vector<std::string> queries = {
      "?page=-1&pageSize=99999999999", "?pond_id=abc&batch_id=1e30",
      "?date_from=2025-02-30&date_to=zzz&month=2025-13", "?keyword=%25%5F%27%22%3B--&status=%FF",
      "?type=%00&active=x&date=1/2/3"};

  const auto& routes = t.server().router().routes();
  ASSERT_GT(routes.size(), 80u);
  int requests = 0;
  for (const auto& r : routes) {
    if (r.pattern == "/auth/logout" || r.pattern == "/auth/password") continue;  // keep the session
    for (const std::string& id : ids) {
      const std::string path = Fill(r.pattern, id);
      std::vector<std::string> sends;
      if (r.method == "GET" || r.method == "DELETE") {
        sends.push_back("");
        if (r.method == "GET")
          for (const auto& q : queries) sends.push_back(q);
      } else {
        sends = bodies;
      }
      for (const std::string& extra : sends) {
        const bool is_body = r.method == "POST" || r.method == "PUT";
        Answer a = t.Send(r.method, is_body ? path : path + extra, is_body ? extra : "", admin);
        ++requests;
        ASSERT_NE(a.status, 0) << r.method << " " << path << " " << extra;
        EXPECT_LT(a.status, 500) << r.method << " " << path << " " << extra << " -> " << a.raw;
        if (a.status != 404) {
          EXPECT_TRUE(a.body.is_object() && a.body.contains("code"))
              << r.method << " " << path << " " << extra << " -> " << a.raw;
        }
      }
      if (r.pattern.find(':') == std::string::npos) break;  // one pass is enough without ids
    }
  }
  EXPECT_GT(requests, 500);
  EXPECT_EQ(t.Get("/auth/me", admin).status, 200);
}

// The checks of every route come before its body is read or judged: an
// account without the module, without the action or (a worker) without the
// pond is refused so whatever it sends, here bodies that would each fail a
// check of their own.
TEST(RouteSweep, MenuActionAndPondScopeComeBeforeTheBody) {
  TestServer t;
  const int64_t pond = *t.store().QueryInt("SELECT MIN(id) FROM pond WHERE is_deleted = 0");
  // One record of the pond for each pond-scoped resource.
  for (const char* sql :
       {"INSERT INTO batch(batch_no, pond_id, species, stock_date) VALUES ('SW-1', ?, '草鱼', "
        "'2025-03-01')",
        "INSERT INTO feed_log(log_date, pond_id, feed_name) VALUES ('2025-03-02', ?, '膨化料')",
        "INSERT INTO water_log(log_time, pond_id) VALUES ('2025-03-02 08:00:00', ?)",
        "INSERT INTO disease(disease_no, pond_id) VALUES ('SW-D1', ?)"})
    ASSERT_TRUE(t.store().Exec(sql, {pond}).ok()) << sql;
  // Roles that hold every module but no action, and nothing at all; the
  // worker is given every module and action, so only his ponds hold him.
  Json every_menu = Json::array(), every_action = Json::array();
  for (const auto& m : http::MenuCatalogue()) every_menu.push_back(m["key"]);
  for (const auto& a : http::ActionCatalogue()) every_action.push_back(a["key"]);
  auto set_role = [&](const std::string& code, const Json& menus, const Json& actions) {
    const std::string perms = Json{{"menus", menus}, {"actions", actions}}.dump();
    ASSERT_TRUE(
        t.store()
            .Exec("INSERT INTO sys_role(code, name, permissions, builtin) VALUES (?, ?, ?, 0) "
                  "ON CONFLICT(code) DO UPDATE SET permissions = excluded.permissions",
                  {code, code, perms})
            .ok());
  };
  set_role("sweep_none", Json::array(), Json::array());
  set_role("sweep_menus", every_menu, Json::array());
  set_role("worker", every_menu, every_action);
  const std::string none = t.LoginAs("sweep_none");
  const std::string menus_only = t.LoginAs("sweep_menus");
  const std::string worker = t.LoginAs("worker", "[]");

  // A record of another pond for each pond-scoped resource's path id.
  const std::map<std::string, std::string> scoped = {{"ponds", "pond"},
                                                     {"batches", "batch"},
                                                     {"feeds", "feed_log"},
                                                     {"waters", "water_log"},
                                                     {"diseases", "disease"}};
  std::map<std::string, std::string> ids;
  for (const auto& [segment, table] : scoped) {
    auto id =
        t.store().QueryInt("SELECT MIN(id) FROM " + table +
                           (table == "pond" ? "" : " WHERE pond_id = " + std::to_string(pond)));
    ASSERT_TRUE(id.ok() && *id > 0) << table;
    ids[segment] = std::to_string(*id);
  }
  const std::vector<std::string> bodies = {
      "{",
      Json{{"pond_id", pond},
           {"batch_id", "x"},
           {"found_time", "2025-03-01"},
           {"log_date", "x"},
           {"qty", "x"},
           {"name", 7},
           {"id", "x"}}
          .dump(),
  };

  // Routes open to every account (pickers' lists, the account's own calls),
  // and the export, whose permission is the one its body names.
  const std::set<std::string> signed_in_only = {"GET /auth/me",        "POST /auth/logout",
                                                "POST /auth/password", "GET /dashboard",
                                                "GET /ponds/options",  "GET /dicts"};
  const std::string export_route = "POST /export/table";
  int scoped_calls = 0;
  for (const auto& r : t.server().router().routes()) {
    const std::string name = r.method + " " + r.pattern;
    if (r.access != http::Router::Access::kSignedIn || name == "POST /auth/logout") continue;
    const std::vector<std::string> segments = SplitPath(r.pattern);
    const std::string first = segments.empty() ? "" : segments[0];
    const std::string path = Fill(r.pattern, ids.count(first) ? ids[first] : "1");
    const bool writes = r.method != "GET";
    const bool on_record = segments.size() > 1 && segments[1] == ":id";
    // A new record is scoped by the pond its body names.
    const bool creates = segments.size() == 1 && r.method == "POST" && first != "ponds";
    const std::vector<std::string> sends =
        r.method == "POST" || r.method == "PUT" ? bodies : std::vector<std::string>{""};
    for (const std::string& body : sends) {
      const std::string what = name + " " + body;
      Answer a = t.Send(r.method, path, body, none);
      if (signed_in_only.count(name)) {
        EXPECT_NE(a.status, 403) << what << " needs only a sign-in";
      } else if (name != export_route) {
        EXPECT_EQ(a.status, 403) << what << " -> " << a.raw;
        EXPECT_EQ(a.message(), "当前账号无此模块访问权限") << what;
      }
      if (writes && !signed_in_only.count(name) && name != export_route) {
        Answer b = t.Send(r.method, path, body, menus_only);
        EXPECT_EQ(b.status, 403) << what << " -> " << b.raw;
        EXPECT_EQ(b.message(), "当前账号无此操作权限") << what;
      }
      if (scoped.count(first) && (on_record || (creates && body != "{"))) {
        Answer w = t.Send(r.method, path, body, worker);
        ++scoped_calls;
        EXPECT_EQ(w.status, 403) << what << " -> " << w.raw;
        EXPECT_EQ(w.message(), "仅可查看本人负责的塘口") << what;
      }
    }
  }
  EXPECT_GT(scoped_calls, 20);  // the scoped resources' routes were all reached
}
}  // namespace
}  // namespace tidemarsh::api
