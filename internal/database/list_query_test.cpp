/*
 * Checks the list queries from two sides: the first test compares the SQL text and parameters
 * without a database, and the others run Fetch or Count on a temporary store. Small tables are
 * filled so that each expected page can be worked out by hand. Pages read from a row are held
 * against the same pages read by offset, which serve as the reference, and rows sent to a sink
 * against a page kept whole. The last test covers counts repeated on reader connections between
 * commits.
 */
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
  // Conditions appear in the order of the calls, and the skipped ones leave no stray AND. Only the
  // text given to Where is bracketed.
  EXPECT_EQ(q.where(),
            " WHERE t.is_deleted = 0 AND t.kind = ? AND t.pond_id IN (?, ?) AND t.day >= ? AND "
            "(t.qty <= t.safety)");
  // The ids stay integers beside the text values; a Param of another type would not compare equal.
  EXPECT_EQ(q.params(),
            (Params{std::string("a"), int64_t{3}, int64_t{4}, std::string("2031-01-01")}));
  EXPECT_FALSE(q.has_keyword());

  // Without a base there is not even a " WHERE ", so the text can be appended to any statement as
  // it is.
  EXPECT_EQ(ListQuery().where(), "");
  EXPECT_EQ(ListQuery().Within("id", std::vector<int64_t>{}).where(), " WHERE 1 = 0");
  ListQuery k;
  k.Contains({"a", "b"}, " 5%_\\ ");
  EXPECT_TRUE(k.has_keyword());
  EXPECT_EQ(k.where(), " WHERE (a LIKE ? ESCAPE '\\' OR b LIKE ? ESCAPE '\\')");
  EXPECT_EQ(k.params(), (Params{std::string("%5\\%\\_\\\\%"), std::string("%5\\%\\_\\\\%")}));
  // One row more than the page, to tell whether another page follows.
  const ListQuery::PageSql page = k.PageOf("ORDER BY a", Page{3, 10});
  // The two patterns take the first two parameters; the limit 10 + 1 and the offset 10 * (3 - 1)
  // follow, in the order of their placeholders.
  EXPECT_EQ(page.clause, k.where() + " ORDER BY a LIMIT ? OFFSET ?");
  ASSERT_EQ(page.params.size(), 4u);
  EXPECT_EQ(page.params[2], Param(int64_t{11}));
  EXPECT_EQ(page.params[3], Param(int64_t{20}));
  // A prefix is a range, which an index on the column answers.
  ListQuery day;
  // The last byte of the prefix, "4", is raised to "5" for the open upper end.
  day.StartsWith("t.day", "2031-04");
  EXPECT_EQ(day.where(), " WHERE t.day >= ? AND t.day < ?");
  EXPECT_EQ(day.params(), (Params{std::string("2031-04"), std::string("2031-05")}));
}

TEST(ListQuery, MatchesTextAsWrittenAndCountsAllPages) {
  testing::TempStore t;
  auto conn = t->Acquire();
  // The names come in pairs that differ only if wildcards are taken literally: "a_b" and "axb",
  // "100%" and "100 kg". The row 'CD' has an empty day, so that a base condition can leave it out.
  ASSERT_TRUE(conn.ExecScript("CREATE TABLE o(id INTEGER PRIMARY KEY, name TEXT);"
                              "INSERT INTO o(id, name) VALUES (1, '东_塘'), (2, '西塘');"
                              "CREATE TABLE w(id INTEGER PRIMARY KEY, name TEXT, day TEXT, o_id);"
                              "INSERT INTO w(name, day, o_id) VALUES ('100%', '2031-04-01', 1), "
                              "('100 kg', '2031-04-30', 2), ('a_b', '2031-05-01', 2), "
                              "('axb', '2031-04-15', 1), ('c\\d', '2031-14-01', 2), ('CD', '', 2)")
                  .ok());
  // Gives the total, a colon and the names in order, so one string checks both the count and the
  // page; "0:" means nothing matched.
  auto names = [&](const ListQuery& q, Page page = {}) {
    auto r = q.Fetch(conn, "SELECT COUNT(*) FROM w", "SELECT name FROM w", "ORDER BY id", page);
    EXPECT_TRUE(r.ok()) << r.message();
    std::string out = std::to_string(r->total) + ":";
    for (const auto& row : r->list) out += " " + row["name"].get<std::string>();
    return out;
  };
  // With "_" and the related name, "a_b" matches by itself, while "100%" and "axb" match through
  // row 1 of the other table, whose name holds an underscore. The prefix "2031-1_" finds nothing
  // although "2031-14-01" exists: as a wildcard the underscore would have matched the 4.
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
      {ListQuery().StartsWith("day", "2031-04-30"), "1: 100 kg"},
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
  // The columns qty and note have no declared type, so SQLite keeps each value as inserted: the
  // text '7' is not turned into a number.
  ASSERT_TRUE(conn.ExecScript("CREATE TABLE w(id INTEGER PRIMARY KEY, name TEXT, qty, note);"
                              "INSERT INTO w(name, qty, note) VALUES ('a', 100, NULL), "
                              "('b', 2.5, x'6869'), ('c', '7', 'x'), ('d', 1, 'y')")
                  .ok());
  ListQuery q;
  // Three rows match and the page holds two, so the read also meets the extra row, which must not
  // reach the sink.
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
  // Compared as text, so the order of the columns and the form of each value count as well.
  EXPECT_EQ(sent.dump(), kept->list.dump());
  // "7" stays a string, 2.5 a number, and the blob 6869 is given as the text "hi".
  EXPECT_EQ(sent.dump(), R"([{"id":3,"name":"c","qty":"7","note":"x"},)"
                         R"({"id":2,"name":"b","qty":2.5,"note":"hi"}])");

  // A sink's error stops the read and is the error of the list.
  int seen = 0;
  // The page has two rows to give, so a count of one shows that nothing was read after the error.
  sink.rows = [&](const Json&) {
    ++seen;
    return Status::Internal("stop");
  };
  auto stopped =
      q.Fetch(conn, "SELECT COUNT(*) FROM w", "SELECT * FROM w", "ORDER BY id DESC", sink);
  EXPECT_EQ(stopped.message(), "stop");
  EXPECT_EQ(seen, 1);
}

// A table of `n` rows, ids 1..n.
void Numbers(Querier& q, int n) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(q.ExecScript("CREATE TABLE n(id INTEGER PRIMARY KEY, day TEXT);").ok());
  for (int i = 1; i <= n; ++i)
    ASSERT_TRUE(q.Exec("INSERT INTO n(id, day) VALUES (?, ?)", {int64_t{i}, "d"}).ok());
}

TEST(ListQuery, CountsUpToTheCapAndTellsWhetherAPageFollows) {
  testing::TempStore t;
  auto conn = t->Acquire();
  // Three rows past the cap: enough for a total that must be cut, and for a short last page beyond
  // it.
  Numbers(conn, kCountCap + 3);
  struct Case {
    const char* where;
    Page page;
    int64_t total;
    bool capped;
    size_t rows;
    bool has_next;
  } cases[] = {
      {"", {1, 20}, kCountCap, true, 20, true},
      {"id <= 1000", {1, 20}, 1000, false, 20, true},  // exactly the cap: exact
      {"id <= 1000", {50, 20}, 1000, false, 20, false},
      {"id <= 1000", {51, 20}, 1000, false, 0, false},
      {"id > 1000", {1, 2}, 3, false, 2, true},
      {"id > 1000", {2, 2}, 3, false, 1, false},
      // Past the cap the pages go on; the count stays at the cap.
      {"", {51, 20}, kCountCap, true, 3, false},
  };
  // Page 50 of size 20 skips 980 rows and ends exactly at row 1000, so no page follows; page 51
  // skips 1000 and is empty. Without a condition the same page 51 still shows rows 1001 to 1003.
  for (const auto& c : cases) {
    ListQuery q;
    // An empty condition would become "()", which is not valid SQL.
    if (*c.where) q.Where(c.where);
    auto r = q.Fetch(conn, "SELECT COUNT(*) FROM n", "SELECT id FROM n", "ORDER BY id", c.page);
    ASSERT_TRUE(r.ok()) << r.message();
    const std::string what = std::string(c.where) + " page " + std::to_string(c.page.page);
    EXPECT_EQ(r->total, c.total) << what;
    EXPECT_EQ(r->capped, c.capped) << what;
    EXPECT_EQ(r->list.size(), c.rows) << what;
    EXPECT_EQ(r->has_next, c.has_next) << what;
  }
  // A count statement of another form is run as it is and counts exactly.
  ListPage exact;
  // COUNT(id) does not begin with the text that Count looks for, so no limit is put inside and all
  // 1003 rows are counted.
  ASSERT_TRUE(ListQuery().Count(conn, "SELECT COUNT(id) FROM n", exact).ok());
  EXPECT_EQ(exact.total, kCountCap + 3);
  EXPECT_FALSE(exact.capped);
}

// The ids of a page, in order.
std::vector<int64_t> Ids(const ListPage& p) {
  std::vector<int64_t> out;
  for (const auto& row : p.list) out.push_back(row["id"].get<int64_t>());
  return out;
}

TEST(ListQuery, PagesFromARowAreThePagesByOffset) {
  testing::TempStore t;
  auto conn = t->Acquire();
  // Days repeat and ids do not follow them, so the order leans on its key.
  ASSERT_TRUE(
      conn.ExecScript("CREATE TABLE w(id INTEGER PRIMARY KEY, day TEXT, odd INTEGER);").ok());
  // As 7 and 23 share no factor, (i * 7) % 23 + 1 gives each id from 1 to 23 once, in a scattered
  // order. Only four days occur, so several rows share one and the id has to decide between them.
  for (int i = 1; i <= 23; ++i)
    ASSERT_TRUE(
        conn.Exec("INSERT INTO w(id, day, odd) VALUES (?, ?, ?)",
                  {int64_t{(i * 7) % 23 + 1}, "2031-04-0" + std::to_string(i % 4), int64_t{i % 2}})
            .ok());
  for (const NewestFirst& order : {NewestFirst{"w", "w", "day"}, NewestFirst{"w", "w", ""}}) {
    for (const char* where : {"", "w.odd = 1"}) {
      ListQuery q;
      if (*where) q.Where(where);
      auto fetch = [&](Page p) {
        auto r = q.Fetch(conn, "SELECT COUNT(*) FROM w w", "SELECT w.id FROM w w", order, p);
        EXPECT_TRUE(r.ok()) << r.message();
        return r.ok() ? *r : ListPage{};
      };
      const std::string what = std::string(order.column) + " / " + where;
      // By offset, then forward from each page's last row.
      std::vector<std::vector<int64_t>> pages;
      // The first empty page ends the loop. All 23 rows make six pages, the last with three rows;
      // the 12 odd ones make exactly three full pages, where a next page must not be announced
      // after the last.
      for (int64_t n = 1;; ++n) {
        ListPage p = fetch(Page{n, 4});
        if (p.list.empty()) break;
        pages.push_back(Ids(p));
      }
      ASSERT_GE(pages.size(), 3u) << what;
      ListPage p = fetch(Page{1, 4});
      for (size_t n = 1; n < pages.size(); ++n) {
        ASSERT_TRUE(p.has_next) << what << " page " << n;
        // The id of the last row shown is what carries the reader on; while that row exists the
        // page number is not used.
        p = fetch(Page{int64_t(n) + 1, 4, Ids(p).back(), 0});
        EXPECT_EQ(Ids(p), pages[n]) << what << " page " << n + 1;
      }
      EXPECT_FALSE(p.has_next) << what;
      // And back from each page's first row.
      for (size_t n = pages.size() - 1; n > 0; --n) {
        p = fetch(Page{int64_t(n), 4, 0, Ids(p).front()});
        EXPECT_EQ(Ids(p), pages[n - 1]) << what << " back to page " << n;
        EXPECT_TRUE(p.has_next) << what;
      }
    }
  }
  // A row that is gone: the page by its offset.
  ASSERT_TRUE(conn.Exec("DELETE FROM w WHERE id = 5").ok());
  // Row 5 no longer has a place to start from, so this must give page 2 of size 4, the same rows
  // as the request below without an id.
  auto r = ListQuery().Fetch(conn, "SELECT COUNT(*) FROM w w", "SELECT w.id FROM w w",
                             NewestFirst{"w", "w", "day"}, Page{2, 4, 5, 0});
  ASSERT_TRUE(r.ok()) << r.message();
  auto by_offset = ListQuery().Fetch(conn, "SELECT COUNT(*) FROM w w", "SELECT w.id FROM w w",
                                     NewestFirst{"w", "w", "day"}, Page{2, 4});
  EXPECT_EQ(Ids(*r), Ids(*by_offset));
}

// A reader keeps the counts it made and gives one again only while nothing
// has been committed since, by this program's writer or by another program;
// each statement and set of parameters has its own.
TEST(ListQuery, KeptCountsFollowEveryCommit) {
  testing::TempStore t;
  ASSERT_TRUE(t->Exec("CREATE TABLE c(id INTEGER PRIMARY KEY, kind TEXT)").ok());
  // The read-only scope is opened before the connection is acquired, and the check after it makes
  // sure that a reader was given. The connection is taken anew on each call.
  auto count = [&](const std::string& kind, const char* count_sql) -> int64_t {
    Store::ReadOnlyScope reads;
    auto conn = t->Acquire();
    EXPECT_TRUE(conn.IsReader());
    ListQuery q;
    q.Equal("kind", kind);
    ListPage out;
    const Status st = q.Count(conn, count_sql, out);
    EXPECT_TRUE(st.ok()) << st.message();
    return out.total;
  };
  constexpr const char* kCapped = "SELECT COUNT(*) FROM c";
  constexpr const char* kExact = "SELECT COUNT(id) FROM c";
  // Counts of zero are asked for first, so that one kept from here would show up after the insert.
  EXPECT_EQ(count("a", kCapped), 0);
  EXPECT_EQ(count("a", kExact), 0);
  ASSERT_TRUE(t->Exec("INSERT INTO c(kind) VALUES ('a'), ('a'), ('b')").ok());
  // Asking for "a", "b" and "a" again gives 2, 1 and 2; a count kept by statement alone, without
  // its parameters, would mix them up.
  for (const char* sql : {kCapped, kExact}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(count("a", sql), 2);
    EXPECT_EQ(count("b", sql), 1);
    EXPECT_EQ(count("a", sql), 2);
  }
  // This connection does not go through the store, so the readers can learn of its commit only
  // from the database itself.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(t->Path().c_str(), &other), SQLITE_OK);
  ASSERT_TRUE(Querier(other).Exec("INSERT INTO c(kind) VALUES ('a')").ok());
  sqlite3_close(other);
  EXPECT_EQ(count("a", kCapped), 3);
  EXPECT_EQ(count("a", kExact), 3);
  // The count of "b" was 1 before, and must now fall to 0: removals have to be noticed as well as
  // additions.
  ASSERT_TRUE(t->Exec("DELETE FROM c WHERE kind = 'b'").ok());
  EXPECT_EQ(count("b", kCapped), 0);
}

}  // namespace
}  // namespace tidemarsh::db
