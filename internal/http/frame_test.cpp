// The HTTP frame: envelope, routing, cross-origin rules, paging and limits.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/router.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::http {
namespace {

using testing::Answer;
using testing::TestServer;

// Each pair holds a pattern with a parameter and a literal path beside it. "/ponds/:id" is added
// before "/ponds/options", so a router that took the first match would return the wrong route
// here. The checks read the match that Find returns, not the handlers' effects.
TEST(Router, LiteralSegmentsWinWhateverTheOrder) {
  Router r;
  std::string hit;
  r.Get("/ponds/:id", [&](Ctx&) { hit = "id"; });
  r.Get("/ponds/options", [&](Ctx&) { hit = "options"; });
  // This pattern has three segments and "/batches/options" only two. The parameter branch at the
  // second segment must therefore not swallow a literal that ends there.
  r.Get("/batches/:id/samples", [&](Ctx&) {});
  r.Get("/batches/options", [&](Ctx&) {});
  auto m = r.Find("GET", "/ponds/options");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->route->pattern, "/ponds/options");
  m = r.Find("GET", "/ponds/7");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->params.at("id"), "7");
  EXPECT_EQ(r.Find("GET", "/batches/options")->route->pattern, "/batches/options");
  EXPECT_EQ(r.Find("GET", "/batches/3/samples")->params.at("id"), "3");
  // Three misses on known routes: another method, a trailing slash, and a path one segment short
  // of "/ponds/:id".
  EXPECT_FALSE(r.Find("POST", "/ponds/7"));
  EXPECT_FALSE(r.Find("GET", "/ponds/7/"));
  EXPECT_FALSE(r.Find("GET", "/ponds"));
}

// Bodies are compared as dumped text, so the order of the fields counts as well as their values.
// It also fixes the type of "code": the number 0 on success, a string on an error.
TEST(Frame, EnvelopeAndUnauthorized) {
  TestServer t;
  Answer a = t.Get("/public/info");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(
      a.body.dump(),
      R"({"code":0,"message":"ok","data":{"version":"1.0.0","farm_name":"我的养殖场","product":"tidemarsh","initial_password":true}})");
  // No token is passed, so each of these paths must answer 401 with the same body, whichever
  // module it belongs to.
  for (const char* path : {"/auth/me", "/logs", "/users", "/roles"}) {
    Answer u = t.Get(path);
    EXPECT_EQ(u.status, 401) << path;
    EXPECT_EQ(u.body.dump(), R"({"code":"UNAUTHORIZED","message":"登录已过期，请重新登录"})");
  }
  Answer nf = t.Get("/nowhere");
  EXPECT_EQ(nf.status, 404);
}

TEST(Frame, CrossOriginRules) {
  TestServer t;
  const std::string own = "http://127.0.0.1:" + std::to_string(t.server().port());
  struct Case {
    std::string origin;
    int status;
  } cases[] = {{"tidemarsh://app", 204},      {own, 204},
               {"http://evil.example", 403},  {"null", 403},
               {"tidemarsh://app.evil", 403}, {"http://127.0.0.1:1", 403}};
  for (const auto& c : cases) {
    auto r = t.client().Options("/api/anything", {{"Origin", c.origin}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.origin;
    if (c.status == 204) {
      // The header repeats the caller's origin instead of a wildcard, so the answer differs from
      // one origin to the next. Vary tells caches to keep those answers apart.
      EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), c.origin);
      EXPECT_EQ(r->get_header_value("Vary"), "Origin");
      EXPECT_EQ(r->get_header_value("Access-Control-Allow-Methods"), "GET,POST,PUT,DELETE,OPTIONS");
      EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"),
                "Content-Type,Authorization,Idempotency-Key");
    } else {
      // get_header_value gives an empty string for a missing header, so this checks that a refused
      // origin gets no permission at all.
      EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "");
    }
  }
  // A foreign origin is refused before routing, with or without a token.
  std::string token = t.Login();
  // The token is valid, as the same call without an Origin shows below with its 200. The 403 can
  // therefore come only from the origin rule.
  Answer a = t.Send("GET", "/auth/me", "", token, {{"Origin", "http://evil.example"}});
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body["code"], "FORBIDDEN");
  // No Origin (scripts): the token check decides.
  EXPECT_EQ(t.Get("/auth/me", token).status, 200);
  auto r = t.client().Options("/api/x");
  EXPECT_EQ(r->status, 204);
}

TEST(Frame, HostHeaderMustNameThisListener) {
  TestServer t;
  const std::string port = std::to_string(t.server().port());
  for (const std::string& host : {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port}) {
    httplib::Client c("127.0.0.1", t.server().port());
    auto r = c.Get("/api/public/info", {{"Host", host}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << host;
  }
  // Name and port must both fit: the first has a foreign name, the second lacks the port, and the
  // third names port 1 instead of the listener's.
  for (const std::string& host :
       {"evil.example:" + port, std::string("127.0.0.1"), std::string("127.0.0.1:1")}) {
    httplib::Client c("127.0.0.1", t.server().port());
    auto r = c.Get("/api/public/info", {{"Host", host}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << host;
  }
}

TEST(Frame, AFaultInAHandlerIsAnswered500AndServingGoesOn) {
  TestServer t;
  // The route is public, so the request reaches the handler without a token and the throw is what
  // gets answered.
  t.server().router().Add(
      "GET", "/boom", [](Ctx&) { throw std::runtime_error("boom"); }, Router::Access::kPublic);
  Answer a = t.Get("/boom");
  EXPECT_EQ(a.status, 500);
  // The body stays empty: the exception's text does not reach the client.
  EXPECT_EQ(a.raw, "");
  EXPECT_EQ(t.Get("/public/info").status, 200);
}

TEST(Frame, AHandlerReturnsItsDataOrAnErrorOfAKind) {
  TestServer t;
  const std::string token = t.Login();
  // Several kinds share one answer: NotFound is a 400 INVALID_INPUT like bad input, not a 404, and
  // Conflict, Internal and Error all become BUSINESS_ERROR. Clients can tell these apart only by
  // the message, which must pass through unchanged.
  struct Case {
    Status error;
    int status;
    std::string code;
  } cases[] = {
      {Status::InvalidInput("a"), 400, "INVALID_INPUT"},
      {Status::NotFound("b"), 400, "INVALID_INPUT"},
      {Status::Conflict("c"), 400, "BUSINESS_ERROR"},
      {Status::Internal("d"), 400, "BUSINESS_ERROR"},
      {Status::Error("e"), 400, "BUSINESS_ERROR"},
      {Status::StockShort("f"), 400, "STOCK_NOT_ENOUGH"},
      {Status::WithdrawalRefused("g"), 400, "WITHDRAW_PERIOD"},
      {Status::RestoreFailed("h"), 400, "RESTORE_FAILED"},
      {Status::LoginFailed("i"), 401, "LOGIN_FAILED"},
      {Status::Unauthorized("j"), 401, "UNAUTHORIZED"},
      {Status::Forbidden("k"), 403, "FORBIDDEN"},
      {Status::TooManyAttempts("n"), 429, "TOO_MANY_ATTEMPTS"},
      {Status::BackupFailed("l"), 500, "BACKUP_FAILED"},
      {Status::ExportFailed("m"), 500, "EXPORT_FAILED"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The handler runs long after this loop has moved on, so it captures its own copy of the
    // status. A reference to this local would dangle by then.
    const Status st = cases[i].error;
    t.server().router().Get("/kind/" + std::to_string(i),
                            [st](Ctx&) -> Result<Json> { return st; });
  }
  // The order matters: the menu check leaves the handler with its error before the store is
  // queried. A failed query leaves the same way, so the last line is reached only with a valid
  // count.
  t.server().router().Get("/kind/data", [](Ctx& c) -> Result<Json> {
    TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
    TM_ASSIGN_OR_RETURN(int64_t n, c.store().QueryInt("SELECT COUNT(*) FROM pond"));
    return Json{{"n", n}};
  });
  t.server().router().Get("/kind/throws",
                          [](Ctx&) -> Result<Json> { throw std::logic_error("fault"); });
  for (size_t i = 0; i < std::size(cases); ++i) {
    Answer a = t.Get("/kind/" + std::to_string(i), token);
    EXPECT_EQ(a.status, cases[i].status) << cases[i].code;
    EXPECT_EQ(a.body.dump(),
              Json({{"code", cases[i].code}, {"message", cases[i].error.message()}}).dump());
  }
  Answer ok = t.Get("/kind/data", token);
  // 15 is the number of pond rows a new test store starts with, since this test adds none.
  EXPECT_EQ(ok.raw, R"({"code":0,"message":"ok","data":{"n":15}})");
  // The checks refuse before the handler reads anything.
  Answer refused = t.Get("/kind/data", t.LoginAs("worker", "[]"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.message(), "当前账号无此模块访问权限");
  // An exception is not one of the error kinds above, so it ends as a 500 even from a handler that
  // returns a Result.
  EXPECT_EQ(t.Get("/kind/throws", token).status, 500);
}

// One GET is parked inside its handler while others are sent. `holding` tells the test that the
// handler has its connection, and `release` lets it finish. A promise can be set only once, so
// "/hold" may be requested once per test.
TEST(Frame, GetRequestsReadBesideEachOtherAndMayNotWrite) {
  TestServer t;
  std::promise<void> holding, release;
  std::shared_future<void> released = release.get_future().share();
  t.server().router().Add(
      "GET", "/hold",
      [&](Ctx& c) {
        auto conn = c.store().Acquire();
        (void)conn.QueryInt("SELECT COUNT(*) FROM pond");
        // Signalled only after the query, so the requests below overlap a connection that is
        // really in use. The wait after it gives up after 10 seconds, so a test that fails before
        // the release cannot leave this handler blocked for good.
        holding.set_value();
        (void)released.wait_for(std::chrono::seconds(10));
        // The answer says whether the connection was a reader; the body checked at the end expects
        // true.
        reply(c, Json(conn.IsReader()));
      },
      Router::Access::kPublic);
  t.server().router().Add(
      "GET", "/write",
      [](Ctx& c) {
        // The handler replies with whatever result Exec returns, so the 500 expected below is not
        // its own choice of answer.
        auto r = c.store().Exec("UPDATE sys_farm SET name = 'x'");
        reply(c, Json(r.ok()));
      },
      Router::Access::kPublic);

  // The held request has its own thread and client, because the main thread must go on while it is
  // unanswered.
  auto slow = std::async(std::launch::async, [&] {
    httplib::Client other("127.0.0.1", t.server().port());
    auto r = other.Get("/api/hold");
    return r ? r->body : std::string();
  });
  holding.get_future().wait();
  // While one GET holds its connection, another GET and a write both answer.
  EXPECT_EQ(t.Get("/public/info").status, 200);
  std::string token = t.Login();  // writes the sign-in's log row
  EXPECT_FALSE(token.empty());
  release.set_value();
  EXPECT_EQ(slow.get(), R"({"code":0,"message":"ok","data":true})");

  // A write from a GET handler is a programming error, failed at once.
  EXPECT_EQ(t.Get("/write").status, 500);
  // The name is still the default one, so the refused UPDATE left no trace.
  EXPECT_EQ(*t.store().QueryText("SELECT name FROM sys_farm"), "我的养殖场");
}

// Walks the router's own list, so a newly added GET route is covered without a change here. A GET
// handler that writes ends in a 500, as the test above shows. Any status below 500 passes, since
// record 1 need not exist.
TEST(Frame, EveryGetRouteOnlyReads) {
  TestServer t;
  std::string admin = t.Login();
  int sent = 0;
  for (const auto& r : t.server().router().routes()) {
    if (r.method != "GET") continue;
    std::string path;
    // Each parameter becomes 1: "/batches/:id/samples" is requested as "/batches/1/samples".
    for (const std::string& seg : SplitPath(r.pattern)) path += "/" + (seg[0] == ':' ? "1" : seg);
    Answer a = t.Get(path, admin);
    EXPECT_LT(a.status, 500) << path << " -> " << a.raw;
    ++sent;
  }
  // Without this a router that listed no GET routes would let the loop pass with nothing checked.
  EXPECT_GT(sent, 25);
}

TEST(Frame, PagingParameters) {
  TestServer t;
  std::string token = t.Login();
  // The log holds 16 rows and all of them fit on a default page, so a value that is ignored shows
  // as 16. Page 2 of 10 leaves 16 - 10 = 6. The last case would start at row (99999999999999 - 1)
  // * 10000, just under 10^18, which still fits in 64 bits and lies far past the end.
  struct Case {
    std::string query;
    size_t rows;
  } cases[] = {{"", 16},
               {"page=0", 16},
               {"page=abc", 16},
               {"pageSize=5", 5},
               {"pageSize=10000", 16},
               {"pageSize=10001", 16},
               {"pageSize=0", 16},
               {"pageSize=-5", 16},
               {"page=2&pageSize=10", 6},
               {"page=99999999999999&pageSize=10000", 0}};
  for (const auto& c : cases) {
    Answer a = t.Get("/logs?" + c.query, token);
    ASSERT_EQ(a.status, 200) << c.query << a.raw;
    EXPECT_EQ(a.data()["list"].size(), c.rows) << c.query;
    // The total counts all rows and must not shrink with the page, not even on an empty one.
    EXPECT_EQ(a.data()["total"], 16) << c.query;
  }
}

TEST(Frame, OversizedAndMalformedBodies) {
  TestServer t;
  std::string token = t.Login();
  // 17 MiB of "x" is too large and also not JSON. The 413 shows that the size is judged before
  // anything is parsed, which would give 400.
  std::string big(17 * 1024 * 1024, 'x');
  auto r = t.client().Post("/api/auth/login", big, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  // The cases go from no JSON at all, through valid JSON that is not an object, to an object with
  // a number for the name, and last a name holding the byte 0xff, which is never valid in UTF-8.
  for (const std::string& body :
       std::vector<std::string>{"", "{", "[]", "null", "\"x\"", "{\"username\":1}",
                                "{\"username\":\"\xff\",\"password\":\"x\"}"}) {
    Answer a = t.Post("/auth/login", body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.body["code"], "INVALID_INPUT") << body;
  }
}

TEST(Body, StrictTypes) {
  auto b = Body::Parse(R"({"a":"x","n":5,"f":1.5,"big":1e308,"frac":2.5,"neg":-3,"list":[1,2],)"
                       R"("huge":99999999999999999999,"nul":null})");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Text("a"), "x");
  EXPECT_EQ(b->Int("n"), 5);
  EXPECT_EQ(b->Float("n"), 5.0);
  EXPECT_EQ(b->Float("f"), 1.5);
  EXPECT_EQ(b->Int("neg"), -3);
  EXPECT_EQ(b->IntList("list"), (std::vector<int64_t>{1, 2}));
  // A missing field and an explicit null both read as the type's zero value and count as no error,
  // which is why ok() still holds after these reads. A handler that needs the field must check for
  // it itself.
  EXPECT_EQ(b->Text("missing"), "");
  EXPECT_EQ(b->Int("nul"), 0);
  EXPECT_TRUE(b->ok());
  EXPECT_EQ(b->Float("big"), 1e308);  // finite: range checks belong to the handler
  struct Bad {
    const char* what;
    std::function<void(Body&)> read;
  } bad[] = {
      {"fraction for integer", [](Body& x) { x.Int("frac"); }},
      {"out of range integer", [](Body& x) { x.Int("huge"); }},
      {"text for number", [](Body& x) { x.Float("a"); }},
      {"number for text", [](Body& x) { x.Text("n"); }},
      {"number for list", [](Body& x) { x.IntList("n"); }},
  };
  for (auto& c : bad) {
    // A failed read marks the whole Body, so each case starts from a new one. Otherwise the first
    // bad read would make all later cases pass.
    auto fresh = *Body::Parse(b->json().dump());
    c.read(fresh);
    EXPECT_FALSE(fresh.ok()) << c.what;
  }
  // 1e400 is beyond the largest double, about 1.8e308, and NaN is not JSON. Both fail in Parse,
  // before any field is read.
  EXPECT_FALSE(Body::Parse("{\"a\":1e400}"));
  EXPECT_FALSE(Body::Parse("{\"a\":NaN}"));
}

TEST(Helpers, ParseIdAndNumbers) {
  EXPECT_EQ(*parseID(" 42 "), 42);
  EXPECT_FALSE(parseID("abc").ok());
  EXPECT_FALSE(parseID("1e30").ok());
  // A negative id parses without an error, so a caller cannot take a parsed id to be positive.
  EXPECT_EQ(*parseID("-1"), -1);
  EXPECT_EQ(toFloat(Json("12.5")), 12.5);
  EXPECT_EQ(toFloat(Json(nullptr)), 0);
  // Text must be a whole number to count, so "12.5" gives 0, while the number 12.5 is cut toward
  // zero to 12 and -12.9 to -12.
  EXPECT_EQ(toInt(Json("12.5")), 0);
  EXPECT_EQ(toInt(Json(12.5)), 12);
  EXPECT_EQ(toInt(Json(-12.9)), -12);
  // 1e300 does not fit in 64 bits, where a plain cast would be undefined; the result is 0.
  EXPECT_EQ(toInt(Json(1e300)), 0);
  EXPECT_EQ(toInt(Json("77")), 77);
}

// The owner role passes with no permissions listed. For other roles "*" stands for every action
// but not for every menu. Role codes are compared with case, so "Owner" is no owner, and a null
// user has no menu.
TEST(Access, MenuAndActionPredicates) {
  User owner;
  owner.role_code = "owner";
  EXPECT_TRUE(userHasMenu(&owner, "log"));
  EXPECT_TRUE(userHasAction(&owner, "user:delete"));
  User star;
  star.role_code = "tech";
  star.permissions.menus = std::vector<std::string>{"*"};
  star.permissions.actions = std::vector<std::string>{"*"};
  EXPECT_FALSE(userHasMenu(&star, "pond"));  // no menu wildcard
  EXPECT_TRUE(userHasAction(&star, "pond:delete"));
  User other_case;
  other_case.role_code = "Owner";
  EXPECT_FALSE(userHasMenu(&other_case, "pond"));
  EXPECT_FALSE(userHasMenu(nullptr, "about"));
}

}  // namespace
}  // namespace tidemarsh::http
