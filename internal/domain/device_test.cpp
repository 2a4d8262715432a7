// The device services on a real database, without HTTP.
#include "internal/domain/device.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/domain/device_repository.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

// Runs the rule as a plain function, without a store. Each row gives a record type, a date and a
// cycle with the status and next date expected; nullopt means the device's date must stay as it
// is.
TEST(ServiceRecordEffect, StatusAndNextServiceByRecordType) {
  struct Case {
    const char* type;
    const char* date;
    long long cycle;
    const char* status;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {"保养", "2026-03-01", 90, "正常", "2026-05-30"},
      {"保养", "2024-02-28", 1, "正常", "2024-02-29"},  // leap day
      {"保养", "2026-12-31", 1, "正常", "2027-01-01"},
      {"保养", "2026-03-29", 1, "正常", "2026-03-30"},  // a daylight-saving change elsewhere
      {"保养", "2026-03-01", 0, "正常", std::nullopt},
      {"维修", "2026-03-01", 90, "维修中", std::nullopt},
      {"巡检", "2026-03-01", 90, "正常", std::nullopt},
      {"保养 ", "2026-03-01", 90, "正常", std::nullopt},  // only the exact word moves the date
      {"其他", "2026-03-01", 30, "正常", std::nullopt},
  };
  for (const Case& c : cases) {
    auto e = ServiceRecordEffect(c.type, c.date, c.cycle);
    // Stops the test here on a refusal, because the lines below read the value.
    ASSERT_TRUE(e.ok()) << c.type << " " << c.date;
    EXPECT_EQ(e->status, c.status) << c.type;
    EXPECT_EQ(e->next_service, c.next) << c.type << " " << c.date << " +" << c.cycle;
  }
}

// Covers the three refusals separately: an unreadable service date, a computed date out of range
// and a cycle that is too long.
TEST(ServiceRecordEffect, RefusesUnreadableDatesAndDatesOutOfRange) {
  // An inspection computes no next date, so a refusal here can only come from the check of the
  // service date itself.
  for (const char* d : {"", "2026-3-1", "2026-02-30", "2026/03/01", "2026-03-01 08:00:00"})
    EXPECT_EQ(ServiceRecordEffect("巡检", d, 90).kind(), ErrorKind::kInvalidInput) << d;
  // 90 days after 9999-12-01 falls in the year 10000, which no longer fits the four-digit form.
  EXPECT_EQ(ServiceRecordEffect("保养", "9999-12-01", 90).kind(), ErrorKind::kInvalidInput);
  // 36501 days would still end in a valid year, so it is the limit on the cycle that refuses it.
  EXPECT_EQ(ServiceRecordEffect("保养", "2026-03-01", kMaxServiceCycle + 1).kind(),
            ErrorKind::kInvalidInput);
  // A repair never computes a date, so the far end of the calendar is fine.
  EXPECT_TRUE(ServiceRecordEffect("维修", "9999-12-31", 90).ok());
}

// Serves as the clock of the service tests: "today" is 2031-05-06 whatever the real date.
constexpr const char* kNow = "2031-05-06 07:08:09";

// The smallest input that passes NormalizeDevice. Code, status and pond stay unset, so a device
// made from it gets an automatic code, the working status and no pond.
DeviceInput Input(std::string name, std::string type = "水泵") {
  DeviceInput in;
  in.name = std::move(name);
  in.type = std::move(type);
  return in;
}

// Creates and commits a device; returns it.
Device Make(db::Store& s, DeviceInput in) {
  // Uses a transaction of its own and commits it, so that the device is visible to the
  // transactions and connections a test opens later.
  auto tx = s.Begin();
  auto d = CreateDevice(*tx, std::move(in), kNow);
  // The function returns a value, so it cannot use ASSERT; it records the failure and returns a
  // default device with id 0.
  if (!d.ok() || !tx->Commit().ok()) {
    ADD_FAILURE() << d.message();
    return {};
  }
  return *d;
}

// Takes the lowest live id and dereferences the result, so it relies on the store starting with a
// live pond.
int64_t LivePond(db::Store& s) {
  return *s.QueryInt("SELECT MIN(id) FROM pond WHERE is_deleted = 0");
}

// Follows one device through creation and an edit in a single transaction. FindLive checks what
// reached the table, as the returned struct is built from the input and would not show a column
// bound in the wrong place.
TEST(DeviceService, WritesReadBackThroughTheRepository) {
  testing::TempStore t;
  const int64_t pond = LivePond(t.store());
  // Plain blanks in front and a full-width one behind: Trim has to remove both kinds.
  DeviceInput in = Input("  2号塘水泵　");
  in.code = " 自编-7 ";
  in.pond_id = pond;
  in.power = "3kW";
  in.start_date = "2031-01-05";
  in.run_hours = 12.5;
  in.service_cycle = 90;
  in.next_service = "2031-04-05";
  in.remark = "备用";
  auto tx = t->Begin();
  auto made = CreateDevice(*tx, in, kNow);
  ASSERT_TRUE(made.ok()) << made.message();
  // Read through the same transaction, which sees its own row before any commit.
  auto found = DeviceRepository(*tx).FindLive(made->id);
  ASSERT_TRUE(found.ok() && found->has_value()) << found.message();
  const Device& d = **found;
  EXPECT_EQ(d.code, " 自编-7 ");  // a typed code is kept as typed
  EXPECT_EQ(d.name, "2号塘水泵");
  EXPECT_EQ(d.pond_id, pond);
  EXPECT_EQ(d.type, "水泵");
  EXPECT_EQ(d.power, "3kW");
  EXPECT_EQ(d.start_date, "2031-01-05");
  EXPECT_EQ(d.run_hours, 12.5);
  EXPECT_EQ(d.service_cycle, 90);
  EXPECT_EQ(d.next_service, "2031-04-05");
  // The input left the status blank, so this is the default filled in by NormalizeDevice.
  EXPECT_EQ(d.status, kDeviceWorking);
  EXPECT_EQ(d.remark, "备用");
  EXPECT_EQ(d.created_at, kNow);
  EXPECT_EQ(d.updated_at, kNow);
  EXPECT_FALSE(d.is_deleted);

  // An edit keeps the code, clears the pond and keeps created_at.
  DeviceInput edit = Input("泵", "增氧机");
  // A different code is submitted to show that an edit ignores it.
  edit.code = "X";
  edit.pond_id = -3;
  edit.status = "停用";
  // A later time than kNow, so that a moved updated_at can be told from an unchanged created_at.
  auto updated = UpdateDevice(*tx, made->id, edit, "2031-05-07 00:00:00");
  ASSERT_TRUE(updated.ok()) << updated.message();
  EXPECT_EQ(updated->code, " 自编-7 ");
  auto again = **DeviceRepository(*tx).FindLive(made->id);
  EXPECT_EQ(again.code, " 自编-7 ");
  EXPECT_EQ(again.pond_id, 0);
  // FindLive reads both NULL and a stored 0 as 0, so only this query proves that -3 was written as
  // NULL.
  EXPECT_TRUE(*tx->QueryInt("SELECT pond_id IS NULL FROM device WHERE id = ?", {made->id}));
  EXPECT_EQ(again.type, "增氧机");
  EXPECT_EQ(again.status, "停用");
  EXPECT_EQ(again.created_at, kNow);
  EXPECT_EQ(again.updated_at, "2031-05-07 00:00:00");

  // A blank code takes the next automatic number.
  auto numbered = CreateDevice(*tx, Input("b"), kNow);
  ASSERT_TRUE(numbered.ok());
  // rfind with position 0 can match only at the start, so a result of 0 means the code begins with
  // "SB-".
  EXPECT_EQ(numbered->code.rfind(kDeviceCodePrefix, 0), 0u) << numbered->code;
  EXPECT_EQ((**DeviceRepository(*tx).FindLive(numbered->id)).code, numbered->code);
}

// Adds a servicing and then a repair to one device: the first must move the next service date, the
// second must change the status and leave that date alone.
TEST(DeviceService, ServiceRecordsAreStoredAndMoveTheDevice) {
  testing::TempStore t;
  db::Store& s = t.store();
  DeviceInput in = Input("增氧机A", "增氧机");
  in.service_cycle = 90;
  // Differs from the date expected after the servicing, so the move to 2031-05-30 is visible.
  in.next_service = "2031-03-10";
  const Device dev = Make(s, in);
  // Filled in field order: type, date, content, parts, cost, operator. The third decimal of the
  // cost is there to make Round2 act.
  ServiceInput rec{"保养", "2031-03-01", "清洗叶轮", "轴承", 120.555, "张三"};
  auto tx = s.Begin();
  auto done = AddServiceRecord(*tx, dev.id, rec, kNow);
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_EQ(done->device.name, "增氧机A");
  // 2031-03-01 plus the device's cycle of 90 days; the old date of 2031-03-10 plays no part.
  EXPECT_EQ(done->device.next_service, "2031-05-30");
  auto stored = DeviceRepository(*tx).FindService(done->record.id);
  ASSERT_TRUE(stored.ok() && stored->has_value());
  const ServiceRecord& r = **stored;
  EXPECT_EQ(r.device_id, dev.id);
  EXPECT_EQ(r.service_type, "保养");
  EXPECT_EQ(r.service_date, "2031-03-01");
  EXPECT_EQ(r.content, "清洗叶轮");
  EXPECT_EQ(r.parts, "轴承");
  EXPECT_EQ(r.cost, 120.56);  // rounded to the fen
  EXPECT_EQ(r.operator_name, "张三");
  EXPECT_EQ(r.created_at, kNow);
  Device after = **DeviceRepository(*tx).FindLive(dev.id);
  EXPECT_EQ(after.next_service, "2031-05-30");
  EXPECT_EQ(after.status, kDeviceWorking);

  // Dated on the very day of kNow, which is the latest date accepted.
  ASSERT_TRUE(AddServiceRecord(*tx, dev.id, {"维修", "2031-05-06", "", "", 0, ""}, kNow).ok());
  after = **DeviceRepository(*tx).FindLive(dev.id);
  EXPECT_EQ(after.status, kDeviceUnderRepair);
  EXPECT_EQ(after.next_service, "2031-05-30");
  ASSERT_TRUE(tx->Commit().ok());

  // Committed first, because this connection is not the one that wrote the records.
  auto conn = s.Acquire();
  auto list = ListServiceRecords(conn, dev.id);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  // 2031-05-06 comes before 2031-03-01, the reverse of the order of insertion here only by date.
  EXPECT_EQ((*list)[0]["service_type"], "维修");  // newest date first
  EXPECT_EQ((*list)[1]["cost"], 120.56);
}

// Each refusal must come with its exact kind and message. The set-up prepares a live device, a
// deleted device and a deleted pond for the cases to point at.
TEST(DeviceService, RefusalsCarryTheirKindAndChangeNothing) {
  testing::TempStore t;
  db::Store& s = t.store();
  DeviceInput cyc = Input("A");
  cyc.service_cycle = 90;
  const Device dev = Make(s, cyc);
  const Device gone = Make(s, Input("B"));
  {
    // The inner block ends this transaction before the store is written directly below.
    auto tx = s.Begin();
    ASSERT_TRUE(DeleteDevice(*tx, gone.id, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  // Deletes a pond on purpose, so that the next query is sure to find one.
  ASSERT_TRUE(s.Exec("UPDATE pond SET is_deleted = 1 WHERE id = ?", {LivePond(s)}).ok());
  const int64_t deleted_pond = *s.QueryInt("SELECT MIN(id) FROM pond WHERE is_deleted = 1");
  // Taken after the set-up and ordered by id, so that the dump at the end can be compared as text.
  const std::string before = s.Query("SELECT * FROM device ORDER BY id")->dump() +
                             s.Query("SELECT * FROM device_service ORDER BY id")->dump();
  // Starts from a valid input and changes one thing, so the refusal can only be due to that
  // change.
  auto with = [](std::function<void(DeviceInput&)> change) {
    DeviceInput in = Input("泵");
    change(in);
    return in;
  };
  auto svc = [](const char* type, const char* date, double cost = 0) {
    return ServiceInput{type, date, "", "", cost, ""};
  };
  struct Case {
    const char* what;
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"blank name", [&](auto& tx) { return CreateDevice(tx, Input("  "), kNow).status(); },
       ErrorKind::kInvalidInput, "设备名称与类型不能为空"},
      {"negative cycle",
       [&](auto& tx) {
         return UpdateDevice(tx, dev.id, with([](auto& in) { in.service_cycle = -1; }), kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "保养周期不能为负数"},
      {"deleted pond",
       [&](auto& tx) {
         return CreateDevice(tx, with([&](auto& in) { in.pond_id = deleted_pond; }), kNow).status();
       },
       ErrorKind::kInvalidInput, "所属塘口不存在"},
      {"edit of a deleted device",
       [&](auto& tx) { return UpdateDevice(tx, gone.id, Input("x"), kNow).status(); },
       ErrorKind::kNotFound, "设备不存在"},
      {"delete twice", [&](auto& tx) { return DeleteDevice(tx, gone.id, kNow).status(); },
       ErrorKind::kNotFound, "设备不存在"},
      {"service without a date",
       [&](auto& tx) { return AddServiceRecord(tx, dev.id, svc("保养", " "), kNow).status(); },
       ErrorKind::kInvalidInput, "服务类型与日期不能为空"},
      {"negative cost",
       [&](auto& tx) {
         return AddServiceRecord(tx, dev.id, svc("保养", "2031-03-01", -0.01), kNow).status();
       },
       ErrorKind::kInvalidInput, "费用不能为负数"},
      {"service after today",
       [&](auto& tx) {
         return AddServiceRecord(tx, dev.id, svc("保养", "2031-05-07"), kNow).status();
       },
       ErrorKind::kInvalidInput, "服务日期不能晚于今天"},
      {"service of a deleted device",
       [&](auto& tx) {
         // The date is valid and in the past, leaving the deleted device as the sole reason to
         // refuse.
         return AddServiceRecord(tx, gone.id, svc("巡检", "2031-03-01"), kNow).status();
       },
       ErrorKind::kNotFound, "设备不存在"},
  };
  for (const auto& c : cases) {
    // A fresh transaction for each case; it goes out of scope uncommitted before the next one
    // begins.
    auto tx = s.Begin();
    ASSERT_TRUE(tx.ok());
    Status st = c.run(*tx);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(s.Query("SELECT * FROM device ORDER BY id")->dump() +
                s.Query("SELECT * FROM device_service ORDER BY id")->dump(),
            before);
}

// Three devices are set up so that each filter picks out exactly one: a is placed at a pond, b is
// under repair, c is out of use.
TEST(DeviceService, ListFiltersPagesAndSummary) {
  testing::TempStore t;
  db::Store& s = t.store();
  // Clears the devices the store starts with, since the ids, totals and head figures below count
  // only the three made here.
  ASSERT_TRUE(s.Exec("DELETE FROM device").ok());
  const int64_t pond = LivePond(s);
  const std::string pond_name = *s.QueryText("SELECT name FROM pond WHERE id = ?", {pond});
  DeviceInput placed = Input("一号增氧机", "增氧机");
  placed.pond_id = pond;
  const int64_t a = Make(s, placed).id;
  // This name holds a % and the third device's an underscore. If the keyword reached LIKE
  // unescaped, either sign would match all three.
  const int64_t b = Make(s, Input("水泵100%")).id;
  DeviceInput idle = Input("投饵_机", "投饵机");
  idle.status = "停用";
  const int64_t c = Make(s, idle).id;
  {
    auto tx = s.Begin();
    // Two repairs on one device: last_service must show the later date, and the repair figure must
    // still count the device once.
    ASSERT_TRUE(AddServiceRecord(*tx, b, {"维修", "2031-05-02", "", "", 0, ""}, kNow).ok());
    ASSERT_TRUE(AddServiceRecord(*tx, b, {"维修", "2031-05-04", "", "", 0, ""}, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  using V = std::vector<int64_t>;
  struct Case {
    const char* what;
    DeviceFilter filter;
    V want;
  } cases[] = {
      {"all, newest first", {}, V{c, b, a}},
      {"type", {"水泵", std::nullopt, "", ""}, V{b}},
      {"pond", {"", pond, "", ""}, V{a}},
      {"status", {"", std::nullopt, kDeviceUnderRepair, ""}, V{b}},
      {"keyword trimmed", {"", std::nullopt, "", " 增氧 "}, V{a}},
      {"keyword in the pond's name", {"", std::nullopt, "", pond_name}, V{a}},
      {"% is literal", {"", std::nullopt, "", "%"}, V{b}},
      {"_ is literal", {"", std::nullopt, "", "_"}, V{c}},
  };
  auto conn = s.Acquire();
  for (const auto& k : cases) {
    auto got = ListDevices(conn, k.filter, {});
    ASSERT_TRUE(got.ok()) << got.message();
    V ids;
    for (const auto& row : got->page.list) ids.push_back(row["id"].get<int64_t>());
    EXPECT_EQ(ids, k.want) << k.what;
    // With the default page the total equals the rows returned; it counts matches of the filter,
    // not devices in the table.
    EXPECT_EQ(got->page.total, static_cast<int64_t>(k.want.size())) << k.what;
    // These two stay at 3 and 1 in every case, because the head figures ignore the filter.
    EXPECT_EQ(got->all, 3) << k.what;
    EXPECT_EQ(got->repair, 1) << k.what;
  }
  // Page 2 at two rows a page: c and b fill the first, leaving only a.
  auto second = ListDevices(conn, {}, db::Page{2, 2});
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->page.list.size(), 1u);
  EXPECT_EQ(second->page.list[0]["id"], a);
  EXPECT_EQ(second->page.list[0]["pond_name"], pond_name);
  auto all = ListDevices(conn, {}, {});
  // Index 1 is b in the order c, b, a. Its repairs are dated 2031-05-02 and 2031-05-04, and the
  // later one shows.
  EXPECT_EQ(all->page.list[1]["last_service"], "2031-05-04");
  EXPECT_TRUE(all->page.list[0]["last_service"].is_null());
  EXPECT_TRUE(all->page.list[0]["pond_name"].is_null());
}

}  // namespace
}  // namespace tidemarsh::domain
