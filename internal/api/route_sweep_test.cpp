// Every route of the table, signed in as the owner, with odd path ids, odd
// query values and malformed bodies: each answer is an envelope with a status
// below 500, and the server keeps answering.
#include <gtest/gtest.h>

#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using http::SplitPath;
using testing::Answer;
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

}  // namespace
}  // namespace tidemarsh::api
