// The identity card codec and the staff services on a real database, without HTTP.
#include "internal/domain/staff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "internal/domain/staff_repository.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

TEST(IdCard, MaskKeepsFirstThreeAndLastFour) {
  // 18 characters: 3 kept, 11 starred, 4 kept. The next two lines sit on either side of the limit,
  // where 8 characters hide one and 7 hide them all.
  EXPECT_EQ(MaskIdCard("440301199001011234"), "440***********1234");
  EXPECT_EQ(MaskIdCard("12345678"), "123*5678");
  EXPECT_EQ(MaskIdCard("1234567"), "*******");
  EXPECT_EQ(MaskIdCard(""), "");
  // Characters, not bytes: no multi-byte character is cut.
  EXPECT_EQ(MaskIdCard("甲乙丙丁戊己庚辛"), "甲乙丙*戊己庚辛");
}

TEST(IdCard, KeyFileSitsInTheDataDirectory) {
  // The store's own folder is dropped, so the key lies beside it and not inside it.
  EXPECT_EQ(IdCardKeyPath("/home/u/.config/Tidemarsh/data"), "/home/u/.config/Tidemarsh/field.key");
}

TEST(IdCard, EditKeepsReplacesOrClears) {
  testing::TempDir dir;
  IdCardCodec codec((std::filesystem::path(dir.path()) / "field.key").string());
  // ForCreate is ForEdit with nothing stored, so this also covers the sealing branch of an edit.
  auto stored = codec.ForCreate("440301199001011234");
  ASSERT_TRUE(stored.ok()) << stored.message();
  EXPECT_EQ(stored->rfind("v1:", 0), 0u);
  EXPECT_EQ(codec.Listed(*stored), "440***********1234");

  // The form sends the masked text back: the stored number stays.
  EXPECT_EQ(*codec.ForEdit(*stored, "440***********1234"), *stored);
  // Anything else replaces it.
  auto replaced = codec.ForEdit(*stored, "110105194912310021");
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(codec.Listed(*replaced), "110***********0021");
  // An empty text clears it.
  EXPECT_EQ(*codec.ForEdit(*stored, ""), "");
  EXPECT_EQ(*codec.ForCreate(""), "");
}

TEST(IdCard, UnreadableStoredValueListsEmptyAndIsKept) {
  testing::TempDir dir;
  IdCardCodec codec((std::filesystem::path(dir.path()) / "field.key").string());
  // One value has the prefix of a sealed number, the other is a bare number; neither opens with
  // this key, and both have to list as "".
  for (const std::string& foreign : {std::string("v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
                                     std::string("440301199001011234")}) {
    EXPECT_EQ(codec.Listed(foreign), "");
    // An edit of the member that leaves the field as shown keeps the value.
    EXPECT_EQ(*codec.ForEdit(foreign, ""), foreign);
  }
}

TEST(IdCard, NoKeyFileUntilANumberIsStored) {
  testing::TempDir dir;
  const std::string key = (std::filesystem::path(dir.path()) / "field.key").string();
  IdCardCodec codec(key);
  // Listing and saving an empty number both return before the cipher is asked for, which is why no
  // key exists yet at the check below.
  EXPECT_EQ(codec.Listed(""), "");
  EXPECT_EQ(*codec.ForEdit("", ""), "");
  EXPECT_FALSE(std::filesystem::exists(key));
  // Sealing is the first step that needs the cipher, and opening it creates the file.
  ASSERT_TRUE(codec.ForCreate("440301199001011234").ok());
  EXPECT_TRUE(std::filesystem::exists(key));
}

constexpr const char* kNow = "2031-05-06 07:08:09";

// The least input that passes every check. Its status stays 0, which creation ignores but an edit
// stores as having left, so tests that edit set it when it matters.
StaffInput Input(std::string name) {
  StaffInput in;
  in.name = std::move(name);
  in.post = "养殖工";
  in.daily_wage = 150;
  return in;
}

class StaffService : public ::testing::Test {
 protected:
  // Each call makes a separate codec on the same key path, so a number sealed through one can be
  // listed through another.
  IdCardCodec Codec() { return IdCardCodec(IdCardKeyPath(t_->Dir())); }
  // Two live ponds and one deleted one.
  void SetUp() override {
    // Relies on the temporary store to come with at least three live ponds; the assertion stops
    // the test if it does not.
    auto ids = t_->Query("SELECT id FROM pond WHERE is_deleted = 0 ORDER BY id LIMIT 3");
    ASSERT_TRUE(ids.ok() && ids->size() == 3);
    p1_ = (*ids)[0]["id"];
    p2_ = (*ids)[1]["id"];
    gone_ = (*ids)[2]["id"];
    ASSERT_TRUE(t_->Exec("UPDATE pond SET is_deleted = 1 WHERE id = ?", {gone_}).ok());
  }
  // Commits, so the member is visible to later transactions and connections. On failure it records
  // the error and returns 0.
  int64_t Make(StaffInput in) {
    IdCardCodec codec = Codec();
    auto tx = t_->Begin();
    auto s = CreateStaff(*tx, codec, std::move(in), kNow);
    if (!s.ok() || !tx->Commit().ok()) {
      ADD_FAILURE() << s.message();
      return 0;
    }
    return s->id;
  }

  testing::TempStore t_;
  int64_t p1_ = 0, p2_ = 0, gone_ = 0;
};

TEST_F(StaffService, WritesReadBackThroughTheRepository) {
  IdCardCodec codec = Codec();
  StaffInput in = Input(" 王强 ");
  in.staff_no = "LS-9";
  // The repeated p2_ has to vanish while the order stays as sent, p2_ before p1_, so neither
  // sorting nor keeping the last appearance would pass.
  in.pond_ids = std::vector<int64_t>{p2_, p1_, p2_};
  in.daily_wage = 150.456;
  in.phone = "13700000001";
  in.id_card = " 440301199001011234 ";
  in.entry_date = "2031-01-02";
  in.status = 0;
  // Not committed: the reads below use this same transaction and see its writes.
  auto tx = t_->Begin();
  auto made = CreateStaff(*tx, codec, in, kNow);
  ASSERT_TRUE(made.ok()) << made.message();
  auto found = StaffRepository(*tx).FindLive(made->id);
  ASSERT_TRUE(found.ok() && found->has_value());
  const Staff& s = **found;
  EXPECT_EQ(s.staff_no, "LS-9");
  EXPECT_EQ(s.name, " 王强 ");  // judged trimmed, stored as sent
  EXPECT_EQ(s.post, "养殖工");
  EXPECT_EQ(s.pond_ids, "[" + std::to_string(p2_) + "," + std::to_string(p1_) + "]");
  EXPECT_EQ(s.daily_wage, 150.46);
  EXPECT_EQ(s.phone, "13700000001");
  EXPECT_EQ(codec.Listed(s.id_card_enc), "440***********1234");
  // The card number must not appear in readable form anywhere in the stored column.
  EXPECT_EQ(s.id_card_enc.find("440301199001011234"), std::string::npos);
  EXPECT_EQ(s.entry_date, "2031-01-02");
  EXPECT_EQ(s.status, 1);  // a new member is employed whatever was sent
  EXPECT_EQ(s.created_at, kNow);
  EXPECT_EQ(s.updated_at, kNow);
  EXPECT_FALSE(s.is_deleted);

  // An edit keeps the number, the sealed value behind the masked text, and
  // takes any status other than 0 as employed.
  for (auto [sent, stored] : {std::pair{0, 0}, std::pair{7, 1}, std::pair{-1, 1}}) {
    // Input leaves pond_ids unset, so the first edit already replaces the stored list with "null".
    StaffInput edit = Input("王强");
    // Sent only to be ignored: the member must still be LS-9 afterwards.
    edit.staff_no = "YG-100";
    edit.id_card = "440***********1234";
    edit.status = sent;
    auto up = UpdateStaff(*tx, codec, made->id, edit, "2031-05-07 00:00:00");
    ASSERT_TRUE(up.ok()) << up.message();
    Staff again = **StaffRepository(*tx).FindLive(made->id);
    EXPECT_EQ(again.status, stored) << sent;
    EXPECT_EQ(again.staff_no, "LS-9");
    EXPECT_EQ(again.id_card_enc, s.id_card_enc);
    EXPECT_EQ(again.pond_ids, "null");  // no list sent
    EXPECT_EQ(again.created_at, kNow);
    EXPECT_EQ(again.updated_at, "2031-05-07 00:00:00");
  }
  // A blank number takes the next automatic one.
  auto numbered = CreateStaff(*tx, codec, Input("李娜"), kNow);
  ASSERT_TRUE(numbered.ok());
  // Checks only the prefix, since the number that follows depends on the staff already in the
  // store.
  EXPECT_EQ(numbered->staff_no.rfind(kStaffNoPrefix, 0), 0u) << numbered->staff_no;
  EXPECT_EQ((**StaffRepository(*tx).FindLive(numbered->id)).staff_no, numbered->staff_no);
}

TEST_F(StaffService, RefusalsCarryTheirKindAndChangeNothing) {
  const int64_t member = Make(Input("王强"));
  const int64_t left = Make(Input("张伟"));
  {
    auto tx = t_->Begin();
    ASSERT_TRUE(DeleteStaff(*tx, left, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  // Taken after the deletion is committed, so it includes the deleted member's row as it should
  // remain.
  const std::string before = t_->Query("SELECT * FROM staff ORDER BY id")->dump();
  // Starts from valid input and changes one field, so each refusal can come only from the rule its
  // case names.
  auto with = [](std::function<void(StaffInput&)> change) {
    StaffInput in = Input("x");
    change(in);
    return in;
  };
  struct Case {
    const char* what;
    StaffInput in;
    int64_t edit_of;  // 0: a creation
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"blank name", Input("  "), 0, ErrorKind::kInvalidInput, "员工姓名不能为空"},
      {"negative wage", with([](auto& in) { in.daily_wage = -10; }), member,
       ErrorKind::kInvalidInput, "日工资不能为负数"},
      {"absurd wage", with([](auto& in) { in.daily_wage = 1e308; }), 0, ErrorKind::kInvalidInput,
       "日工资不能超过 1000000 元"},
      {"bad date", with([](auto& in) { in.entry_date = "2031-13-01"; }), member,
       ErrorKind::kInvalidInput, "入职日期格式应为 YYYY-MM-DD"},
      {"long card", with([](auto& in) { in.id_card = std::string(65, '1'); }), 0,
       ErrorKind::kInvalidInput, "身份证号过长"},
      {"deleted pond", with([&](auto& in) {
         // One live and one deleted pond: the count finds 1 for 2 ids, so a single bad id refuses
         // the whole list.
         in.pond_ids = std::vector<int64_t>{p1_, gone_};
       }),
       0, ErrorKind::kInvalidInput, "负责塘口不存在或已删除"},
      {"no such pond", with([](auto& in) { in.pond_ids = std::vector<int64_t>{0}; }), member,
       ErrorKind::kInvalidInput, "负责塘口不存在或已删除"},
      {"edit of a deleted member", Input("x"), left, ErrorKind::kNotFound, "员工不存在"},
  };
  IdCardCodec codec = Codec();
  for (const auto& c : cases) {
    auto tx = t_->Begin();
    ASSERT_TRUE(tx.ok());
    // Both services return a Result, reduced here to its status so that one pair of checks serves
    // creations and edits.
    Status st = c.edit_of ? UpdateStaff(*tx, codec, c.edit_of, c.in, kNow).status()
                          : CreateStaff(*tx, codec, c.in, kNow).status();
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  {
    auto tx = t_->Begin();
    // Deleting twice is refused like deleting an id that never existed.
    EXPECT_EQ(DeleteStaff(*tx, left, kNow).kind(), ErrorKind::kNotFound);
    EXPECT_EQ(DeleteStaff(*tx, 0, kNow).kind(), ErrorKind::kNotFound);
  }
  EXPECT_EQ(t_->Query("SELECT * FROM staff ORDER BY id")->dump(), before);
}

TEST_F(StaffService, ListFiltersAndMasks) {
  // Clears the table, so the expected ids can be exact and no member from the store's own data
  // matches a filter.
  ASSERT_TRUE(t_->Exec("DELETE FROM staff").ok());
  StaffInput wang = Input("王强");
  wang.phone = "13700000001";
  wang.id_card = "440301199001011234";
  const int64_t a = Make(wang);
  // The underscore here and the percent sign in the third name are LIKE wildcards. Were they not
  // escaped, the keywords "_" and "%" would match every member and not just one.
  StaffInput li = Input("李_娜");
  li.post = "技术员";
  li.phone = "13900000002";
  const int64_t b = Make(li);
  const int64_t c = Make(Input("张%伟"));
  // Deleted below, so it must not turn up under any filter.
  const int64_t d = Make(Input("刘洋"));
  {
    IdCardCodec codec = Codec();
    auto tx = t_->Begin();
    ASSERT_TRUE(DeleteStaff(*tx, d, kNow).ok());
    // Copied from the original input, because an edit rewrites every field; otherwise the post and
    // phone filters would lose this member.
    StaffInput leave = li;
    leave.status = 0;
    ASSERT_TRUE(UpdateStaff(*tx, codec, b, leave, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  using V = std::vector<int64_t>;
  // `want` runs from the newest id to the oldest, so the order of the list is checked along with
  // its contents.
  struct Case {
    const char* what;
    StaffFilter filter;
    V want;
  } cases[] = {
      {"every live member, one who left too", {}, V{c, b, a}},
      {"post", {"技术员", ""}, V{b}},
      {"phone, trimmed", {"", " 139 "}, V{b}},
      {"number", {"", std::string(kStaffNoPrefix)}, V{c, b, a}},
      {"% is literal", {"", "%"}, V{c}},
      {"_ is literal", {"", "_"}, V{b}},
  };
  IdCardCodec codec = Codec();
  // Taken after the commit above, so the deletion and the edit are both visible to the list.
  auto conn = t_->Acquire();
  for (const auto& k : cases) {
    auto rows = ListStaff(conn, codec, k.filter);
    ASSERT_TRUE(rows.ok()) << rows.message();
    V ids;
    for (const auto& row : *rows) ids.push_back(row["id"].get<int64_t>());
    EXPECT_EQ(ids, k.want) << k.what;
  }
  auto rows = ListStaff(conn, codec, {"", "王强"});
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["id_card_enc"], "440***********1234");
  EXPECT_EQ((*rows)[0]["daily_wage"], 150.0);
  // The column's text is passed on as it is stored, so this is the string "null" and not a JSON
  // null.
  EXPECT_EQ((*rows)[0]["pond_ids"], "null");
}

}  // namespace
}  // namespace tidemarsh::domain
