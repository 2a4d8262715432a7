// The farm profile, business parameters and dictionaries.
#include <gtest/gtest.h>

#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

// Tests take this count before a batch of refused requests and compare it afterwards, so a refusal
// that still wrote a log row is noticed.
int64_t LogCount(TestServer& t) { return *t.store().QueryInt("SELECT COUNT(*) FROM sys_log"); }

// Reads the row with the highest id, so call it right after the request under test: a later logged
// request would take its place. The columns come back in the order of the SELECT, and the
// comparisons on dump() depend on that order.
Json LastLog(TestServer& t) {
  return *t.store().QueryOne(
      "SELECT module, action, target, detail FROM sys_log ORDER BY id DESC LIMIT 1");
}

// Goes from the installed row through a good update and a set of refusals to a table without the
// row. The order matters, because the last part deletes the row that the earlier parts need.
TEST(Farm, ReadUpdateAndRefusals) {
  TestServer t;
  std::string admin = t.Login();
  Answer a = t.Get("/farm", admin);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.data()["id"], 1);
  EXPECT_FALSE(a.data()["name"].get<std::string>().empty());

  // The name carries blanks on both sides to show the trimming. The same body is sent again at the
  // end, when the row is gone.
  Json farm = {{"name", " 东湖渔场 "}, {"credit_code", "91330000X"}, {"license_no", "浙养殖证 001"},
               {"area", 350.5},        {"manager", "王五"},          {"phone", "0571-1234"}};
  ASSERT_EQ(t.Put("/farm", farm.dump(), admin).status, 200);
  a = t.Get("/farm", admin);
  EXPECT_EQ(a.data()["name"], "东湖渔场");  // stored trimmed
  EXPECT_EQ(a.data()["area"], 350.5);
  EXPECT_EQ(a.data()["license_no"], "浙养殖证 001");
  EXPECT_EQ(
      LastLog(t).dump(),
      R"({"module":"系统设置","action":"修改","target":"养殖场信息","detail":"更新养殖场基础信息"})");

  // Both baselines are taken after the good update, so that only the refused requests lie between
  // them and the comparison below.
  const int64_t logs = LogCount(t);
  const std::string before = t.Get("/farm", admin).raw;
  // A body that cannot be read gets the message for a missing name, even when the name is there: a
  // string for the area, a number for the phone, 1e400, which is beyond the range of a double, or
  // an array instead of an object. The area of -1 can be read, so it reaches its own check and
  // message.
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {R"({"name":"   "})", "养殖场名称不能为空"},
      {R"({"name":"　"})", "养殖场名称不能为空"},  // full-width blank
      {R"({"name":"场","area":"350"})", "养殖场名称不能为空"},
      {R"({"name":"场","phone":123})", "养殖场名称不能为空"},
      {R"({"name":"场","area":1e400})", "养殖场名称不能为空"},
      {R"({"name":"场","area":-1})", "总面积不能为负数"},
      {"[]", "养殖场名称不能为空"},
  };
  for (const auto& c : cases) {
    Answer r = t.Put("/farm", c.body, admin);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.message(), c.message) << c.body;
  }
  // Comparing the raw answers covers every field the route returns, not just the name.
  EXPECT_EQ(t.Get("/farm", admin).raw, before);
  EXPECT_EQ(LogCount(t), logs);

  // The row is never created by an update.
  ASSERT_TRUE(t.store().Exec("DELETE FROM sys_farm").ok());
  // A missing row is not an error for the reader: the answer is 200 with null data, so a client
  // has to expect null here.
  a = t.Get("/farm", admin);
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.data().is_null());
  // This body was accepted above, so the refusal can come only from the missing row.
  a = t.Put("/farm", farm.dump(), admin);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.message(), "养殖场信息不存在");
  EXPECT_EQ(*t.store().QueryInt("SELECT COUNT(*) FROM sys_farm"), 0);
}

// Good updates come first, then a list of bodies that must leave parameters and log as they were,
// then values just inside the accepted forms.
TEST(Configs, UpdateIsAllOrNothing) {
  TestServer t;
  std::string admin = t.Login();
  Answer a = t.Get("/configs", admin);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.data()["feed_coef_alert"], "1.80");
  EXPECT_EQ(a.data()["backup_keep"], "30");
  // The five installed parameters and the three of the oxygen rule.
  EXPECT_EQ(a.data()["do_good_level"], "5");
  EXPECT_EQ(a.data()["do_good_hours"], "16");
  EXPECT_EQ(a.data()["do_floor"], "3");
  // Five and three make 8, so a parameter added to the installation has to be counted here too.
  EXPECT_EQ(a.data().size(), 8u);

  // Values travel and are stored as text: "2.0" comes back as "2.0", not as the number 2.
  ASSERT_EQ(t.Put("/configs", R"({"feed_coef_alert":"2.0"})", admin).status, 200);
  EXPECT_EQ(t.Get("/configs", admin).data()["feed_coef_alert"], "2.0");
  // An update must leave the parameter in its group. The column name is quoted because GROUP is an
  // SQL keyword.
  EXPECT_EQ(*t.store().QueryText("SELECT \"group\" FROM sys_config WHERE key = 'feed_coef_alert'"),
            "business");
  EXPECT_EQ(LastLog(t)["detail"], "更新 1 项业务参数");

  // Here "abc" is accepted, while feed_coef_alert refuses the same text further down: whether a
  // value must be a number depends on the key. The log detail counts the keys sent, two in this
  // case.
  ASSERT_EQ(t.Put("/configs", R"({"pond_alarm_hours":"abc","backup_keep":"12"})", admin).status,
            200);
  EXPECT_EQ(*t.store().QueryText("SELECT \"group\" FROM sys_config WHERE key = 'pond_alarm_hours'"),
            "business");
  EXPECT_EQ(LastLog(t)["detail"], "更新 2 项业务参数");
  // An empty object changes nothing and still succeeds.
  ASSERT_EQ(t.Put("/configs", "{}", admin).status, 200);
  // The count of 0 shows that even an empty update writes its log row, which is why the baseline
  // is taken after it.
  EXPECT_EQ(LastLog(t)["detail"], "更新 0 项业务参数");

  const std::string before = t.Get("/configs", admin).raw;
  const int64_t logs = LogCount(t);
  // The refused bodies fall into groups: values that are not strings, bodies that are not a JSON
  // object, an empty key, and texts that are no plain decimal above 0. " 1.8", "1e3" and "0x10"
  // are refused although common number parsers take them. backup_keep must be a whole number, so
  // "2.5" fails, and so does a twenty-digit value, which is too large for 64 bits.
  for (const char* body :
       {R"({"feed_coef_alert":2})", R"({"backup_keep":"20","feed_coef_alert":null})",
        R"({"x":["1"]})", "[]", "", "{", R"({"feed_coef_alert":"0"})",
        R"({"feed_coef_alert":"-1"})", R"({"feed_coef_alert":"abc"})",
        R"({"feed_coef_alert":" 1.8"})", R"({"feed_coef_alert":"1e3"})",
        R"({"feed_coef_alert":"0x10"})", R"({"utility_per_mu_month":""})",
        R"({"low_stock_red_ratio":"0.0"})", R"({"backup_keep":"2.5"})",
        R"({"backup_keep":"99999999999999999999"})", R"({"withdraw_default_days":"7.0"})",
        R"({"withdraw_default_days":"0"})", R"({"":"1"})",
        // A day has 24 hours; the oxygen levels are numbers above 0.
        R"({"do_good_hours":"24.5"})", R"({"do_good_hours":"0"})", R"({"do_floor":""})",
        R"({"do_good_level":"五"})",
        // A good key first: the later bad one keeps it from being written.
        R"({"utility_per_mu_month":"99","backup_keep":"x"})"}) {
    Answer r = t.Put("/configs", body, admin);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.message(), "参数格式不正确") << body;
  }
  // Two of the bodies hold a good value next to a bad one, such as backup_keep "20" beside a null.
  // Had the good one been written before the bad one was found, this comparison would fail.
  EXPECT_EQ(t.Get("/configs", admin).raw, before);
  EXPECT_EQ(LogCount(t), logs);
  // Accepted edge forms: a fraction without a leading digit, trailing zeros, and "24" as the
  // highest number of hours, where "24.5" was refused above.
  for (const char* body : {R"({"feed_coef_alert":".5"})", R"({"withdraw_default_days":"15"})",
                           R"({"utility_per_mu_month":"120.00"})", R"({"do_good_hours":"24"})"})
    EXPECT_EQ(t.Put("/configs", body, admin).status, 200) << body;
}

// Follows one entry through creation, filtering, editing and deletion. Its id and path are used
// again at the end as those of an entry that no longer exists.
TEST(Dicts, ListFiltersAndChanges) {
  TestServer t;
  std::string admin = t.Login();
  Answer a = t.Get("/dicts", admin);
  ASSERT_EQ(a.status, 200);
  const Json& all = a.data()["list"];
  ASSERT_GT(all.size(), 6u);
  // The strict comparison of (type, id) pairs proves the order, by type and then by id, and also
  // that no entry is listed twice.
  for (size_t i = 1; i < all.size(); ++i) {
    auto key = [](const Json& r) {
      return std::make_pair(r["type"].get<std::string>(), r["id"].get<int64_t>());
    };
    EXPECT_LT(key(all[i - 1]), key(all[i]));
  }

  // The extra field is a string that holds JSON text. Sending the object itself is refused, as one
  // of the cases below shows.
  Json drug = {{"type", "drug"},
               {"name", "聚维酮碘"},
               {"spec", "500ml"},
               {"unit", "瓶"},
               {"extra", R"({"withdraw_days":15})"}};
  ASSERT_EQ(t.Post("/dicts", drug.dump(), admin).status, 200);
  EXPECT_EQ(
      LastLog(t).dump(),
      R"({"module":"系统设置","action":"新增","target":"字典：聚维酮碘","detail":"新增基础数据字典 drug"})");
  // Must be read before the direct insert that follows, since that row takes a higher id.
  const int64_t id = *t.store().QueryInt("SELECT MAX(id) FROM dict_item");
  // An inactive entry (no route sets one; the table allows it).
  ASSERT_TRUE(t.store()
                  .Exec("INSERT INTO dict_item(type, name, status) VALUES ('drug', '停用药', 0)")
                  .ok());

  // Keeps the names in the order of the answer, so back() below is the last entry listed.
  auto names = [&](const std::string& query) {
    std::vector<std::string> out;
    Answer a = t.Get("/dicts" + query, admin);
    for (const Json& r : a.data()["list"]) out.push_back(r["name"]);
    return out;
  };
  // Without active=1 the list includes entries of status 0; with it they are left out.
  auto drugs = names("?type=drug");
  EXPECT_NE(std::find(drugs.begin(), drugs.end(), "停用药"), drugs.end());
  auto active = names("?type=drug&active=1");
  EXPECT_EQ(std::find(active.begin(), active.end(), "停用药"), active.end());
  // Within a type the order is by id, and the entry just created has the highest id of the active
  // drugs.
  EXPECT_EQ(active.back(), "聚维酮碘");
  // The value decodes to drug' OR 1=1--. It is compared as plain text with the type, so no entry
  // matches and the list is empty.
  EXPECT_EQ(names("?type=drug%27%20OR%201=1--").size(), 0u);

  const std::string path = "/dicts/" + std::to_string(id);
  // The type sent here is ignored: the row stays a drug. The spec is not sent and becomes empty,
  // although it was "500ml", so an edit replaces the fields instead of merging them.
  ASSERT_EQ(t.Put(path, R"({"name":"碘","type":"feed","unit":"桶"})", admin).status, 200);
  auto row = *t.store().QueryOne(
      "SELECT type, name, spec, unit, status FROM dict_item WHERE id = ?", {id});
  EXPECT_EQ(row.dump(), R"({"type":"drug","name":"碘","spec":"","unit":"桶","status":1})");
  EXPECT_EQ(LastLog(t)["target"], "字典：碘");

  ASSERT_EQ(t.Delete(path, admin).status, 200);
  // The log entry of a deletion names the id, where those of creation and edit name the entry.
  EXPECT_EQ(LastLog(t).dump(), R"({"module":"系统设置","action":"删除","target":"字典 ID：)" +
                                   std::to_string(id) + R"(","detail":"删除基础数据字典"})");
  drugs = names("?type=drug");
  EXPECT_EQ(std::find(drugs.begin(), drugs.end(), "碘"), drugs.end());

  // Refusals write nothing.
  const int64_t logs = LogCount(t);
  // Selecting all columns lets the comparison at the end catch a change to any field, including
  // those the API does not list.
  const std::string before = t.store().Query("SELECT * FROM dict_item")->dump();
  // The cases using path aim at the entry deleted above, so it can be neither edited nor deleted
  // again. Ids that are not whole numbers, such as "abc" and "1.5", get the same answer as an
  // unknown id.
  struct Case {
    std::string method, path, body, message;
  } cases[] = {
      {"POST", "/dicts", R"({"type":" ","name":"x"})", "字典类型与名称不能为空"},
      {"POST", "/dicts", R"({"type":"feed","name":""})", "字典类型与名称不能为空"},
      {"POST", "/dicts", R"({"type":"feed","name":"x","extra":{"withdraw_days":15}})",
       "字典类型与名称不能为空"},
      {"POST", "/dicts", "{", "字典类型与名称不能为空"},
      {"PUT", "/dicts/1", R"({"name":"  "})", "名称不能为空"},
      {"PUT", "/dicts/1", R"({"name":"x","spec":3})", "名称不能为空"},
      {"PUT", path, R"({"name":"复活"})", "字典不存在"},
      {"PUT", "/dicts/999999", R"({"name":"x"})", "字典不存在"},
      {"PUT", "/dicts/abc", R"({"name":"x"})", "字典不存在"},
      {"DELETE", path, "", "字典不存在"},
      {"DELETE", "/dicts/0", "", "字典不存在"},
      {"DELETE", "/dicts/1.5", "", "字典不存在"},
  };
  for (const auto& c : cases) {
    Answer r = t.Send(c.method, c.path, c.body, admin);
    EXPECT_EQ(r.status, 400) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(r.message(), c.message) << c.method << " " << c.path << " " << c.body;
  }
  EXPECT_EQ(t.store().Query("SELECT * FROM dict_item")->dump(), before);
  EXPECT_EQ(LogCount(t), logs);
}

// Tells three refusals apart: 401 without a session, 403 for a menu the role lacks, and 403 with
// another message for an action it lacks.
TEST(Settings, AccessChecks) {
  TestServer t;
  std::string tech = t.LoginAs("tech");  // no menu "setting"
  // The dictionaries can be read without the setting menu, while the farm profile below cannot.
  EXPECT_EQ(t.Get("/dicts?type=species", tech).status, 200);
  Answer farm = t.Get("/farm", tech);
  EXPECT_EQ(farm.status, 403);
  EXPECT_EQ(farm.message(), "当前账号无此模块访问权限");
  // The parameters are the setting menu's; the disease menu reads the
  // default withdrawal days alone.
  EXPECT_EQ(t.Get("/configs", tech).status, 403);
  Answer days = t.Get("/diseases/defaults", tech);
  // Comparing the whole text proves that no other parameter is given away with this one.
  EXPECT_EQ(days.data().dump(), R"({"withdraw_default_days":"7"})");
  const std::string warehouse = t.LoginAs("warehouse");
  for (const char* path : {"/configs", "/diseases/defaults"}) {
    Answer refused = t.Get(path, warehouse);
    EXPECT_EQ(refused.status, 403) << path;
    EXPECT_EQ(refused.message(), "当前账号无此模块访问权限") << path;
  }
  EXPECT_EQ(t.Post("/dicts", R"({"type":"feed","name":"x"})", tech).status, 403);
  EXPECT_EQ(t.Get("/dicts").status, 401);

  // A role with the menu but without user:edit reads but cannot change.
  std::string admin = t.Login();
  // Replaces the rights of the role: it gains the setting menu and loses its actions. The sign-in
  // that follows gives the session used for the rest of the test.
  ASSERT_EQ(t.Put("/roles/tech", R"({"menus":["setting"],"actions":[]})", admin).status, 200);
  std::string reader = t.LoginAs("tech");
  EXPECT_EQ(t.Get("/farm", reader).status, 200);
  EXPECT_EQ(t.Get("/configs", reader).status, 200);
  // The bodies are well formed, and "{}" was a successful update for the administrator, so a
  // refusal here comes from the missing right. The message is the one for an action, which shows
  // that the menu check was passed.
  for (auto [method, path, body] :
       std::initializer_list<std::tuple<const char*, const char*, const char*>>{
           {"PUT", "/farm", R"({"name":"x"})"},
           {"PUT", "/configs", "{}"},
           {"POST", "/dicts", R"({"type":"feed","name":"x"})"},
           {"PUT", "/dicts/1", R"({"name":"x"})"},
           {"DELETE", "/dicts/1", ""}}) {
    Answer a = t.Send(method, path, body, reader);
    EXPECT_EQ(a.status, 403) << method << " " << path;
    EXPECT_EQ(a.message(), "当前账号无此操作权限") << method << " " << path;
  }
}

}  // namespace
}  // namespace tidemarsh::api
