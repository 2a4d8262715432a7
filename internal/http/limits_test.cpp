// The listener under hostile input: limits, time-outs, connection counts and
// the envelope on every refusal, driven through raw sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "internal/http/body.h"
#include "internal/http/context.h"
#include "tests/testing/api_client.h"
#include "tests/testing/raw_http.h"

namespace tidemarsh::http {
namespace {

using testing::Answer;
using testing::Parse;
using testing::Raw;
using testing::Reply;
using testing::TestServer;

// server() cannot be called on a const object, hence the cast; only the port is read.
std::string Host(const TestServer& t) {
  return "Host: 127.0.0.1:" + std::to_string(const_cast<TestServer&>(t).server().port()) + "\r\n";
}

// The server restarted on a fresh port with the limits changed by `edit`.
void Restart(TestServer& t, const std::function<void(HttpLimits&)>& edit) {
  // The limits are edited while the listener is closed. Port 0 lets the system choose a port, so a
  // Host line built before the restart names the old one and must be built again. A failed
  // assertion here ends only this helper, not the calling test.
  t.server().Close();
  edit(t.server().limits());
  ASSERT_TRUE(t.server().StartOnPort(0).ok());
}

long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The line reads like "VmRSS:   1234 kB". stol skips the blanks and stops before the unit.
  // Without such a file the result is 0.
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

TEST(HttpLimits, EveryRefusalIsAnEnvelope) {
  TestServer t;
  const std::string host = Host(t);
  // `closes` says whether the server ends the connection after refusing. Refusals by routing or by
  // a handler leave it open for the next request, while faults in the request line, the headers or
  // the length end it.
  struct Case {
    std::string request;
    int status;
    std::string code;
    bool closes;
  } cases[] = {
      {"GET /api/nowhere HTTP/1.1\r\n" + host + "\r\n", 404, "NOT_FOUND", false},
      {"GET /api/ponds/1/2/3 HTTP/1.1\r\n" + host + "\r\n", 404, "NOT_FOUND", false},
      {"DELETE /api/public/info HTTP/1.1\r\n" + host + "\r\n", 405, "METHOD_NOT_ALLOWED", false},
      {"POST /index.html HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405,
       "METHOD_NOT_ALLOWED", false},
      {"GET /nothing.js HTTP/1.1\r\n" + host + "\r\n", 404, "NOT_FOUND", false},
      // No length: an empty body, refused by the handler like any empty body.
      {"POST /api/auth/login HTTP/1.1\r\n" + host + "\r\n", 400, "INVALID_INPUT", false},
      {"PUT /api/auth/login HTTP/1.1\r\n" + host + "\r\n", 405, "METHOD_NOT_ALLOWED", false},
      {"GET /api/%0a HTTP/1.1\r\n" + host + "\r\n", 400, "BAD_REQUEST", true},
      {"GET /api/ponds/%00 HTTP/1.1\r\n" + host + "\r\n", 400, "BAD_REQUEST", true},
      {"GET http://evil/api/public/info HTTP/1.1\r\n" + host + "\r\n", 400, "BAD_REQUEST", true},
      {"GET /api/public/info?" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414,
       "URI_TOO_LONG", true},
      {"GET /api/public/info?" + std::string(40000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414,
       "URI_TOO_LONG", true},
      {"GET /api/public/info HTTP/1.1\r\n" + host + "X-a: " + std::string(33000, 'b') + "\r\n\r\n",
       431, "HEADERS_TOO_LARGE", true},
      {"POST /api/auth/login HTTP/1.1\r\n" + host + "Content-Length: 17000000\r\n\r\n", 413,
       "INVALID_INPUT", true},
      {"POST /api/auth/login HTTP/1.1\r\n" + host +
           "Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
       400, "BAD_REQUEST", true},
      {"HELLO\r\n\r\n", 400, "BAD_REQUEST", true},
      {"GET / HTTP/9.9\r\n\r\n", 400, "BAD_REQUEST", true},
  };
  for (const auto& c : cases) {
    Raw r(t.server().port());
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.Send(c.request));
    // Answered once, then either kept open or closed by the server.
    if (!c.closes) {
      // A second request on the same connection proves it is still usable. Its "Connection: close"
      // also makes the server hang up at the end, which ReadAll needs in order to return.
      ASSERT_TRUE(r.Send("GET /api/public/info HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
    }
    std::string raw = r.ReadAll();
    Reply a = Parse(raw);
    const std::string what = c.request.substr(0, 60);
    EXPECT_EQ(a.status, c.status) << what << " -> " << raw.substr(0, 300);
    ASSERT_TRUE(a.body.is_object()) << what << " -> " << raw.substr(0, 300);
    EXPECT_EQ(a.body["code"], c.code) << what;
    EXPECT_TRUE(a.body["message"].is_string() && !a.body["message"].get<std::string>().empty());
    EXPECT_EQ(a.head.find("Connection: close") != std::string::npos, c.closes) << what;
    if (!c.closes) {
      // Starting at 10 skips the beginning of the first status line. That reply was a refusal, so
      // a "200 OK" can only belong to the second one.
      EXPECT_EQ(raw.find("HTTP/1.1 200 OK", 10) != std::string::npos, true) << what;
    }
  }
  Answer allow = t.Send("OPTIONS", "/api/public/info", "", "");
  EXPECT_EQ(allow.status, 204);
  EXPECT_EQ(t.Get("/public/info").status, 200);
}

TEST(HttpLimits, DeepNestingIsRefusedAtParseTimeOnEveryRoute) {
  // The outer object is a level too: with 63 arrays the depth is 64 and is accepted, with 64
  // arrays it is 65 and is refused.
  EXPECT_TRUE(Body::Parse("{\"a\":" + std::string(63, '[') + std::string(63, ']') + "}"));
  EXPECT_FALSE(Body::Parse("{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}"));

  TestServer t;
  const std::string admin = t.Login();
  for (size_t depth : {1000, 100000, 1000000}) {
    for (bool arrays : {true, false}) {
      std::string value;
      // A level takes at most 6 bytes, five for the opening {"a": and one for the closing brace.
      value.reserve(depth * 6);
      for (size_t i = 0; i < depth; ++i) value += arrays ? "[" : "{\"a\":";
      value += "1";
      for (size_t i = 0; i < depth; ++i) value += arrays ? "]" : "}";
      // "username" is a field the sign-in reads and "ignored" one it does not; both must be
      // refused, so the depth is judged while parsing and not when a field is read. In the first
      // case the name occurs twice in the object, with the deep value first.
      for (const char* key : {"username", "ignored"}) {
        const std::string body =
            std::string("{\"password\":\"x\",\"") + key + "\":" + value + ",\"username\":\"u\"}";
        for (const char* path : {"/auth/login", "/ponds", "/export/table", "/backup/restore"}) {
          Answer a = t.Post(path, body, admin);
          EXPECT_EQ(a.status, 400) << path << " depth " << depth;
          EXPECT_EQ(a.body["code"], "INVALID_INPUT") << path << " depth " << depth;
        }
      }
    }
  }
  // A recursive parser could overflow its stack at these depths and end the process, so the server
  // must still answer afterwards.
  EXPECT_EQ(t.Get("/auth/me", admin).status, 200);
}

TEST(HttpLimits, HeaderFloodIsCutWithoutGrowingMemory) {
  TestServer t;
  Raw r(t.server().port());
  // The blank line that ends the headers is never sent, so the server can only refuse or go on
  // collecting.
  ASSERT_TRUE(r.Send("GET /api/public/info HTTP/1.1\r\n" + Host(t)));
  // The server runs inside the test's own process, so this figure includes the memory it uses for
  // the connection.
  const long before = RssKiB();
  const std::string lines = [] {
    std::string s;
    // A line is 5 + 58 + 2 = 65 bytes, so each send carries 66,560 bytes.
    for (int i = 0; i < 1024; ++i) s += "X-a: " + std::string(58, 'b') + "\r\n";
    return s;
  }();
  size_t sent = 0;
  // 64 MiB of header lines, or until the server stops taking them.
  while (sent < (64u << 20) && r.Send(lines)) {
    sent += lines.size();
    // Polls without waiting and stops as soon as the server has answered or closed.
    if (r.Readable(0)) break;
  }
  Reply a = Parse(r.ReadAll());
  EXPECT_EQ(a.status, 431);
  EXPECT_EQ(a.body["code"], "HEADERS_TOO_LARGE");
  // Up to 64 MiB may be sent, but the process may grow by less than 8 MiB, so the lines cannot all
  // have been stored.
  EXPECT_LT(RssKiB() - before, 8 * 1024) << "sent " << sent;
  EXPECT_EQ(t.Get("/public/info").status, 200);
}

TEST(HttpLimits, SlowAndIdleConnectionsHoldNoWorker) {
  TestServer t;
  // Short times keep the test quick. The deadline limits a whole request, the idle time a
  // connection with no request under way.
  Restart(t, [](HttpLimits& l) {
    l.request_deadline = std::chrono::milliseconds(400);
    l.idle_timeout = std::chrono::milliseconds(300);
  });
  const int port = t.server().port();
  // Built after the restart, because the port has changed and the Host header must name it.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

  // Many idle and slow connections; a normal request still has its answer.
  std::vector<std::unique_ptr<Raw>> idle, slow;
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Raw>(port));
  for (int i = 0; i < 50; ++i) {
    slow.push_back(std::make_unique<Raw>(port));
    // Only the request line is sent, so these 50 requests stay unfinished, while the 200 idle
    // connections send nothing.
    ASSERT_TRUE(slow.back()->Send("GET /api/public/info HTTP/1.1\r\n"));
  }
  httplib::Client client("127.0.0.1", port);
  // If the open connections did hold up the server, this turns a hang into a failure.
  client.set_read_timeout(5, 0);
  auto res = client.Get("/api/public/info");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // A client that keeps trickling header lines is cut at the deadline with 408.
  Raw trickle(port);
  ASSERT_TRUE(trickle.Send("GET /api/public/info HTTP/1.1\r\n" + host));
  // Sends another line about every 50 ms until there is something to read. The bytes keep coming,
  // so only a deadline that they do not extend can end this request.
  while (!trickle.Readable(50))
    if (!trickle.Send("X-a: b\r\n")) break;
  Reply a = Parse(trickle.ReadAll());
  EXPECT_EQ(a.status, 408);
  EXPECT_EQ(a.body["code"], "REQUEST_TIMEOUT");

  // An idle kept-alive connection is closed without an answer.
  Raw quiet(port);
  ASSERT_TRUE(quiet.Send("GET /api/public/info HTTP/1.1\r\n" + host + "\r\n"));
  EXPECT_EQ(Parse(quiet.ReadAll()).status, 200);  // ReadAll returns once the server closes
}

// Each event loop's connections are read and answered by its thread; a
// handler that blocks there must not hold up the others: here three held
// handlers on the one loop, while a fourth request is still answered.
TEST(HttpLimits, HandlersBlockedOnALoopHoldUpNoOtherRequest) {
  TestServer t;
  Restart(t, [](HttpLimits& l) {
    l.io_threads = 1;
    // Three workers can be held and one is left for the fourth request.
    l.workers = 4;
  });
  std::mutex mu;
  std::condition_variable cv;
  int holding = 0;
  bool released = false;
  t.server().router().Add(
      "GET", "/hold",
      [&](Ctx& c) {
        std::unique_lock lock(mu);
        ++holding;
        cv.notify_all();
        // Waiting releases `mu`, so the other handlers can enter and the test can set `released`.
        // The limit of 10 seconds is below the clients' 15, so they would still get an answer if
        // the release never came.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        reply(c, Json(true));
      },
      Router::Access::kPublic);
  const int port = t.server().port();
  std::vector<std::future<int>> held;
  for (int i = 0; i < 3; ++i)
    held.push_back(std::async(std::launch::async, [port] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(15, 0);
      auto r = client.Get("/api/hold");
      return r ? r->status : 0;
    }));
  bool all_held;
  {
    std::unique_lock lock(mu);
    // All three handlers must be inside at the same moment; handlers run one after another would
    // leave the count at 1.
    all_held = cv.wait_for(lock, std::chrono::seconds(5), [&] { return holding == 3; });
  }
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(5, 0);
  auto info = client.Get("/api/public/info");
  {
    // Released before any assertion. A failed ASSERT leaves the test at once, and the futures from
    // std::async would then wait in their destructors until the handlers gave up.
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  EXPECT_TRUE(all_held) << holding << " of 3 handlers started";
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  for (auto& h : held) EXPECT_EQ(h.get(), 200);
}

TEST(HttpLimits, ConnectionsBeyondTheLimitAreRefused) {
  TestServer t;
  Restart(t, [](HttpLimits& l) { l.max_connections = 4; });
  const int port = t.server().port();
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<Raw>(port));
  // The listener counts a connection once it has accepted it: the fifth is
  // answered only after the first four are counted.
  ASSERT_TRUE(held[3]->Send(
      "GET /api/public/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  ASSERT_TRUE(held[3]->Readable(5000));
  Raw extra(port);
  // Nothing was sent on this connection: the 503 comes for the connection itself, not for a
  // request.
  Reply a = Parse(extra.ReadAll());
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.body["code"], "SERVER_BUSY");
  // Once the held connections close, new ones are served again (the
  // listener may take a moment to see the closes: each try waits for its answer).
  held.clear();
  int status = 0;
  // A try made too early gets another 503 and the loop goes on, up to 200 times.
  for (int tries = 0; tries < 200 && status != 200; ++tries) {
    Raw again(port);
    again.Send("GET /api/public/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nConnection: close\r\n\r\n");
    status = Parse(again.ReadAll()).status;
  }
  EXPECT_EQ(status, 200);
}

TEST(HttpLimits, BothLoopbackAddressesOnOnePort) {
  TestServer t;
  if (!t.server().ListensOnIPv6()) GTEST_SKIP() << "no IPv6 loopback here";
  const std::string port = std::to_string(t.server().port());
  // The second argument selects the IPv6 address. The test server has one port for both addresses,
  // so the same number is used here.
  Raw r(t.server().port(), true);
  ASSERT_TRUE(r.ok());
  // Host and Origin both carry the address in brackets, and each must be accepted in that form for
  // the 200.
  ASSERT_TRUE(r.Send("GET /api/public/info HTTP/1.1\r\nHost: [::1]:" + port +
                     "\r\nOrigin: http://[::1]:" + port + "\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(Parse(r.ReadAll()).status, 200);
}

TEST(HttpLimits, TheUiIsNeverFramed) {
  TestServer t;
  // Being static, the page can be used by the lambda below without a capture.
  static const std::string kPage = "<!doctype html>";
  t.server().SetStaticFiles([](std::string_view path) -> std::optional<StaticFile> {
    // The request is for "/" but only "index.html" is known here, so the server has to translate
    // the one into the other.
    if (path == "index.html") return StaticFile{kPage, "text/html; charset=utf-8"};
    return std::nullopt;
  });
  auto res = t.client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, kPage);
  // Both headers forbid framing: the policy is the current standard, and X-Frame-Options serves
  // browsers that do not know it.
  EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'");
  EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
  // HEAD must give the status of the GET without its body.
  auto head = t.client().Head("/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
}

}  // namespace
}  // namespace tidemarsh::http
