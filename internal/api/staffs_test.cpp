/*
 * Drives the staff routes of a test server over HTTP and checks the outcome in the answers, in the
 * staff table and in the operation log. The fixture signs in before each test, and its helpers
 * create, edit and read members with that session. Refusals are proved by taking a snapshot of
 * table and log, sending the bad requests and comparing again. The snapshot therefore has to be
 * taken after the last request that is meant to change something.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

class StaffApi : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one starts with its own server
  // and signs in again.
  void SetUp() override { token_ = ts_.Login(); }

  Answer Create(const Json& body) { return ts_.Post("/staffs", body.dump(), token_); }
  // Takes the highest id as that of the new row, which holds because a test sends its requests one
  // after another. The status is checked with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  int64_t CreateId(const Json& body) {
    Answer a = Create(body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return *ts_.store().QueryInt("SELECT MAX(id) FROM staff");
  }
  Answer Update(int64_t id, const Json& body) {
    return ts_.Put("/staffs/" + std::to_string(id), body.dump(), token_);
  }
  // Reads the table itself without any filter, so it shows the stored form of a field where Listed
  // shows what a client sees.
  Json Row(int64_t id) { return *ts_.store().QueryOne("SELECT * FROM staff WHERE id = ?", {id}); }
  // The member as the list answers it.
  Json Listed(int64_t id) {
    Answer a = ts_.Get("/staffs", token_);
    EXPECT_EQ(a.status, 200);
    for (const Json& row : a.data()["list"])
      if (row["id"] == id) return row;
    // A member not in the list gives a JSON null.
    return nullptr;
  }
  // The number of log rows is appended to the text of the table, so one comparison shows that
  // neither has changed.
  std::string Snapshot() {
    return ts_.store().Query("SELECT * FROM staff ORDER BY id")->dump() +
           std::to_string(*ts_.store().QueryInt("SELECT COUNT(*) FROM sys_log"));
  }

  TestServer ts_;
  std::string token_;
};

// Numbers are given on creation and then stay fixed. The steps build on each other, since each
// expected number depends on those used before.
TEST_F(StaffApi, AutomaticNumbersNeverRepeat) {
  // Removes the installed members so that the series starts at 001.
  ASSERT_TRUE(ts_.store().Exec("DELETE FROM staff").ok());
  EXPECT_EQ(Row(CreateId({{"name", "王强"}}))["staff_no"], "YG-001");
  const int64_t second = CreateId({{"name", "李娜"}, {"staff_no", ""}});
  EXPECT_EQ(Row(second)["staff_no"], "YG-002");
  ASSERT_EQ(ts_.Delete("/staffs/" + std::to_string(second), token_).status, 200);
  // YG-002 belonged to the member just deleted and is not given out again.
  EXPECT_EQ(Row(CreateId({{"name", "张伟"}}))["staff_no"], "YG-003");
  EXPECT_EQ(Row(CreateId({{"name", "临时"}, {"staff_no", "LS-9"}}))["staff_no"], "LS-9");
  // A number of blanks counts as none. LS-9 did not move the series on, so 003 is followed by 004.
  const int64_t last = CreateId({{"name", "刘洋"}, {"staff_no", "  "}});
  EXPECT_EQ(Row(last)["staff_no"], "YG-004");
  // The edit succeeds, but the number sent with it is ignored.
  ASSERT_EQ(Update(last, {{"name", "刘洋"}, {"staff_no", "YG-100"}}).status, 200);
  EXPECT_EQ(Row(last)["staff_no"], "YG-004");
}

TEST_F(StaffApi, PondListsStatusAndWage) {
  // Pond 4 is deleted first so that a case below can name it and be refused.
  ASSERT_TRUE(ts_.store().Exec("UPDATE pond SET is_deleted = 1 WHERE id = 4").ok());
  const int64_t id = CreateId({{"name", "王强"},
                               {"pond_ids", {2, 5, 2}},
                               {"status", 0},
                               {"daily_wage", 150.456},
                               {"entry_date", "2026-01-02"}});
  Json r = Row(id);
  EXPECT_EQ(r["pond_ids"], "[2,5]");  // duplicates dropped
  EXPECT_EQ(r["status"], 1);          // a new member is employed whatever was sent
  // The wage is rounded to two decimals: 150.456 becomes 150.46.
  EXPECT_EQ(r["daily_wage"], 150.46);
  // An empty list is stored as "[]", while a missing list and an explicit null are both stored as
  // the text "null". The two forms stay distinct.
  EXPECT_EQ(Row(CreateId({{"name", "a"}, {"pond_ids", Json::array()}}))["pond_ids"], "[]");
  EXPECT_EQ(Row(CreateId({{"name", "b"}}))["pond_ids"], "null");
  EXPECT_EQ(Row(CreateId({{"name", "c"}, {"pond_ids", nullptr}}))["pond_ids"], "null");

  struct Edit {
    int64_t status;
    int64_t stored;
  };
  // On an edit, 0 is stored as 0 and the other numbers as 1. The sequence goes 7 to 1, 0 to 0,
  // then -1 back to 1, so the third step also shows that a member can return.
  for (Edit e : {Edit{7, 1}, Edit{0, 0}, Edit{-1, 1}, Edit{1, 1}}) {
    ASSERT_EQ(Update(id, {{"name", "王强"}, {"status", e.status}, {"pond_ids", {1}}}).status, 200);
    EXPECT_EQ(Row(id)["status"], e.stored) << e.status;
  }
  EXPECT_EQ(Row(id)["pond_ids"], "[1]");

  const std::string before = Snapshot();
  struct Case {
    Json body;
    const char* message;
  };
  // Values of the wrong type make the body unreadable and get the message for a missing name, such
  // as a wage sent as text or a pond id of 1.5. A wage of 1e308 is still a finite number, so it
  // reaches the limit check instead.
  const Case cases[] = {
      {{{"name", "  "}}, "员工姓名不能为空"},
      {{{"post", "养殖工"}}, "员工姓名不能为空"},
      {{{"name", "x"}, {"daily_wage", -10}}, "日工资不能为负数"},
      {{{"name", "x"}, {"daily_wage", 1e308}}, "日工资不能超过 1000000 元"},
      {{{"name", "x"}, {"daily_wage", "150"}}, "员工姓名不能为空"},
      {{{"name", "x"}, {"pond_ids", {4}}}, "负责塘口不存在或已删除"},
      {{{"name", "x"}, {"pond_ids", {1, 999}}}, "负责塘口不存在或已删除"},
      {{{"name", "x"}, {"pond_ids", {0}}}, "负责塘口不存在或已删除"},
      {{{"name", "x"}, {"pond_ids", {1.5}}}, "员工姓名不能为空"},
      {{{"name", "x"}, {"pond_ids", "[1]"}}, "员工姓名不能为空"},
      {{{"name", "x"}, {"status", 0.5}}, "员工姓名不能为空"},
      {{{"name", "x"}, {"entry_date", "2026-13-01"}}, "入职日期格式应为 YYYY-MM-DD"},
      {{{"name", "x"}, {"id_card", std::string(65, '1')}}, "身份证号过长"},
  };
  // Each body goes to both creation and edit, which must refuse it with the same message.
  for (const Case& c : cases) {
    Answer created = Create(c.body);
    EXPECT_EQ(created.status, 400) << c.body.dump();
    EXPECT_EQ(created.message(), c.message) << c.body.dump();
    Answer edited = Update(id, c.body);
    EXPECT_EQ(edited.status, 400) << c.body.dump();
    EXPECT_EQ(edited.message(), c.message) << c.body.dump();
  }
  EXPECT_EQ(Snapshot(), before);
}

// Follows one number through storage, list, log and edits. The stored text is kept in a variable,
// because a later step needs it to prove that nothing was sealed anew.
TEST_F(StaffApi, IdentityCardIsSealedMaskedAndKept) {
  const std::string number = "440301199001011234";
  const int64_t id = CreateId({{"name", "王强"}, {"id_card", number}, {"phone", "13700000001"}});
  const std::string stored = Row(id)["id_card_enc"];
  // Searching backwards from position 0 can match only at the start, so this checks the prefix
  // alone.
  EXPECT_EQ(stored.rfind("v1:", 0), 0u);
  EXPECT_EQ(stored.find(number), std::string::npos);
  // The list shows the first three and the last four characters and a star for each one between.
  EXPECT_EQ(Listed(id)["id_card_enc"], "440***********1234");
  // The key sits in the data directory, readable by the owner only.
  const auto key = std::filesystem::path(ts_.data_dir()) / "field.key";
  ASSERT_TRUE(std::filesystem::exists(key));
  // Compares the full set of permission bits, so extra rights for group or others fail as well as
  // missing ones for the owner.
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The number never reaches the operation log or any answer.
  EXPECT_EQ(*ts_.store().QueryInt("SELECT COUNT(*) FROM sys_log WHERE detail LIKE ? OR target "
                                  "LIKE ? OR before_val LIKE ? OR after_val LIKE ?",
                                  {"%1234%", "%1234%", "%1234%", "%1234%"}),
            0);
  EXPECT_EQ(ts_.Get("/staffs", token_).raw.find(number), std::string::npos);

  // An edit sending the masked text back keeps the very same stored value.
  ASSERT_EQ(Update(id, {{"name", "王强"}, {"id_card", "440***********1234"}}).status, 200);
  EXPECT_EQ(Row(id)["id_card_enc"], stored);
  // A text other than the mask shown is taken as a new number, and the list then shows the mask of
  // that one.
  ASSERT_EQ(Update(id, {{"name", "王强"}, {"id_card", "110105194912310021"}}).status, 200);
  EXPECT_EQ(Listed(id)["id_card_enc"], "110***********0021");
  // The stored value can be opened here, so an empty text means that the user cleared the field.
  ASSERT_EQ(Update(id, {{"name", "王强"}, {"id_card", ""}}).status, 200);
  EXPECT_EQ(Row(id)["id_card_enc"], "");

  // A value that does not open lists as empty and survives an edit that leaves it as shown.
  ASSERT_TRUE(ts_.store()
                  .Exec("UPDATE staff SET id_card_enc = 'v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' "
                        "WHERE id = ?",
                        {id})
                  .ok());
  EXPECT_EQ(Listed(id)["id_card_enc"], "");
  // The same empty text now means something else: the list showed this value as empty, so sending
  // it back is no change. Clearing it here would destroy a value that the user was never shown.
  ASSERT_EQ(Update(id, {{"name", "王强"}, {"id_card", ""}}).status, 200);
  EXPECT_EQ(Row(id)["id_card_enc"], "v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
}

TEST_F(StaffApi, ListFilters) {
  ASSERT_TRUE(ts_.store().Exec("DELETE FROM staff").ok());
  CreateId({{"name", "王强"}, {"post", "养殖工"}, {"phone", "13700000001"}});
  // The second member created after the table was emptied, hence YG-002, which the keyword filter
  // looks for.
  const int64_t li = CreateId({{"name", "李娜"}, {"post", "技术员"}, {"phone", "13900000002"}});
  const int64_t gone = CreateId({{"name", "张伟"}, {"post", "养殖工"}});
  ASSERT_EQ(
      Update(li, {{"name", "李娜"}, {"post", "技术员"}, {"phone", "13900000002"}, {"status", 0}})
          .status,
      200);
  ASSERT_EQ(ts_.Delete("/staffs/" + std::to_string(gone), token_).status, 200);
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // The keyword is trimmed and matches number, phone or name. "%25" decodes to a percent sign,
  // which is searched for as a character and not as a wildcard, so it finds nobody. The names are
  // compared in order, so the first case also fixes the order of the list.
  const Case cases[] = {
      {"", {"李娜", "王强"}},  // a member who left is still listed
      {"?post=养殖工", {"王强"}}, {"?keyword=%20YG-002%20", {"李娜"}},
      {"?keyword=139", {"李娜"}}, {"?keyword=王", {"王强"}},
      {"?keyword=%25", {}},
  };
  for (const Case& c : cases) {
    Answer r = ts_.Get("/staffs" + c.query, token_);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::vector<std::string> names;
    for (const Json& row : r.data()["list"]) names.push_back(row["name"]);
    EXPECT_EQ(names, c.names) << c.query;
    EXPECT_EQ(r.data()["total"], c.names.size()) << c.query;
  }
}

TEST_F(StaffApi, MissingMembersAndPermissions) {
  const int64_t gone = CreateId({{"name", "张伟"}});
  ASSERT_EQ(ts_.Delete("/staffs/" + std::to_string(gone), token_).status, 200);
  // Read directly after the deletion, while its entry is still the newest.
  auto log = ts_.store().QueryOne(
      "SELECT module, action, target, detail FROM sys_log "
      "ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(*log, Json({{"module", "用工管理"},
                        {"action", "删除"},
                        {"target", "员工：张伟"},
                        {"detail", "删除员工档案"}}));
  const std::string finance = ts_.LoginAs("finance");  // sees labour, changes nothing
  const std::string repair = ts_.LoginAs("repair");
  // Taken after both sign-ins, so that just the refused requests and one read lie before the
  // comparison.
  const std::string before = Snapshot();
  // A deleted member, the id 0 and an id that is no number are all answered as a member who does
  // not exist.
  for (const std::string& id : {std::to_string(gone), std::string("0"), std::string("x")}) {
    Answer up = ts_.Put("/staffs/" + id, R"({"name":"x"})", token_);
    EXPECT_EQ(up.status, 400);
    EXPECT_EQ(up.message(), "员工不存在");
    Answer del = ts_.Delete("/staffs/" + id, token_);
    EXPECT_EQ(del.status, 400);
    EXPECT_EQ(del.message(), "员工不存在");
  }
  // The finance role may read the list but gets 403 for each change; the repair role may not even
  // read it.
  EXPECT_EQ(ts_.Get("/staffs", finance).status, 200);
  EXPECT_EQ(ts_.Post("/staffs", R"({"name":"x"})", finance).status, 403);
  EXPECT_EQ(ts_.Put("/staffs/1", R"({"name":"x"})", finance).status, 403);
  EXPECT_EQ(ts_.Delete("/staffs/1", finance).status, 403);
  EXPECT_EQ(ts_.Get("/staffs", repair).status, 403);
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace tidemarsh::api
