// Malformed requests to the pond, batch, stock and feeding routes: every one
// gets a 4xx envelope and nothing stored changes.
#include <gtest/gtest.h>

#include "internal/api/records_testing.h"

namespace tidemarsh::api {
namespace {

using namespace records_testing;

// Builds one live and one deleted pond, batch and stock item plus a feed, takes a snapshot, then
// sends bad bodies, bad ids, deleted ids and unreadable filters. Each answer is checked as it
// comes, and the final snapshot covers the whole run at once.
TEST(RecordsInput, MalformedRequestsChangeNothing) {
  TestServer t;
  std::string admin = t.Login();
  const int64_t pond = MakePond(t, admin, "T01");
  const int64_t gone_pond = MakePond(t, admin, "T02");
  const int64_t batch = MakeBatch(t, admin, pond);
  const int64_t gone_batch = MakeBatch(t, admin, pond);
  const int64_t item = MakeItem(t, admin, "测试饲料");
  const int64_t gone_item = MakeItem(t, admin, "旧料");
  // Puts 100 of the item in stock at price 2, because the feed below names that item with a qty of
  // 10.
  Receive(t, admin, item, 100, 2);
  Answer fed = t.Post("/feeds",
                      Json{{"log_date", "2025-04-01"},
                           {"pond_id", pond},
                           {"batch_id", batch},
                           {"feed_name", "测试饲料"},
                           {"qty", 10}}
                          .dump(),
                      admin);
  // The id is read from this answer next, so a refused feed has to end the test here.
  ASSERT_EQ(fed.status, 200);
  const int64_t feed = fed.data()["id"];
  // The deletes are asserted so that the gone ids belong to rows that existed and really were
  // deleted. A later refusal then tests deletion and not just an unknown id.
  ASSERT_EQ(t.Delete("/ponds/" + std::to_string(gone_pond), admin).status, 200);
  ASSERT_EQ(t.Delete("/batches/" + std::to_string(gone_batch), admin).status, 200);
  ASSERT_EQ(t.Delete("/stocks/" + std::to_string(gone_item), admin).status, 200);
  // Taken after the last setup write. A setup request moved below this line would make the
  // comparison at the end fail.
  const std::string before = Snapshot(t);

  // Runs from bodies that are not JSON, or not an object, to objects whose values have the wrong
  // type or size. The byte pair c3 28 is invalid because c3 opens a two-byte UTF-8 sequence and 28
  // cannot continue one. 1e20 is a whole number but lies above the int64 limit of about 9.22e18,
  // while 1e308 still fits a double and overflows once it is multiplied by 10.
  const std::vector<std::string> bodies = {
      "",
      "{",
      "[]",
      "null",
      "\"text\"",
      "{\"name\":\"\xff\xfe\"}",
      // Complete bodies for most routes, but with invalid UTF-8 in a free-text field.
      "{\"pond_no\":\"U1\",\"name\":\"U\",\"area\":5,\"depth\":1.8,\"water_source\":\"a\","
      "\"type\":\"b\",\"species\":\"s\",\"qty\":1,\"category\":\"饵料\",\"unit\":\"kg\","
      "\"log_date\":\"2031-04-01\",\"pond_id\":1,\"feed_name\":\"f\",\"stock_date\":\"2031-04-01\","
      "\"sample_date\":\"2031-04-01\",\"avg_weight\":1,\"remark\":\"\xc3\x28\"}",
      R"({"pond_id":1.5,"batch_id":1.5,"times":2.5,"sample_qty":0.5})",
      R"({"pond_id":1e20})",
      R"({"pond_id":99999999999999999999})",
      R"({"qty":"10","area":"5","price":"1","avg_weight":"1","safety_stock":"1"})",
      R"({"qty":1e308,"area":1e308,"price":1e308,"unit_price":1e308,"avg_weight":1e308})",
      R"({"qty":-1e308})",
      R"({"name":["a"],"feed_name":{"a":1},"species":true,"sample_date":1,"log_date":20310401})",
  };
  auto id = [](int64_t v) { return std::to_string(v); };
  struct Route {
    std::string method, path;
  };
  // The ids in these paths are all live, so a refusal has to come from the body and not from the
  // path.
  const std::vector<Route> writes = {
      {"POST", "/ponds"},
      {"PUT", "/ponds/" + id(pond)},
      {"POST", "/batches"},
      {"PUT", "/batches/" + id(batch)},
      {"POST", "/batches/" + id(batch) + "/samples"},
      {"POST", "/stocks"},
      {"PUT", "/stocks/" + id(item)},
      {"POST", "/stocks/" + id(item) + "/in"},
      {"POST", "/stocks/" + id(item) + "/out"},
      {"POST", "/feeds"},
      {"PUT", "/feeds/" + id(feed)},
  };
  // A refusal is a 4xx status together with an object holding a string code and a non-empty string
  // message. is_object() comes first so that the && chain stops before a body of another kind is
  // indexed by key. The raw answer is printed because a failure inside the lambda does not show
  // which request caused it.
  auto expect_refused = [&](const std::string& what, const Answer& a) {
    EXPECT_GE(a.status, 400) << what << " " << a.raw;
    EXPECT_LT(a.status, 500) << what << " " << a.raw;
    EXPECT_TRUE(a.body.is_object() && a.body["code"].is_string() && a.body["message"].is_string() &&
                !a.message().empty())
        << what << " " << a.raw;
  };
  // Crosses 11 routes with 14 bodies, 154 requests, so a body also reaches routes that do not use
  // the fields it names.
  for (const Route& r : writes)
    for (const std::string& body : bodies)
      expect_refused(r.method + " " + r.path + " " + body, t.Send(r.method, r.path, body, admin));

  // Unknown, deleted and unreadable ids, with bodies that would otherwise be fine.
  const Json pond_body = PondBody("T09");
  // pond_body above takes the number T09, which the setup has not used, and feed_body below names
  // the live pond, so that the path id is left as the thing to refuse.
  const Json batch_edit = {{"species", "草鱼"}, {"qty", 100}};
  const Json sample = {{"sample_date", "2025-05-01"}, {"avg_weight", 100}};
  const Json stock_body = {{"name", "料"}, {"category", "饵料"}, {"unit", "kg"}};
  const Json feed_body = {
      {"log_date", "2025-04-01"}, {"pond_id", pond}, {"feed_name", "测试饲料"}, {"qty", 1}};
  // 999999 is a well-formed id without a row, 0 and -1 are integers below the ids in use, and abc
  // and 1.5 are not integers at all. With 12 targets each that makes 60 requests.
  for (const std::string& bad : {std::string("999999"), std::string("0"), std::string("-1"),
                                 std::string("abc"), std::string("1.5")}) {
    const std::vector<Route> targets = {
        {"PUT", "/ponds/" + bad},
        {"DELETE", "/ponds/" + bad},
        {"PUT", "/batches/" + bad},
        {"DELETE", "/batches/" + bad},
        {"POST", "/batches/" + bad + "/samples"},
        {"POST", "/batches/" + bad + "/finish"},
        {"PUT", "/stocks/" + bad},
        {"DELETE", "/stocks/" + bad},
        {"POST", "/stocks/" + bad + "/in"},
        {"POST", "/stocks/" + bad + "/out"},
        {"PUT", "/feeds/" + bad},
        {"DELETE", "/feeds/" + bad},
    };
    for (const Route& r : targets) {
      std::string body;
      // The narrower tests must come first: /batches/0/samples also starts with /batches, and
      // /stocks/0/in with /stocks, so in the other order they would be sent the edit body of their
      // parent.
      if (r.path.rfind("/ponds", 0) == 0)
        body = pond_body.dump();
      else if (r.path.find("/samples") != std::string::npos)
        body = sample.dump();
      else if (r.path.rfind("/batches", 0) == 0)
        body = batch_edit.dump();
      else if (r.path.find("/in") != std::string::npos || r.path.find("/out") != std::string::npos)
        body = R"({"qty":1,"price":1})";
      else if (r.path.rfind("/stocks", 0) == 0)
        body = stock_body.dump();
      else
        body = feed_body.dump();
      expect_refused(r.method + " " + r.path, t.Send(r.method, r.path, body, admin));
    }
  }
  // These ids still name rows that were deleted above. Deleting one a second time must be refused
  // too, not answered as a quiet success.
  for (const Route& r : std::vector<Route>{
           {"PUT", "/ponds/" + id(gone_pond)},
           {"DELETE", "/ponds/" + id(gone_pond)},
           {"PUT", "/batches/" + id(gone_batch)},
           {"DELETE", "/batches/" + id(gone_batch)},
           {"POST", "/batches/" + id(gone_batch) + "/finish"},
           {"DELETE", "/stocks/" + id(gone_item)},
           {"POST", "/stocks/" + id(gone_item) + "/out"},
       }) {
    // The body follows the path prefix alone, so the DELETE and finish requests carry one as well.
    std::string body = r.path.rfind("/ponds", 0) == 0     ? pond_body.dump()
                       : r.path.rfind("/batches", 0) == 0 ? batch_edit.dump()
                                                          : R"({"qty":1})";
    expect_refused(r.method + " " + r.path, t.Send(r.method, r.path, body, admin));
  }
  // Filters that cannot be read.
  for (const std::string& q :
       {std::string("/feeds?date=2031-02-30"), std::string("/feeds?date_to=x"),
        std::string("/feeds?pond_id=abc"), std::string("/batches?pond_id=1.5"),
        std::string("/batches/options?pond_id=x")})
    expect_refused("GET " + q, t.Get(q, admin));
  // Snapshot also reads sys_log, so a refused request that left only a log row behind would fail
  // here.
  EXPECT_EQ(Snapshot(t), before);
}

}  // namespace
}  // namespace tidemarsh::api
