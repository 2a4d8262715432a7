// The pond register through the API.
#include <gtest/gtest.h>

#include "internal/api/records_testing.h"

namespace tidemarsh::api {
namespace {

using namespace records_testing;

// Each case lays a small patch over a valid body, so a refusal can be put down to the patched
// fields alone.
TEST(Ponds, ValidationRules) {
  TestServer t;
  std::string admin = t.Login();
  // 20 characters but 60 bytes in UTF-8; its acceptance shows that the limit counts characters.
  const std::string name20 = "一二三四五六七八九十一二三四五六七八九十";
  // The depth limits are inclusive: 0.5 and 5.0 pass, 0.49 and 5.01 do not. In the case with
  // ph_min 0 and ph_max 6.0, the 0 stands for the default of 6.5, and 6.5 is not below 6.0. Were
  // the 0 compared as it is, the case would pass.
  struct Case {
    Json patch;
    int status;
    std::string message;
  } cases[] = {
      {{{"name", name20}}, 200, ""},
      {{{"name", name20 + "多"}}, 400, "塘口名称不能超过 20 字"},
      {{{"pond_no", "   "}}, 400, "塘口编号和名称不能为空"},
      {{{"name", " "}}, 400, "塘口编号和名称不能为空"},
      {{{"area", 0}}, 400, "塘口面积必须大于 0"},
      {{{"depth", 0.5}}, 200, ""},
      {{{"depth", 5.0}}, 200, ""},
      {{{"depth", 0.49}}, 400, "平均水深需在 0.5—5.0 米之间"},
      {{{"depth", 5.01}}, 400, "平均水深需在 0.5—5.0 米之间"},
      {{{"type", ""}}, 400, "水源类型和塘型不能为空"},
      {{{"status", "停用"}}, 400, "塘口状态不正确"},
      {{{"ph_min", 0}, {"ph_max", 6.0}}, 400, "pH 下限必须小于上限"},
      {{{"ph_min", 7.0}, {"ph_max", 7.0}}, 400, "pH 下限必须小于上限"},
      {{{"area", "5"}}, 400, "塘口信息填写不完整"},
      {{{"name", 12}}, 400, "塘口信息填写不完整"},
      {{{"area", 1e308}}, 400, "数值超出允许范围"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new code for each case, so a pond stored by an accepted case cannot make a later one fail
    // as a duplicate.
    Json body = PondBody("V" + std::to_string(++n));
    body.update(c.patch);
    Answer a = t.Post("/ponds", body.dump(), admin);
    EXPECT_EQ(a.status, c.status) << body.dump() << a.raw;
    if (c.status != 200) {
      EXPECT_EQ(a.body["code"], "INVALID_INPUT");
      EXPECT_EQ(a.message(), c.message) << body.dump();
    }
  }
  // Defaults: empty status and zero limits.
  Json body = PondBody(" D1 ");
  body["ph_min"] = 0;
  body["nh3_max"] = 0;
  ASSERT_EQ(t.Post("/ponds", body.dump(), admin).status, 200);
  // The body sent the code with spaces around it; this lookup finds the row only if they were
  // removed.
  auto row = t.store().QueryOne(
      "SELECT pond_no, status, ph_min, ph_max, do_min, nh3_max FROM pond WHERE pond_no = 'D1'");
  ASSERT_TRUE(row.ok()) << "code stored trimmed";
  EXPECT_EQ((*row)["status"], "空塘");
  // Sent as 0 and replaced by the default, as is nh3_max, which becomes 0.5.
  EXPECT_EQ((*row)["ph_min"], 6.5);
  EXPECT_EQ((*row)["ph_max"], 8.8);
  EXPECT_EQ((*row)["do_min"], 4.0);
  EXPECT_EQ((*row)["nh3_max"], 0.5);
}

// Covers codes already in use, ids that match no pond, and the rule that a pond with a batch in
// farming stays.
TEST(Ponds, DuplicateCodesMissingRowsAndDeletion) {
  TestServer t;
  std::string admin = t.Login();
  int64_t a = MakePond(t, admin, "T01");
  int64_t b = MakePond(t, admin, "T02");
  // Deleting T02 does not free its code, so creating it again must fail.
  ASSERT_EQ(t.Delete("/ponds/" + std::to_string(b), admin).status, 200);
  Answer dup = t.Post("/ponds", PondBody("T02").dump(), admin);  // taken by a deleted pond
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.message(), "塘口编号已存在");
  int64_t c = MakePond(t, admin, "T03");
  // Creating with a used code gets a message of its own, but an edit to one runs into the table's
  // unique constraint, and the database's text comes through as a BUSINESS_ERROR.
  Answer edit = t.Put("/ponds/" + std::to_string(c), PondBody("T01").dump(), admin);
  EXPECT_EQ(edit.status, 400);
  EXPECT_EQ(edit.body["code"], "BUSINESS_ERROR");
  EXPECT_NE(edit.message().find("UNIQUE"), std::string::npos);

  const int64_t logs = Count(t, "SELECT COUNT(*) FROM sys_log");
  // An id that does not exist, one already deleted and one that is no number all get the same
  // answer.
  for (const std::string& path :
       {std::string("/ponds/999999"), "/ponds/" + std::to_string(b), std::string("/ponds/abc")}) {
    Answer u = t.Put(path, PondBody("T09").dump(), admin);
    EXPECT_EQ(u.status, 400) << path;
    EXPECT_EQ(u.message(), "塘口不存在");
    Answer d = t.Delete(path, admin);
    EXPECT_EQ(d.status, 400) << path;
    EXPECT_EQ(d.message(), "塘口不存在");
  }
  // Six refused requests, two for each path, must add no log entry.
  EXPECT_EQ(Count(t, "SELECT COUNT(*) FROM sys_log"), logs);

  // A farmed batch blocks deletion; a finished one does not.
  int64_t batch = MakeBatch(t, admin, a);
  Answer blocked = t.Delete("/ponds/" + std::to_string(a), admin);
  EXPECT_EQ(blocked.status, 400);
  EXPECT_EQ(blocked.body["code"], "BUSINESS_ERROR");
  EXPECT_EQ(blocked.message(), "该塘口存在在养批次，不能删除，可改为停用或待清塘");
  ASSERT_EQ(t.Post("/batches/" + std::to_string(batch) + "/finish", "", admin).status, 200);
  EXPECT_EQ(t.Delete("/ponds/" + std::to_string(a), admin).status, 200);
  auto log = t.store().QueryOne("SELECT module, action, target FROM sys_log ORDER BY id DESC");
  // The log names the pond by its name, not its code.
  EXPECT_EQ((*log)["target"], "塘口：T01号塘");
  EXPECT_EQ((*log)["action"], "删除");
}

// The codes hold the LIKE wildcards on purpose: read as a pattern, "X_" would match all three
// ponds and not just X_2.
TEST(Ponds, ListFiltersComputedKeysAndScope) {
  TestServer t;
  std::string admin = t.Login();
  int64_t a = MakePond(t, admin, "X%1");
  int64_t b = MakePond(t, admin, "X_2");
  MakePond(t, admin, "X03");
  // Finished straight away, so the first pond has a past batch but none in farming.
  int64_t old_batch = MakeBatch(t, admin, a, 1000, "100g");
  ASSERT_EQ(t.Post("/batches/" + std::to_string(old_batch) + "/finish", "", admin).status, 200);
  Json eel = {{"pond_id", b},
              {"species", "鳗鱼"},
              {"stock_date", "2031-01-02"},
              {"qty", 2000},
              {"size", "20g"}};
  ASSERT_EQ(t.Post("/batches", eel.dump(), admin).status, 200);
  eel["qty"] = 3000;
  ASSERT_EQ(t.Post("/batches", eel.dump(), admin).status, 200);

  // The spaces around the keyword are ignored. The total counts all 3 matches although the page
  // holds 2.
  Answer l = t.Get("/ponds?keyword=%20X%20&pageSize=2&page=1", admin);
  ASSERT_EQ(l.status, 200);
  EXPECT_EQ(l.data()["total"], 3);
  ASSERT_EQ(l.data()["list"].size(), 2u);
  EXPECT_EQ(l.data()["list"][0]["pond_no"], "X%1");
  // The finished batch no longer counts: its number and species are null and the weight is 0.
  EXPECT_TRUE(l.data()["list"][0]["batch_no"].is_null());
  EXPECT_TRUE(l.data()["list"][0]["species"].is_null());
  EXPECT_EQ(l.data()["list"][0]["stock_weight"], 0);
  EXPECT_EQ(l.data()["list"][1]["pond_no"], "X03");
  // X_2 comes last because codes sort by character value, with "%" before "0" and "0" before "_".
  Answer p2 = t.Get("/ponds?keyword=X&pageSize=2&page=2", admin);
  ASSERT_EQ(p2.data()["list"].size(), 1u);
  const Json& eels = p2.data()["list"][0];
  EXPECT_EQ(eels["species"], "鳗鱼");
  EXPECT_EQ(eels["batch_no"], "B2031-003");
  // Adds up both eel batches in kg: 2000 * 20 g = 40 and 3000 * 20 g = 60.
  EXPECT_DOUBLE_EQ(eels["stock_weight"].get<double>(), 100);
  // "%" and "_" in the keyword mean themselves; species finds finished batches too.
  for (auto [keyword, pond_no] : {std::pair{"%25", "X%1"}, std::pair{"X_", "X_2"}}) {
    // "%25" is the URL form of a plain "%".
    Answer lit = t.Get(std::string("/ponds?keyword=") + keyword, admin);
    ASSERT_EQ(lit.data()["total"], 1) << keyword;
    EXPECT_EQ(lit.data()["list"][0]["pond_no"], pond_no);
  }
  Answer sp = t.Get("/ponds?species=%E8%8D%89%E9%B1%BC&keyword=X", admin);  // 草鱼
  ASSERT_EQ(sp.data()["total"], 1);
  // Found through its finished batch, even though the species shown for this pond is null.
  EXPECT_EQ(sp.data()["list"][0]["id"], a);
  // The encoded status is 待清塘. Just one of the X ponds has it, and that is not X_2, which is
  // listed as 养殖中 below.
  EXPECT_EQ(t.Get("/ponds?status=%E5%BE%85%E6%B8%85%E5%A1%98&keyword=X", admin).data()["total"], 1);

  // An empty binding means no ponds at all, not all ponds, and the list is an empty array and not
  // null.
  std::string none = t.LoginAs("worker", "[]");
  Answer empty = t.Get("/ponds", none);
  EXPECT_EQ(empty.data()["total"], 0);
  EXPECT_EQ(empty.data()["list"], Json::array());
  EXPECT_EQ(t.Get("/ponds/options", none).data()["list"], Json::array());

  std::string worker = t.LoginAs("worker", "[" + std::to_string(b) + "]");
  Answer mine = t.Get("/ponds", worker);
  ASSERT_EQ(mine.data()["total"], 1);
  EXPECT_EQ(mine.data()["list"][0]["id"], b);
  Answer opts = t.Get("/ponds/options", worker);
  ASSERT_EQ(opts.data()["list"].size(), 1u);
  // Comparing the dumped text also fails if an option gains, loses or renames a field.
  EXPECT_EQ(
      opts.data()["list"][0].dump(),
      Json(
          {{"id", b}, {"pond_no", "X_2"}, {"name", "X_2号塘"}, {"status", "养殖中"}, {"area", 5.0}})
          .dump());
  // A worker who holds the actions may change only his own ponds.
  ASSERT_EQ(
      t.Put("/roles/worker", R"({"menus":["pond"],"actions":["pond:edit","pond:delete"]})", admin)
          .status,
      200);
  // The role now holds both actions, so these two refusals come from the pond's scope; the edit of
  // the worker's own pond below goes through.
  EXPECT_EQ(t.Put("/ponds/" + std::to_string(a), PondBody("X%1").dump(), worker).status, 403);
  EXPECT_EQ(t.Delete("/ponds/" + std::to_string(a), worker).status, 403);
  EXPECT_EQ(t.Put("/ponds/" + std::to_string(b), PondBody("X_2").dump(), worker).status, 200);
}

}  // namespace
}  // namespace tidemarsh::api
