// The operation log on a real database, without HTTP.
#include "internal/domain/oplog.h"

#include <gtest/gtest.h>

#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

TEST(OperationLog, AppendsAndListsWithFilters) {
  testing::TempStore t;
  db::Store& s = t.store();
  // Whatever the store starts with in sys_log goes first, so the totals below count just the three
  // rows added here.
  ASSERT_TRUE(s.Exec("DELETE FROM sys_log").ok());
  // The second row is stamped in the last second of March 8 and the third in the first second of
  // March 9, which pins the upper end of date_to. A percent sign occurs in the first row alone, an
  // underscore in the third alone.
  const LogRow rows[] = {
      {"2031-03-01 08:00:00", "admin", 1, "投喂管理", "新增", "投喂：1号塘", "饲料 100%",
       "127.0.0.1"},
      {"2031-03-08 23:59:59", "li", 2, "水质监测", "修改", "水质记录 ID：3", "更新", "127.0.0.1"},
      {"2031-03-09 00:00:00", "admin", 1, "系统设置", "删除", "字典：a_b", "删除", "::1"},
  };
  std::vector<int64_t> ids;
  {
    auto conn = s.Acquire();
    for (const LogRow& r : rows) {
      ASSERT_TRUE(AppendLog(conn, r).ok());
      // SQLite keeps the last insert id per connection, so it is read from the connection that
      // appended, before the next append changes it.
      ids.push_back(conn.LastInsertId());
    }
  }
  auto stored = *s.QueryOne("SELECT * FROM sys_log WHERE id = ?", {ids[0]});
  EXPECT_EQ(stored["log_time"], "2031-03-01 08:00:00");
  EXPECT_EQ(stored["username"], "admin");
  EXPECT_EQ(stored["user_id"], 1);
  EXPECT_EQ(stored["module"], "投喂管理");
  EXPECT_EQ(stored["action"], "新增");
  EXPECT_EQ(stored["target"], "投喂：1号塘");
  EXPECT_EQ(stored["detail"], "饲料 100%");
  EXPECT_EQ(stored["before_val"], "");
  EXPECT_EQ(stored["ip"], "127.0.0.1");

  using V = std::vector<int64_t>;
  auto filter = [](std::string from, std::string to, std::string user, std::string module,
                   std::string keyword) {
    return LogFilter{std::move(from), std::move(to), std::move(user), std::move(module),
                     std::move(keyword)};
  };
  // `want` lists ids in the expected order, so the comparison checks sorting as well as filtering.
  // The spaces around the action keyword must not stop it from matching.
  struct Case {
    const char* what;
    LogFilter filter;
    V want;
  } cases[] = {
      {"all, newest first", {}, V{ids[2], ids[1], ids[0]}},
      {"to the end of the day", filter("2031-03-02", "2031-03-08", "", "", ""), V{ids[1]}},
      {"user", filter("", "", "admin", "", ""), V{ids[2], ids[0]}},
      {"user exactly", filter("", "", "Admin", "", ""), V{}},
      {"module", filter("", "", "", "水质监测", ""), V{ids[1]}},
      {"keyword in the action", filter("", "", "", "", " 修改 "), V{ids[1]}},
      {"% is literal", filter("", "", "", "", "%"), V{ids[0]}},
      {"_ is literal", filter("", "", "", "", "_"), V{ids[2]}},
  };
  auto conn = s.Acquire();
  for (const auto& c : cases) {
    auto page = ListLogs(conn, c.filter, {});
    ASSERT_TRUE(page.ok()) << page.message();
    V got;
    for (const auto& row : page->list) got.push_back(row["id"].get<int64_t>());
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(page->total, static_cast<int64_t>(c.want.size())) << c.what;
  }
  // Two rows to a page: the second page holds just the oldest row, while the total still counts
  // all three.
  auto second = ListLogs(conn, {}, db::Page{2, 2});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->total, 3);
  ASSERT_EQ(second->list.size(), 1u);
  EXPECT_EQ(second->list[0]["id"], ids[0]);
}

}  // namespace
}  // namespace tidemarsh::domain
