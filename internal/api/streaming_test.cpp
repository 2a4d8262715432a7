// Lists sent while they are read (ListStream): the same bytes as an answer
// built whole, on every way a client can ask for them.
#include <gtest/gtest.h>

#include "internal/domain/batch.h"
#include "internal/domain/feed.h"
#include "internal/domain/harvest.h"
#include "internal/domain/oplog.h"
#include "internal/domain/pond.h"
#include "internal/domain/water.h"
#include "internal/http/context.h"
#include "tests/testing/api_client.h"
#include "tests/testing/raw_http.h"

namespace tidemarsh::api {
using namespace http;

namespace {

using testing::Answer;
using testing::Dechunk;
using testing::Raw;
using testing::TestServer;

// Row i of the test list: text that needs escaping, invalid UTF-8 (replaced
// on the wire), a number of each kind and a null.
Json TestRow(int i) {
  Json row = Json::object();
  row["id"] = i;
  row["name"] = "塘口 \"" + std::to_string(i) + "\"\n\xff";
  row["area"] = 1.25 * i;
  row["remark"] = nullptr;
  return row;
}

// /rows/whole?n= answers {list, total} built whole; /rows/streamed?n=&fail=
// streams the same rows and fails before row `fail` when given.
void AddRowRoutes(TestServer& t) {
  auto count = [](const Ctx& c, const char* name) {
    return c.Query(name).empty() ? -1 : std::stoi(c.Query(name));
  };
  t.server().router().Add(
      "GET", "/rows/whole",
      [count](Ctx& c) -> Result<Json> {
        db::ListPage page;
        for (int i = 0; i < count(c, "n"); ++i) page.list.push_back(TestRow(i));
        page.total = count(c, "n") + 5;
        return std::move(page).ToJson();
      },
      Router::Access::kPublic);
  t.server().router().Add(
      "GET", "/rows/streamed",
      [count](Ctx& c) -> Result<Sent> {
        ListStream out(c);
        db::Page page = out.Into(pageParams(c));
        for (int i = 0; i < count(c, "n"); ++i) {
          if (i == count(c, "fail")) return Status::Internal("读取中断");
          TM_RETURN_IF_ERROR(page.rows(TestRow(i)));
        }
        db::ListPage done;
        done.total = count(c, "n") + 5;
        return out.Finish(done);
      },
      Router::Access::kPublic);
}

std::string Request(const TestServer& t, const std::string& method, const std::string& target,
                    const char* version = "HTTP/1.1", const char* extra = "") {
  return method + " " + target + " " + version +
         "\r\nHost: 127.0.0.1:" + std::to_string(const_cast<TestServer&>(t).server().port()) +
         "\r\n" + extra + "\r\n";
}

TEST(ListStream, SendsTheBytesOfTheWholeAnswer) {
  TestServer t;
  AddRowRoutes(t);
  // Nothing, one piece, and many pieces (each row is about 80 bytes).
  for (int n : {0, 3, 5000}) {
    SCOPED_TRACE(n);
    const std::string q = "?n=" + std::to_string(n);
    auto whole = t.client().Get("/api/rows/whole" + q);
    auto streamed = t.client().Get("/api/rows/streamed" + q);
    ASSERT_TRUE(whole && streamed);
    EXPECT_EQ(streamed->status, 200);
    EXPECT_EQ(streamed->body, whole->body);
    EXPECT_EQ(streamed->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // Only an answer longer than one piece goes out in chunks.
    EXPECT_EQ(streamed->get_header_value("Transfer-Encoding") == "chunked",
              whole->body.size() > ListStream::kPiece);
  }
  EXPECT_EQ(Json::parse(t.client().Get("/api/rows/streamed?n=2")->body)["data"]["total"], 7);

  // The same on the wire of HTTP/1.0 (no chunks: the body ends with the
  // connection) and for HEAD (the head alone; the connection goes on).
  const std::string want = t.client().Get("/api/rows/whole?n=5000")->body;
  Raw old(t.server().port());
  ASSERT_TRUE(old.Send(Request(t, "GET", "/api/rows/streamed?n=5000", "HTTP/1.0")));
  std::string raw = old.ReadAll();
  ASSERT_NE(raw.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), want);
  EXPECT_NE(raw.find("Connection: close\r\n"), std::string::npos);

  Raw head(t.server().port());
  ASSERT_TRUE(
      head.Send(Request(t, "HEAD", "/api/rows/streamed?n=5000") +
                Request(t, "GET", "/api/public/info", "HTTP/1.1", "Connection: close\r\n")));
  raw = head.ReadAll();
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw.substr(0, 200);
  const size_t second = raw.find("HTTP/1.1 200 OK\r\n", 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(raw.find("\r\n\r\n") + 4, second) << "a HEAD answer has no body";
  EXPECT_NE(raw.find("\"product\":\"tidemarsh\"", second), std::string::npos);
}

TEST(ListStream, AFailureIsRenderedOrCutsTheAnswerOff) {
  TestServer t;
  AddRowRoutes(t);
  // Before anything has gone: the error's envelope, as from any handler.
  auto early = t.client().Get("/api/rows/streamed?n=5000&fail=10");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 400);
  EXPECT_EQ(early->body, R"({"code":"BUSINESS_ERROR","message":"读取中断"})");

  // Once pieces have gone: the connection ends without the last chunk, so
  // the client cannot take the part it has for the whole list.
  Raw r(t.server().port());
  ASSERT_TRUE(r.Send(Request(t, "GET", "/api/rows/streamed?n=5000&fail=4000")));
  const std::string raw = r.ReadAll();
  ASSERT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw.substr(0, 200);
  const size_t body = raw.find("\r\n\r\n") + 4;
  EXPECT_NE(raw.substr(0, body).find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  bool complete = true;
  const std::string part = Dechunk(std::string_view(raw).substr(body), &complete);
  EXPECT_FALSE(complete);
  EXPECT_GT(part.size(), ListStream::kPiece);
  EXPECT_TRUE(Json::parse(part, nullptr, false).is_discarded());
  EXPECT_FALSE(t.client().Get("/api/rows/streamed?n=5000&fail=4000"));

  EXPECT_EQ(t.Get("/public/info").status, 200);
}

// The record lists that grow with the years, read as one page of 10,000
// rows (sent in many chunks) and as pages of 100 (each answered whole):
// the same rows in the same order, and the same total.
TEST(ListStream, RecordListsSendEveryRowOfALargePage) {
  TestServer t;
  ASSERT_TRUE(t.store()
                  .Exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
                                                  WHERE i < 1500)
      INSERT INTO feed_log(log_date, pond_id, feed_name, qty, unit_price, amount, operator,
                           remark, created_at, updated_at)
      SELECT date('2031-01-01', '+' || (i % 300) || ' days'), 1, '膨化配合饲料 "' || i || '"',
             12.5, 4.2, 52.5, '张三', '批量生成的投喂', '2031-04-01 08:00:00',
             '2031-04-01 08:00:00' FROM n)")
                  .ok());
  ASSERT_TRUE(t.store()
                  .Exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
                                                  WHERE i < 1500)
      INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2, transparency, operator,
                            created_at, updated_at)
      SELECT datetime('2031-01-01 06:00:00', '+' || (i % 700) || ' hours'), 1, 21.5, 7.4, 6.8,
             0.1, 0.02, 35, '李四', '2031-04-01 08:00:00', '2031-04-01 08:00:00' FROM n)")
                  .ok());
  ASSERT_TRUE(t.store()
                  .Exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
                                                  WHERE i < 1500)
      INSERT INTO sys_log(log_time, username, module, action, target, detail)
      SELECT '2031-04-01 08:00:00', 'admin', '投喂管理', '新增', 'F' || i,
             '批量生成的日志，用于测量大列表的发送' FROM n)")
                  .ok());
  const std::string token = t.Login();
  for (const char* list : {"/feeds", "/waters", "/logs"}) {
    SCOPED_TRACE(list);
    auto big = t.client().Get(std::string("/api") + list + "?page=1&pageSize=10000",
                              {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(big);
    ASSERT_EQ(big->status, 200);
    EXPECT_EQ(big->get_header_value("Transfer-Encoding"), "chunked");
    const Json whole = Json::parse(big->body)["data"];
    // More rows than a count reads: the streamed answer ends with the cap.
    ASSERT_GE(whole["list"].size(), 1500u);
    EXPECT_EQ(whole["total"], 1000);
    EXPECT_EQ(whole["capped"], true);
    EXPECT_EQ(whole["has_next"], false);
    Json paged = Json::array();
    for (int page = 1;; ++page) {
      Answer a = t.Get(std::string(list) + "?pageSize=100&page=" + std::to_string(page), token);
      ASSERT_EQ(a.status, 200);
      ASSERT_EQ(a.body["data"]["total"], whole["total"]);
      ASSERT_FALSE(a.body["data"]["list"].empty());
      for (auto& row : a.body["data"]["list"]) paged.push_back(row);
      if (!a.body["data"]["has_next"].get<bool>()) break;
    }
    EXPECT_EQ(whole["list"], paged);
  }
}

// Every list sent while it is read, its rows written from the statement,
// against the answer built whole from the same service: the same bytes,
// with stored text that needs escaping, text that is not UTF-8, and REAL
// values whose shortest form is long. Pages by offset, from a row (after
// and before it) and one page larger than a piece.
TEST(ListStream, StreamedListsAreTheAnswerBuiltWhole) {
  TestServer t;
  // 0.1 + 0.2 = 0.30000000000000004; char(1) and X'FF' need escaping or
  // replacing on the wire.
  const char* kTricky = "'塘 \"q\" \\ ' || char(10) || char(1) || CAST(X'FF41E4B8' AS TEXT) || '🐟'";
  for (const std::string& sql :
       {"UPDATE sys_log SET detail = " + std::string(kTricky) + " WHERE id % 2 = 0",
        "UPDATE feed_log SET remark = " + std::string(kTricky) +
            ", qty = 0.1 + 0.2 WHERE id % 2 = 0",
        "UPDATE water_log SET remark = " + std::string(kTricky) + ", ph = 1e21 WHERE id % 2 = 0",
        "UPDATE harvest SET remark = " + std::string(kTricky) + ", price = 1.0 / 3",
        "UPDATE batch SET remark = " + std::string(kTricky) + ", avg_weight = 5e-7",
        "UPDATE pond SET remark = " + std::string(kTricky) + ", area = 12.5 * 4.2"}) {
    auto changed = t.store().Exec(sql);
    ASSERT_TRUE(changed.ok()) << sql << ": " << changed.message();
    ASSERT_GT(*changed, 0) << sql;
  }
  ASSERT_TRUE(t.store()
                  .Exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
                                                  WHERE i < 800)
      INSERT INTO sys_log(log_time, username, module, action, target, detail)
      SELECT '2031-04-01 08:00:00', 'admin', '投喂管理', '新增', 'F' || i,
             CAST(X'E4B8AD0A22' AS TEXT) || i FROM n)")
                  .ok());
  using Whole = std::function<Result<db::ListPage>(db::Querier&, const db::Page&)>;
  const domain::PondScope every = domain::PondScope::Every();
  const std::pair<const char*, Whole> lists[] = {
      {"/logs", [](db::Querier& q, const db::Page& p) { return domain::ListLogs(q, {}, p); }},
      {"/feeds",
       [&](db::Querier& q, const db::Page& p) { return domain::ListFeedings(q, every, {}, p); }},
      {"/waters",
       [&](db::Querier& q, const db::Page& p) { return domain::ListWaters(q, every, {}, p); }},
      {"/harvests",
       [](db::Querier& q, const db::Page& p) { return domain::ListHarvests(q, {}, p); }},
      {"/batches",
       [&](db::Querier& q, const db::Page& p) { return domain::ListBatches(q, every, {}, p); }},
      {"/ponds",
       [&](db::Querier& q, const db::Page& p) { return domain::ListPonds(q, every, {}, p); }},
  };
  const std::string token = t.Login();
  for (const auto& [list, whole] : lists) {
    SCOPED_TRACE(list);
    db::Page first;
    first.size = 4;
    auto conn = t.store().Acquire();
    auto top = whole(conn, first);
    ASSERT_TRUE(top.ok()) << top.message();
    ASSERT_GE(top->list.size(), 2u);
    const int64_t second_id = top->list[1]["id"].get<int64_t>();
    const std::pair<std::string, db::Page> pages[] = {
        {"page=1&pageSize=4", db::Page{1, 4}},
        {"page=2&pageSize=3", db::Page{2, 3}},
        {"pageSize=3&after_id=" + std::to_string(second_id), db::Page{1, 3, second_id, 0}},
        {"pageSize=3&before_id=" + std::to_string(second_id), db::Page{1, 3, 0, second_id}},
        {"pageSize=10000", db::Page{1, 10000}},
    };
    for (const auto& [query, page] : pages) {
      SCOPED_TRACE(query);
      auto want = whole(conn, page);
      ASSERT_TRUE(want.ok()) << want.message();
      auto got = t.client().Get(std::string("/api") + list + "?" + query,
                                {{"Authorization", "Bearer " + token}});
      ASSERT_TRUE(got);
      EXPECT_EQ(got->status, 200);
      Json data = std::move(*want).ToJson();
      // The orders list ends with the total still owed on every order.
      if (std::string_view(list) == "/harvests") {
        auto receivable = domain::HarvestReceivable(conn, {});
        ASSERT_TRUE(receivable.ok()) << receivable.message();
        data["receivable"] = *receivable;
      }
      EXPECT_EQ(got->body, std::string(kOkPrefix) + DumpJson(std::move(data)) + "}");
    }
  }
}

}  // namespace
}  // namespace tidemarsh::api
