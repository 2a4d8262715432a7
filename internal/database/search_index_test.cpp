#include "internal/database/search_index.h"

#include <gtest/gtest.h>

#include "tests/testing/temp_store.h"

namespace tidemarsh::db {
namespace {

// The operation log's keyword through its index and through LIKE on the
// table, over rows of one user of its own.
class LogSearch : public ::testing::Test {
 protected:
  void Add(int64_t id, const char* target, const char* detail) {
    ASSERT_TRUE(conn_
                    .Exec("INSERT INTO sys_log(id, log_time, username, module, action, target, "
                          "detail) VALUES (?, '2031-04-01 08:00:00', 'searcher', '测试', '新增', "
                          "?, ?)",
                          {id, std::string(target), std::string(detail)})
                    .ok());
  }
  std::string Ids(std::string_view keyword, bool indexed) {
    ListQuery q("username = 'searcher'");
    if (indexed)
      q.Search({kLogSearch, "sys_log.id"}, {"target", "detail", "action"}, keyword);
    else
      q.Contains({"target", "detail", "action"}, keyword);
    auto r = q.Fetch(conn_, "SELECT COUNT(*) FROM sys_log", "SELECT id FROM sys_log",
                     NewestFirst{"sys_log", "sys_log", ""}, Page{1, 100});
    EXPECT_TRUE(r.ok()) << r.message();
    std::string out;
    for (const auto& row : r->list) out += std::to_string(row["id"].get<int64_t>()) + " ";
    return out;
  }
  // Both ways give `want`.
  void Expect(std::string_view keyword, const std::string& want) {
    EXPECT_EQ(Ids(keyword, true), want) << "index: " << keyword;
    EXPECT_EQ(Ids(keyword, false), want) << "LIKE: " << keyword;
  }

  testing::TempStore t_;
  Store::Conn conn_ = t_->Acquire();
};

TEST_F(LogSearch, FindsWhatLikeFindsAndFollowsEveryChange) {
  Add(9001, "大塘草鱼料 2#", "入库");
  Add(9002, "草鱼", "领用 100% 完成");
  Add(9003, "鲈鱼料", "Feed ABC \"quoted\"");
  Add(9004, "塘", "a_b");
  struct Case {
    const char* keyword;
    const char* want;
  } cases[] = {
      {"草鱼", "9002 9001 "},     // two characters: below the trigram, LIKE
      {"鱼", "9003 9002 9001 "},  // one
      {"草鱼料", "9001 "},        // three and more: the index
      {"  草鱼料 2# ", "9001 "},  // trimmed, the space and "#" literal
      {"100%", "9002 "},          // "%" is a character, not a wildcard
      {"0% 完", "9002 "},
      {"abc", "9003 "},         // ASCII case ignored both ways
      {"\"quoted\"", "9003 "},  // quotes are characters
      {"a_b", "9004 "},
      {"axb", ""},
      {"新增", "9004 9003 9002 9001 "},  // the action column
  };
  for (const auto& c : cases) Expect(c.keyword, c.want);

  // An edited row is found by its new text only; a deleted one not at all.
  ASSERT_TRUE(conn_.Exec("UPDATE sys_log SET target = '加州鲈膨化料' WHERE id = 9001").ok());
  ASSERT_TRUE(conn_.Exec("DELETE FROM sys_log WHERE id = 9003").ok());
  Expect("草鱼料", "");
  Expect("鲈膨化", "9001 ");
  Expect("鲈鱼料", "");
  Expect("Feed", "");
  // Filled again from the records, the index answers the same.
  ASSERT_TRUE(RebuildSearchIndexes(conn_).ok());
  Expect("鲈膨化", "9001 ");
  Expect("领用 100", "9002 ");
}

TEST_F(LogSearch, ManyMatchesPageByScanningInOrder) {
  // More matches than the count reads: the page is read by testing rows.
  ASSERT_TRUE(conn_
                  .ExecScript("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 1010) INSERT INTO sys_log(id, log_time, username, "
                              "target) SELECT 10000 + i, '2031-04-02', 'searcher', "
                              "CASE WHEN i % 2 = 1 THEN '批量草鱼料' ELSE '其他' END FROM n;")
                  .ok());
  Add(20001, "另一种草鱼料", "");
  const std::string want = Ids("草鱼料", false);
  ASSERT_EQ(want.substr(0, 17), "20001 11009 11007");
  EXPECT_EQ(Ids("草鱼料", true), want);
}

}  // namespace
}  // namespace tidemarsh::db
