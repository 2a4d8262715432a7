// The dictionary services on a real database, without HTTP.
#include "internal/domain/dict.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/domain/dict_repository.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

constexpr const char* kNow = "2031-05-06 07:08:09";

TEST(DictService, WritesReadBackAndRefusals) {
  testing::TempStore t;
  db::Store& s = t.store();
  int64_t id = 0;
  {
    auto tx = s.Begin();
    auto d =
        CreateDict(*tx, {"drug", " 聚维酮碘 ", "500ml", "瓶", R"({"withdraw_days":15})"}, kNow);
    ASSERT_TRUE(d.ok()) << d.message();
    id = d->id;
    auto found = DictRepository(*tx).FindLive(id);
    ASSERT_TRUE(found.ok() && found->has_value());
    const DictEntry& e = **found;
    EXPECT_EQ(e.type, "drug");
    EXPECT_EQ(e.name, " 聚维酮碘 ");  // stored as sent
    EXPECT_EQ(e.spec, "500ml");
    EXPECT_EQ(e.unit, "瓶");
    EXPECT_EQ(e.extra, R"({"withdraw_days":15})");
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.created_at, kNow);
    EXPECT_FALSE(e.is_deleted);
    // An edit keeps the type.
    auto up = UpdateDict(*tx, id, {"feed", "碘", "", "桶", ""}, "2031-05-07 00:00:00");
    ASSERT_TRUE(up.ok()) << up.message();
    EXPECT_EQ(up->type, "drug");
    auto again = **DictRepository(*tx).FindLive(id);
    EXPECT_EQ(again.type, "drug");
    EXPECT_EQ(again.name, "碘");
    EXPECT_EQ(again.unit, "桶");
    EXPECT_EQ(again.updated_at, "2031-05-07 00:00:00");
    ASSERT_TRUE(tx->Commit().ok());
  }
  int64_t gone = 0;
  {
    auto tx = s.Begin();
    gone = CreateDict(*tx, {"feed", "旧料", "", "", ""}, kNow)->id;
    ASSERT_TRUE(DeleteDict(*tx, gone, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  const std::string before = s.Query("SELECT * FROM dict_item ORDER BY id")->dump();
  struct Case {
    const char* what;
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"blank type",
       [](auto& tx) {
         return CreateDict(tx, {" ", "x", "", "", ""}, kNow).status();
       },
       ErrorKind::kInvalidInput, "字典类型与名称不能为空"},
      {"blank name",
       [](auto& tx) {
         return CreateDict(tx, {"feed", "　", "", "", ""}, kNow).status();
       },
       ErrorKind::kInvalidInput, "字典类型与名称不能为空"},
      {"edit to a blank name",
       [&](auto& tx) {
         return UpdateDict(tx, id, {"", " ", "", "", ""}, kNow).status();
       },
       ErrorKind::kInvalidInput, "名称不能为空"},
      {"edit of a deleted entry",
       [&](auto& tx) {
         return UpdateDict(tx, gone, {"", "复活", "", "", ""}, kNow).status();
       },
       ErrorKind::kNotFound, "字典不存在"},
      {"delete twice", [&](auto& tx) { return DeleteDict(tx, gone, kNow).status(); },
       ErrorKind::kNotFound, "字典不存在"},
  };
  for (const auto& c : cases) {
    auto tx = s.Begin();
    Status st = c.run(*tx);
    EXPECT_EQ(st.kind(), c.kind) << c.what;
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(s.Query("SELECT * FROM dict_item ORDER BY id")->dump(), before);
}

TEST(DictService, ListFilters) {
  testing::TempStore t;
  db::Store& s = t.store();
  ASSERT_TRUE(s.Exec("DELETE FROM dict_item").ok());
  std::vector<int64_t> ids;
  {
    auto tx = s.Begin();
    for (const char* type : {"feed", "drug", "drug", "drug"})
      ids.push_back(CreateDict(*tx, {type, "x", "", "", ""}, kNow)->id);
    ASSERT_TRUE(DeleteDict(*tx, ids[3], kNow).ok());
    ASSERT_TRUE(tx->Exec("UPDATE dict_item SET status = 0 WHERE id = ?", {ids[2]}).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  using V = std::vector<int64_t>;
  struct Case {
    DictFilter filter;
    V want;
  } cases[] = {
      {{}, V{ids[1], ids[2], ids[0]}},  // by type, then id
      {{"drug", false}, V{ids[1], ids[2]}},
      {{"drug", true}, V{ids[1]}},
      {{"drug' OR 1=1--", false}, V{}},
  };
  auto conn = s.Acquire();
  for (const auto& c : cases) {
    auto list = ListDicts(conn, c.filter);
    ASSERT_TRUE(list.ok());
    V got;
    for (const auto& row : *list) got.push_back(row["id"].get<int64_t>());
    EXPECT_EQ(got, c.want) << c.filter.type << " " << c.filter.active_only;
  }
}

}  // namespace
}  // namespace tidemarsh::domain
