/*
 * Drives the device routes over a test server and checks both the answers and the rows behind
 * them. Each test gets its own server and admin token from the fixture, creates its devices
 * through the API and then reads the tables directly, so stored values are checked apart from what
 * the routes report. Refusals are tested by comparing a text snapshot of the device tables and the
 * log count from before and after. The cases cover code numbering, body checks, service records
 * and their effect on the device, list filters and permissions.
 */
#include <gtest/gtest.h>

#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

class DeviceApi : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so the server and the token are never shared
  // between tests.
  void SetUp() override { token_ = ts_.Login(); }

  Answer Create(const Json& body) { return ts_.Post("/devices", body.dump(), token_); }
  // Creates a device and answers its id.
  int64_t CreateId(Json body) {
    // The body is taken by value, so filling in a type does not change the caller's object. Tests
    // where the type matters pass their own.
    if (!body.contains("type")) body["type"] = "增氧机";
    Answer a = Create(body);
    EXPECT_EQ(a.status, 200) << a.raw;
    // Takes the newest row, which holds as long as a test creates its devices one after another.
    // After a refused create this would be an older device; the EXPECT above has then already
    // marked the test as failed.
    return *ts_.store().QueryInt("SELECT MAX(id) FROM device");
  }
  Answer Service(int64_t id, const Json& body) {
    return ts_.Post("/devices/" + std::to_string(id) + "/services", body.dump(), token_);
  }
  // Reads the table and not the API, so it shows stored values, including those of deleted
  // devices.
  Json Device(int64_t id) {
    return *ts_.store().QueryOne("SELECT * FROM device WHERE id = ?", {id});
  }
  int64_t Count(const std::string& sql) { return *ts_.store().QueryInt(sql); }
  // Everything these routes may change, as text to compare before and after.
  std::string Snapshot() {
    // The log enters by its row count alone: enough to notice an added row, but not a changed one.
    return ts_.store().Query("SELECT * FROM device ORDER BY id")->dump() +
           ts_.store().Query("SELECT * FROM device_service ORDER BY id")->dump() +
           std::to_string(Count("SELECT COUNT(*) FROM sys_log"));
  }

  TestServer ts_;
  std::string token_;
};

TEST_F(DeviceApi, AutomaticCodesFollowTheHighestEverUsed) {
  // The demonstration devices carry codes of another form, which do not count.
  Answer a = Create({{"name", "1号塘增氧机"}, {"type", "增氧机"}});
  ASSERT_EQ(a.status, 200) << a.raw;
  // Numbering starts at 1 although devices already exist, because their codes are not of the SB-
  // form.
  EXPECT_EQ(a.data()["code"], "SB-001");
  const int64_t first = *ts_.store().QueryInt("SELECT MAX(id) FROM device");
  // Deleted so that the next create shows whether its number is given out again.
  ASSERT_EQ(ts_.Delete("/devices/" + std::to_string(first), token_).status, 200);
  // A deleted device keeps its number taken.
  EXPECT_EQ(Create({{"name", "b"}, {"type", "水泵"}, {"code", "  "}}).data()["code"], "SB-002");
  // A typed code stays exactly as typed, and one of the automatic form counts as used.
  EXPECT_EQ(Create({{"name", "c"}, {"type", "水泵"}, {"code", "SB-010"}}).data()["code"], "SB-010");
  // Blanks around a typed code are kept, while the code made only of blanks above counted as none
  // and got an automatic one.
  EXPECT_EQ(Create({{"name", "d"}, {"type", "水泵"}, {"code", " 自编-7 "}}).data()["code"],
            " 自编-7 ");
  // The highest SB- number so far is the typed SB-010, so the next is SB-011: the gap from 003 to
  // 009 is not filled, and the typed code of another form is passed over.
  EXPECT_EQ(Create({{"name", "e"}, {"type", "水泵"}}).data()["code"], "SB-011");
  // An edit never changes the code.
  const int64_t last = *ts_.store().QueryInt("SELECT MAX(id) FROM device");
  // The body carries the code "X", which is accepted without an error but not stored; the name
  // from the same body is.
  ASSERT_EQ(ts_.Put("/devices/" + std::to_string(last),
                    Json({{"name", "e2"}, {"type", "水泵"}, {"code", "X"}}).dump(), token_)
                .status,
            200);
  EXPECT_EQ(Device(last)["code"], "SB-011");
  EXPECT_EQ(Device(last)["name"], "e2");
}

TEST_F(DeviceApi, CreateAndEditApplyTheSameChecks) {
  // A live device for the edits, so that they are refused for the body and not for the id.
  const int64_t id = CreateId({{"name", "泵"}});
  struct Case {
    Json body;
    const char* message;
  };
  // Each body breaks one rule. 36501 is one day past the longest cycle. 2026-02-30 has the right
  // shape but is no real day, and gets the same message as a wrong format. Values of the wrong
  // JSON type, such as a fractional cycle or a pond id sent as text, share one general message.
  const Case cases[] = {
      {{{"name", "   "}, {"type", "水泵"}}, "设备名称与类型不能为空"},
      {{{"name", "泵"}, {"type", ""}}, "设备名称与类型不能为空"},
      {{{"name", "泵"}, {"type", " "}}, "设备名称与类型不能为空"},
      {{{"name", "泵"}, {"type", "水泵"}, {"service_cycle", -1}}, "保养周期不能为负数"},
      {{{"name", "泵"}, {"type", "水泵"}, {"service_cycle", 36501}}, "保养周期不能超过 36500 天"},
      {{{"name", "泵"}, {"type", "水泵"}, {"service_cycle", 1.5}}, "设备信息填写不完整"},
      {{{"name", "泵"}, {"type", "水泵"}, {"run_hours", -1}}, "运行时长需在 0—10000000 小时之间"},
      {{{"name", "泵"}, {"type", "水泵"}, {"run_hours", 1e308}},
       "运行时长需在 0—10000000 小时之间"},
      {{{"name", "泵"}, {"type", "水泵"}, {"start_date", "2026-02-30"}},
       "启用日期格式应为 YYYY-MM-DD"},
      {{{"name", "泵"}, {"type", "水泵"}, {"next_service", "2026/05/01"}},
       "下次保养日期格式应为 YYYY-MM-DD"},
      {{{"name", "泵"}, {"type", "水泵"}, {"pond_id", 999}}, "所属塘口不存在"},
      {{{"name", 5}, {"type", "水泵"}}, "设备信息填写不完整"},
      {{{"name", "泵"}, {"type", "水泵"}, {"pond_id", "1"}}, "设备信息填写不完整"},
  };
  const std::string before = Snapshot();
  // Each body goes to both routes, so a check added to just one of them would fail here.
  for (const Case& c : cases) {
    Answer created = Create(c.body);
    EXPECT_EQ(created.status, 400) << c.body.dump();
    EXPECT_EQ(created.message(), c.message) << c.body.dump();
    Answer edited = ts_.Put("/devices/" + std::to_string(id), c.body.dump(), token_);
    EXPECT_EQ(edited.status, 400) << c.body.dump();
    EXPECT_EQ(edited.message(), c.message) << c.body.dump();
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(DeviceApi, CreateStoresTheBodyWithDefaults) {
  // Marks the pond as deleted while its row stays, to show that such a pond is refused just like
  // an unknown one.
  ASSERT_EQ(ts_.store().Exec("UPDATE pond SET is_deleted = 1 WHERE id = 3").ok(), true);
  EXPECT_EQ(Create({{"name", "泵"}, {"type", "水泵"}, {"pond_id", 3}}).message(), "所属塘口不存在");
  const int64_t id = CreateId({{"name", "  2号塘水泵 "},
                               {"type", "水泵"},
                               {"pond_id", 2},
                               {"power", "3kW"},
                               {"start_date", "2026-01-05"},
                               {"run_hours", 12.5},
                               {"service_cycle", 90},
                               {"next_service", "2026-04-05"},
                               {"remark", "备用"}});
  Json d = Device(id);
  // Names are trimmed before they are stored, unlike codes.
  EXPECT_EQ(d["name"], "2号塘水泵");
  EXPECT_EQ(d["pond_id"], 2);
  // The body sends no status, so this is the default.
  EXPECT_EQ(d["status"], "正常");
  EXPECT_EQ(d["run_hours"], 12.5);
  EXPECT_EQ(d["service_cycle"], 90);
  EXPECT_EQ(d["next_service"], "2026-04-05");
  // No pond (0 or negative) is stored as NULL: a common area.
  EXPECT_TRUE(Device(CreateId({{"name", "x"}, {"pond_id", -4}}))["pond_id"].is_null());
  // Looked up by the trimmed name, so the log uses the stored form and not the text that was sent.
  auto log = ts_.store().QueryOne(
      "SELECT module, action, target, detail FROM sys_log WHERE target = '设备：2号塘水泵'");
  ASSERT_TRUE(log.ok());
  EXPECT_EQ((*log)["module"], "设备管理");
  EXPECT_EQ((*log)["action"], "新增");
  EXPECT_EQ((*log)["detail"], "水泵 建档");
}

// One device goes through the steps in order, each starting from the state the last one left. A
// repair sets it to under repair, an inspection or a servicing puts it back to normal, and a
// servicing alone moves the next date.
TEST_F(DeviceApi, ServiceRecordsMoveDatesAndStates) {
  // Starts as out of use, so the first step also shows that a servicing brings such a device back
  // to normal.
  const int64_t id = CreateId({{"name", "增氧机A"},
                               {"service_cycle", 90},
                               {"next_service", "2026-03-10"},
                               {"status", "停用"}});
  struct Step {
    const char* type;
    const char* date;
    const char* status;
    const char* next;
  };
  // The next date is the service date plus the 90-day cycle: 2026-03-01 gives 2026-05-30. The last
  // step is entered late with an earlier date and still recomputes it, 2026-02-01 giving
  // 2026-05-02, so the date moves back: the servicing recorded last decides, not the latest by
  // date.
  const Step steps[] = {
      {"保养", "2026-03-01", "正常", "2026-05-30"},
      {"维修", "2026-06-01", "维修中", "2026-05-30"},
      {"巡检", "2026-06-03", "正常", "2026-05-30"},
      {"保养", "2026-02-01", "正常", "2026-05-02"},
  };
  for (const Step& s : steps) {
    Answer a = Service(id, {{"service_type", s.type},
                            {"service_date", s.date},
                            {"content", "清洗叶轮"},
                            {"parts", "轴承"},
                            {"cost", 120.5}});
    ASSERT_EQ(a.status, 200) << a.raw;
    Json d = Device(id);
    EXPECT_EQ(d["status"], s.status) << s.type;
    EXPECT_EQ(d["next_service"], s.next) << s.type;
  }
  Answer list = ts_.Get("/devices/" + std::to_string(id) + "/services", token_);
  ASSERT_EQ(list.status, 200);
  // Ordered by service date, newest first, and not by entry: the servicing recorded last has the
  // earliest date and comes at the end.
  const Json& rows = list.data()["list"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["service_date"], "2026-06-03");
  EXPECT_EQ(rows[3]["service_date"], "2026-02-01");
  // The body names no operator; the route fills in the logged-in user's name.
  EXPECT_EQ(rows[0]["operator"], "系统管理员") << rows[0].dump();
  EXPECT_EQ(rows[0]["cost"], 120.5);

  // A servicing of a device without a cycle leaves its date alone.
  const int64_t idle =
      CreateId({{"name", "B"}, {"service_cycle", 0}, {"next_service", "2026-07-01"}});
  // With a cycle of 0 there is nothing to add, so the planned date stays as it was typed.
  ASSERT_EQ(Service(idle, {{"service_type", "保养"}, {"service_date", "2026-03-01"}}).status, 200);
  EXPECT_EQ(Device(idle)["next_service"], "2026-07-01");

  auto log = ts_.store().QueryOne(
      "SELECT action, target, detail FROM sys_log WHERE action = '维修' ORDER BY id DESC");
  ASSERT_TRUE(log.ok());
  EXPECT_EQ((*log)["target"], "设备：增氧机A");
  // The cost is written with two decimals: 120.5 becomes 120.50.
  EXPECT_EQ((*log)["detail"], "清洗叶轮，费用 120.50 元");
}

TEST_F(DeviceApi, RefusedServiceRecordsChangeNothing) {
  const int64_t id =
      CreateId({{"name", "A"}, {"service_cycle", 90}, {"next_service", "2026-03-10"}});
  // Created and deleted before the snapshot, to stand for a device whose row exists but is no
  // longer live.
  const int64_t gone = CreateId({{"name", "B"}});
  ASSERT_EQ(ts_.Delete("/devices/" + std::to_string(gone), token_).status, 200);
  struct Case {
    int64_t device;
    std::string body;
    const char* message;
  };
  // A missing or empty field, a cost of the wrong type and a body that is not an object share one
  // message. 2026-3-1 fails on its format, while 9999-12-30 is well formed and fails for lying in
  // the future. The last three bodies are valid, so only the device can be the reason: deleted, 0
  // or unknown.
  const Case cases[] = {
      {id, R"({"service_type":"","service_date":"2026-03-01"})", "服务类型与日期不能为空"},
      {id, R"({"service_type":"保养","service_date":""})", "服务类型与日期不能为空"},
      {id, R"({"service_type":"保养"})", "服务类型与日期不能为空"},
      {id, R"({"service_type":"保养","service_date":"2026-03-01","cost":"5"})",
       "服务类型与日期不能为空"},
      {id, R"([1,2])", "服务类型与日期不能为空"},
      {id, R"({"service_type":"保养","service_date":"2026-03-01","cost":-0.01})", "费用不能为负数"},
      {id, R"({"service_type":"保养","service_date":"2026-03-01","cost":1e308})",
       "费用不能超过 100000000 元"},
      {id, R"({"service_type":"保养","service_date":"2026-3-1"})", "服务日期格式应为 YYYY-MM-DD"},
      {id, R"({"service_type":"保养","service_date":"9999-12-30"})", "服务日期不能晚于今天"},
      {gone, R"({"service_type":"巡检","service_date":"2026-03-01"})", "设备不存在"},
      {0, R"({"service_type":"巡检","service_date":"2026-03-01"})", "设备不存在"},
      {99999, R"({"service_type":"巡检","service_date":"2026-03-01"})", "设备不存在"},
  };
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    Answer a = ts_.Post("/devices/" + std::to_string(c.device) + "/services", c.body, token_);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_EQ(a.message(), c.message) << c.body;
  }
  EXPECT_EQ(Snapshot(), before);

  // A failure between the record and the device change rolls both back.
  ASSERT_TRUE(ts_.store()
                  .Exec("CREATE TRIGGER refuse_device BEFORE UPDATE OF status ON device "
                        "BEGIN SELECT RAISE(ABORT, 'device locked'); END")
                  .ok());
  // The body is valid, so the request gets past the checks and reaches the trigger. The snapshot
  // covers the service records and the log count too, so a write left behind would show up.
  Answer a = Service(id, {{"service_type", "保养"}, {"service_date", "2026-03-01"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["code"], "BUSINESS_ERROR");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(DeviceApi, MissingDevicesAreRefusedWithoutALogRow) {
  const int64_t gone = CreateId({{"name", "B"}});
  ASSERT_EQ(ts_.Delete("/devices/" + std::to_string(gone), token_).status, 200);
  const std::string before = Snapshot();
  const Json body = {{"name", "x"}, {"type", "水泵"}};
  // A deleted device, zero, text and a number too large for 64 bits. The last must be refused as
  // no device and not wrap round or be cut to some existing id.
  for (const std::string& id : {std::to_string(gone), std::string("0"), std::string("abc"),
                                std::string("99999999999999999999")}) {
    Answer up = ts_.Put("/devices/" + id, body.dump(), token_);
    EXPECT_EQ(up.status, 400) << id;
    EXPECT_EQ(up.message(), "设备不存在") << id;
    Answer del = ts_.Delete("/devices/" + id, token_);
    EXPECT_EQ(del.status, 400) << id;
    EXPECT_EQ(del.message(), "设备不存在") << id;
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(DeviceApi, ListFiltersPagesAndSummary) {
  // Removes the rows for good, so the totals and the summary can be compared with exactly the
  // three devices created here.
  ASSERT_TRUE(ts_.store().Exec("DELETE FROM device").ok());
  const int64_t a = CreateId({{"name", "一号增氧机"}, {"type", "增氧机"}, {"pond_id", 1}});
  const int64_t b = CreateId({{"name", "水泵100%"}, {"type", "水泵"}});
  CreateId({{"name", "投饵机"}, {"type", "投饵机"}, {"pond_id", 2}, {"status", "停用"}});
  // The two repairs leave this device under repair, which gives the summary its one repair, and
  // their dates let the check below tell the latest service from the first.
  ASSERT_EQ(Service(b, {{"service_type", "维修"}, {"service_date", "2026-05-02"}}).status, 200);
  ASSERT_EQ(Service(b, {{"service_type", "维修"}, {"service_date", "2026-05-09"}}).status, 200);
  // Read from the database so that the test does not depend on what the pond is called.
  const std::string pond1 = ts_.store().QueryText("SELECT name FROM pond WHERE id = 1").value();

  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Names are expected newest first. SB-003 is the code the third device was given automatically,
  // and the pond's name finds the device standing in it. An empty filter counts as none, and page
  // 2 of three devices at two a page holds just the oldest.
  const Case cases[] = {
      {"", {"投饵机", "水泵100%", "一号增氧机"}},
      {"?type=水泵", {"水泵100%"}},
      {"?pond_id=1", {"一号增氧机"}},
      {"?status=维修中", {"水泵100%"}},
      {"?keyword=%20增氧%20", {"一号增氧机"}},
      {"?keyword=SB-003", {"投饵机"}},
      {"?keyword=" + pond1, {"一号增氧机"}},
      {"?keyword=%25", {"水泵100%"}},  // "%" is looked for, not a wildcard
      {"?keyword=_", {}},
      {"?type=&status=", {"投饵机", "水泵100%", "一号增氧机"}},
      {"?pageSize=2&page=2", {"一号增氧机"}},
  };
  for (const Case& c : cases) {
    Answer r = ts_.Get("/devices" + c.query, token_);
    ASSERT_EQ(r.status, 200) << c.query << r.raw;
    std::vector<std::string> names;
    for (const Json& row : r.data()["list"]) names.push_back(row["name"]);
    EXPECT_EQ(names, c.names) << c.query;
    // total counts the matches on all pages, so it equals the number of names only when the query
    // does not page. "pageSize=" does not contain "page=", so it is the page parameter that skips
    // the check.
    if (c.query.find("page=") == std::string::npos) {
      EXPECT_EQ(r.data()["total"], c.names.size()) << c.query;
    }
    // The summary ignores the filters.
    EXPECT_EQ(r.data()["summary"], Json({{"all", 3}, {"repair", 1}})) << c.query;
  }
  Answer all = ts_.Get("/devices", token_);
  const Json& rows = all.data()["list"];
  // Rows are newest first, so row 1 is the pump with two repairs. The later date is shown; a
  // device never serviced has null, and so has the pond name of a device without a pond.
  EXPECT_EQ(rows[1]["last_service"], "2026-05-09");
  EXPECT_TRUE(rows[0]["last_service"].is_null());
  EXPECT_TRUE(rows[1]["pond_name"].is_null());
  EXPECT_EQ(rows[2]["pond_name"], pond1);
  EXPECT_EQ(rows[2]["id"], a);
  for (const char* key :
       {"code", "name", "pond_id", "type", "power", "start_date", "run_hours", "service_cycle",
        "next_service", "status", "remark", "created_at", "updated_at", "is_deleted"})
    EXPECT_TRUE(rows[0].contains(key)) << key;
  // A pond filter that is not a number is refused, not ignored, which would have listed every
  // device.
  EXPECT_EQ(ts_.Get("/devices?pond_id=abc", token_).status, 400);
}

// The same paths are tried by a role without access to devices and by one with it, so the 403
// answers depend on the role alone. The device exists and the bodies are valid, which leaves no
// other reason for a refusal. A request without a token gets 401.
TEST_F(DeviceApi, PermissionsPerRoute) {
  const int64_t id = CreateId({{"name", "A"}});
  const std::string tech = ts_.LoginAs("tech");
  const std::string repair = ts_.LoginAs("repair");
  const std::string path = "/devices/" + std::to_string(id);
  const Json body = {{"name", "A"}, {"type", "水泵"}};
  EXPECT_EQ(ts_.Get("/devices", tech).status, 403);
  EXPECT_EQ(ts_.Get(path + "/services", tech).status, 403);
  EXPECT_EQ(ts_.Post("/devices", body.dump(), tech).status, 403);
  EXPECT_EQ(ts_.Get("/devices", repair).status, 200);
  EXPECT_EQ(ts_.Put(path, body.dump(), repair).status, 200);
  EXPECT_EQ(
      ts_.Post(path + "/services", R"({"service_type":"巡检","service_date":"2026-01-02"})", repair)
          .status,
      200);
  EXPECT_EQ(ts_.Get("/devices").status, 401);
}

}  // namespace
}  // namespace tidemarsh::api
