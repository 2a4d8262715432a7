#include "internal/database/list_query.h"

#include <gtest/gtest.h>

#include "tests/testing/temp_store.h"

namespace tidemarsh::db {
namespace {

TEST(ListQuery, BuildsOneClauseWithItsParameters) {
  ListQuery q("t.is_deleted = 0");
  q.Equal("t.status", "")  // empty: no condition
      .Equal("t.kind", "a")
      .Within("t.pond_id", std::nullopt)  // every pond
      .Within("t.pond_id", std::vector<int64_t>{3, 4})
      .AtLeast("t.day", "2031-01-01")
      .AtMost("t.day", "")
      .Contains({"t.name", "t.code"}, "  ")  // blank keyword: nothing
      .Where("t.qty <= t.safety");
  EXPECT_EQ(q.where(),
            " WHERE t.is_deleted = 0 AND t.kind = ? AND t.pond_id IN (?, ?) AND t.day >= ? AND "
            "(t.qty <= t.safety)");
  EXPECT_EQ(q.params(),
            (Params{std::string("a"), int64_t{3}, int64_t{4}, std::string("2031-01-01")}));
  EXPECT_FALSE(q.has_keyword());

  EXPECT_EQ(ListQuery().where(), "");
  EXPECT_EQ(ListQuery().Within("id", std::vector<int64_t>{}).where(), " WHERE 1 = 0");
  ListQuery k;
  k.Contains({"a", "b"}, " 5%_\\ ");
  EXPECT_TRUE(k.has_keyword());
  EXPECT_EQ(k.where(), " WHERE (a LIKE ? ESCAPE '\\' OR b LIKE ? ESCAPE '\\')");
  EXPECT_EQ(k.params(), (Params{std::string("%5\\%\\_\\\\%"), std::string("%5\\%\\_\\\\%")}));
  EXPECT_EQ(k.PageClause("ORDER BY a"), k.where() + " ORDER BY a LIMIT ? OFFSET ?");
  EXPECT_EQ(k.PageParams(Page{3, 10}).size(), 4u);
  EXPECT_EQ(k.PageParams(Page{3, 10})[3], Param(int64_t{20}));
}

TEST(ListQuery, MatchesTextAsWrittenAndCountsAllPages) {
  testing::TempStore t;
  auto conn = t->Acquire();
  ASSERT_TRUE(conn.ExecScript("CREATE TABLE o(id INTEGER PRIMARY KEY, name TEXT);"
                              "INSERT INTO o(id, name) VALUES (1, '东_塘'), (2, '西塘');"
                              "CREATE TABLE w(id INTEGER PRIMARY KEY, name TEXT, day TEXT, o_id);"
                              "INSERT INTO w(name, day, o_id) VALUES ('100%', '2031-04-01', 1), "
                              "('100 kg', '2031-04-30', 2), ('a_b', '2031-05-01', 2), "
                              "('axb', '2031-04-15', 1), ('c\\d', '2031-14-01', 2), ('CD', '', 2)")
                  .ok());
  auto names = [&](const ListQuery& q, Page page = {}) {
    auto r = q.Fetch(conn, "SELECT COUNT(*) FROM w", "SELECT name FROM w", "ORDER BY id", page);
    EXPECT_TRUE(r.ok()) << r.message();
    std::string out = std::to_string(r->total) + ":";
    for (const auto& row : r->list) out += " " + row["name"].get<std::string>();
    return out;
  };
  struct Case {
    ListQuery q;
    std::string want;
  } cases[] = {
      {ListQuery().Contains({"name"}, "%"), "1: 100%"},
      {ListQuery().Contains({"name"}, "a_b"), "1: a_b"},
      {ListQuery().Contains({"name"}, "c\\d"), "1: c\\d"},
      {ListQuery().Contains({"name"}, "cd"), "1: CD"},  // ASCII case is ignored
      {ListQuery().Contains({"name"}, "_", {{"o_id", "o", "name"}}), "3: 100% a_b axb"},
      {ListQuery().StartsWith("day", "2031-04"), "3: 100% 100 kg axb"},
      {ListQuery().StartsWith("day", "2031-1_"), "0:"},
      {ListQuery("day <> ''").Within("id", std::vector<int64_t>{}), "0:"},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.q), c.want) << c.q.where();

  // The total counts every page; a page past the end is empty.
  EXPECT_EQ(names(ListQuery("day <> ''"), Page{2, 2}), "5: a_b axb");
  EXPECT_EQ(names(ListQuery("day <> ''"), Page{4, 2}), "5:");
}

TEST(ListQuery, HandsTheRowsToThePagesSinkOneAtATime) {
  testing::TempStore t;
  auto conn = t->Acquire();
  ASSERT_TRUE(conn.ExecScript("CREATE TABLE w(id INTEGER PRIMARY KEY, name TEXT, qty, note);"
                              "INSERT INTO w(name, qty, note) VALUES ('a', 100, NULL), "
                              "('b', 2.5, x'6869'), ('c', '7', 'x'), ('d', 1, 'y')")
                  .ok());
  ListQuery q;
  q.Where("id <= 3");
  const Page page{1, 2};
  auto kept = q.Fetch(conn, "SELECT COUNT(*) FROM w", "SELECT * FROM w", "ORDER BY id DESC", page);
  ASSERT_TRUE(kept.ok());

  // The same rows, storage classes and order as a kept page; the list stays empty.
  Json sent = Json::array();
  Page sink = page;
  sink.rows = [&](const Json& row) {
    sent.push_back(row);
    return Status::OK();
  };
  auto streamed =
      q.Fetch(conn, "SELECT COUNT(*) FROM w", "SELECT * FROM w", "ORDER BY id DESC", sink);
  ASSERT_TRUE(streamed.ok()) << streamed.message();
  EXPECT_EQ(streamed->total, 3);
  EXPECT_TRUE(streamed->list.empty());
  EXPECT_EQ(sent.dump(), kept->list.dump());
  EXPECT_EQ(sent.dump(), R"([{"id":3,"name":"c","qty":"7","note":"x"},)"
                         R"({"id":2,"name":"b","qty":2.5,"note":"hi"}])");

  // A sink's error stops the read and is the error of the list.
  int seen = 0;
  sink.rows = [&](const Json&) {
    ++seen;
    return Status::Internal("stop");
  };
  auto stopped =
      q.Fetch(conn, "SELECT COUNT(*) FROM w", "SELECT * FROM w", "ORDER BY id DESC", sink);
  EXPECT_EQ(stopped.message(), "stop");
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace tidemarsh::db
