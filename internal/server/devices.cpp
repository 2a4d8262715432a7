// The equipment register and its service records.
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/equipment.h"
#include "internal/domain/numbering.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/text_match.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "设备管理";
constexpr const char* kNoDevice = "设备不存在";
constexpr double kMaxRunHours = 10000000;
constexpr double kMaxCost = 100000000;

struct deviceReq {
  std::string code;
  std::string name;
  int64_t pond_id = 0;
  std::string type;
  std::string power;
  std::string start_date;
  double run_hours = 0;
  int64_t service_cycle = 0;
  std::string next_service;
  std::string status;
  std::string remark;
};

std::optional<deviceReq> readDeviceReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  deviceReq r;
  r.code = b->Text("code");
  r.name = b->Text("name");
  r.pond_id = b->Int("pond_id");
  r.type = b->Text("type");
  r.power = b->Text("power");
  r.start_date = b->Text("start_date");
  r.run_hours = b->Float("run_hours");
  r.service_cycle = b->Int("service_cycle");
  r.next_service = b->Text("next_service");
  r.status = b->Text("status");
  r.remark = b->Text("remark");
  if (!b->ok()) return std::nullopt;
  return r;
}

// The checks shared by create and edit; trims the name and fills the default
// status. Returns the refusal message, or nullopt when the body passes.
std::optional<std::string> validate(deviceReq& r) {
  r.name = Trim(r.name);
  if (r.name.empty() || Trim(r.type).empty()) return "设备名称与类型不能为空";
  if (r.service_cycle < 0) return "保养周期不能为负数";
  if (r.service_cycle > domain::kMaxServiceCycle) return "保养周期不能超过 36500 天";
  if (r.run_hours < 0 || r.run_hours > kMaxRunHours) return "运行时长需在 0—10000000 小时之间";
  if (!r.start_date.empty() && !IsDate(r.start_date)) return "启用日期格式应为 YYYY-MM-DD";
  if (!r.next_service.empty() && !IsDate(r.next_service)) return "下次保养日期格式应为 YYYY-MM-DD";
  if (Trim(r.status).empty()) r.status = domain::kDeviceWorking;
  return std::nullopt;
}

db::Param PondParam(int64_t pond_id) {
  return pond_id > 0 ? db::Param(pond_id) : db::Param(nullptr);
}

// True when the device is placed nowhere (pond_id ≤ 0) or at a live pond.
Result<bool> PondAcceptable(db::Querier& q, int64_t pond_id) {
  if (pond_id <= 0) return true;
  auto n = q.QueryInt("SELECT COUNT(*) FROM pond WHERE id = ? AND is_deleted = 0", {pond_id});
  if (!n.ok()) return n.status();
  return *n > 0;
}

struct LiveDevice {
  std::string name;
  int64_t service_cycle = 0;
};

Result<std::optional<LiveDevice>> FindDevice(db::Querier& q, int64_t id) {
  auto rows =
      q.Query("SELECT name, service_cycle FROM device WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return std::optional<LiveDevice>();
  const Json& r = (*rows)[0];
  return std::optional<LiveDevice>(LiveDevice{toText(r["name"]), toInt(r["service_cycle"])});
}

void listDevices(Ctx& c) {
  if (!requireMenu(c, "device")) return;
  const Page page = pageParams(c);
  std::string where = " WHERE d.is_deleted = 0";
  db::Params params;
  if (auto v = c.Query("type"); !v.empty()) {
    where += " AND d.type = ?";
    params.push_back(v);
  }
  if (auto v = c.Query("pond_id"); !v.empty()) {
    auto id = parseID(v);
    if (!id.ok()) return failInput(c, "塘口参数格式不正确");
    where += " AND d.pond_id = ?";
    params.emplace_back(*id);
  }
  if (auto v = c.Query("status"); !v.empty()) {
    where += " AND d.status = ?";
    params.push_back(v);
  }
  if (auto v = Trim(c.Query("keyword")); !v.empty()) {
    where +=
        " AND (d.name LIKE ? ESCAPE '\\' OR d.code LIKE ? ESCAPE '\\' OR "
        "p.name LIKE ? ESCAPE '\\')";
    const std::string like = LikeContains(v);
    params.insert(params.end(), {like, like, like});
  }
  const std::string from = " FROM device d LEFT JOIN pond p ON p.id = d.pond_id";

  auto conn = c.store().Acquire();
  auto total = conn.QueryInt("SELECT COUNT(*)" + from + where, params);
  if (!total.ok()) return failErr(c, total.status());
  db::Params list_params = params;
  list_params.emplace_back(page.size);
  list_params.emplace_back(page.offset());
  auto rows = conn.Query(
      "SELECT d.*, p.name AS pond_name, (SELECT MAX(s.service_date) FROM device_service s "
      "WHERE s.device_id = d.id) AS last_service" +
          from + where + " ORDER BY d.id DESC LIMIT ? OFFSET ?",
      list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  auto summary = conn.QueryOne(
      "SELECT COUNT(*) AS all_n, COALESCE(SUM(status = ?), 0) AS repair_n FROM device "
      "WHERE is_deleted = 0",
      {std::string(domain::kDeviceUnderRepair)});
  if (!summary.ok()) return failErr(c, summary.status());

  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = *total;
  data["summary"] = Json::object();
  data["summary"]["all"] = toInt((*summary)["all_n"]);
  data["summary"]["repair"] = toInt((*summary)["repair_n"]);
  reply(c, std::move(data));
}

void createDevice(Ctx& c) {
  if (!requireMenu(c, "device") || !requireAction(c, "device:add")) return;
  auto r = readDeviceReq(c);
  if (!r) return failInput(c, "设备信息填写不完整");
  if (auto msg = validate(*r)) return failInput(c, *msg);

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto pond_ok = PondAcceptable(*tx, r->pond_id);
  if (!pond_ok.ok()) return failErr(c, pond_ok.status());
  if (!*pond_ok) return failInput(c, "所属塘口不存在");
  std::string code = r->code;
  if (Trim(code).empty()) {
    auto next = domain::NextNumber(*tx, "device", "code", domain::kDeviceCodePrefix);
    if (!next.ok()) return failErr(c, next.status());
    code = *next;
  }
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO device(code, name, pond_id, type, power, start_date, run_hours, "
      "service_cycle, next_service, status, remark, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {code, r->name, PondParam(r->pond_id), r->type, r->power, r->start_date, r->run_hours,
       r->service_cycle, r->next_service, r->status, r->remark, now, now});
  if (!ins.ok()) return failErr(c, ins.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "新增", "设备：" + r->name, r->type + " 建档");
  reply(c, Json{{"code", code}});
}

void updateDevice(Ctx& c) {
  if (!requireMenu(c, "device") || !requireAction(c, "device:edit")) return;
  const int64_t id = pathID(c);
  auto r = readDeviceReq(c);
  if (!r) return failInput(c, "设备信息填写不完整");
  if (auto msg = validate(*r)) return failInput(c, *msg);

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto dev = FindDevice(*tx, id);
  if (!dev.ok()) return failErr(c, dev.status());
  if (!*dev) return failInput(c, kNoDevice);
  auto pond_ok = PondAcceptable(*tx, r->pond_id);
  if (!pond_ok.ok()) return failErr(c, pond_ok.status());
  if (!*pond_ok) return failInput(c, "所属塘口不存在");
  auto up = tx->Exec(
      "UPDATE device SET name = ?, pond_id = ?, type = ?, power = ?, start_date = ?, "
      "run_hours = ?, service_cycle = ?, next_service = ?, status = ?, remark = ?, "
      "updated_at = ? WHERE id = ? AND is_deleted = 0",
      {r->name, PondParam(r->pond_id), r->type, r->power, r->start_date, r->run_hours,
       r->service_cycle, r->next_service, r->status, r->remark, Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "修改", "设备：" + r->name, "修改设备档案");
  replyOK(c);
}

void deleteDevice(Ctx& c) {
  if (!requireMenu(c, "device") || !requireAction(c, "device:delete")) return;
  const int64_t id = pathID(c);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto dev = FindDevice(*tx, id);
  if (!dev.ok()) return failErr(c, dev.status());
  if (!*dev) return failInput(c, kNoDevice);
  auto up = tx->Exec("UPDATE device SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "删除", "设备：" + (*dev)->name, "删除设备档案");
  replyOK(c);
}

void listDeviceServices(Ctx& c) {
  if (!requireMenu(c, "device")) return;
  const int64_t id = pathID(c);
  auto rows = c.store().Query(
      "SELECT * FROM device_service WHERE device_id = ? ORDER BY service_date DESC, id DESC", {id});
  if (!rows.ok()) return failErr(c, rows.status());
  reply(c, Json{{"list", std::move(*rows)}});
}

struct serviceReq {
  std::string service_type;
  std::string service_date;
  std::string content;
  std::string parts;
  double cost = 0;
};

void createDeviceService(Ctx& c) {
  if (!requireMenu(c, "device") || !requireAction(c, "device:service")) return;
  const int64_t id = pathID(c);
  auto b = readBody(c);
  serviceReq r;
  if (b) {
    r.service_type = b->Text("service_type");
    r.service_date = b->Text("service_date");
    r.content = b->Text("content");
    r.parts = b->Text("parts");
    r.cost = b->Float("cost");
  }
  if (!b || !b->ok() || Trim(r.service_type).empty() || Trim(r.service_date).empty())
    return failInput(c, "服务类型与日期不能为空");
  if (r.cost < 0) return failInput(c, "费用不能为负数");
  if (r.cost > kMaxCost) return failInput(c, "费用不能超过 100000000 元");
  if (!IsDate(r.service_date)) return failInput(c, "服务日期格式应为 YYYY-MM-DD");
  r.cost = Round2(r.cost);

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto dev = FindDevice(*tx, id);
  if (!dev.ok()) return failErr(c, dev.status());
  if (!*dev) return failInput(c, kNoDevice);
  auto effect = domain::ServiceRecordEffect(r.service_type, r.service_date, (*dev)->service_cycle);
  if (!effect.ok()) return failInput(c, effect.message());

  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO device_service(device_id, service_type, service_date, content, parts, cost, "
      "operator, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {id, r.service_type, r.service_date, r.content, r.parts, r.cost, c.OperatorName(), now});
  if (!ins.ok()) return failErr(c, ins.status());
  Result<int64_t> up = effect->next_service
                           ? tx->Exec(
                                 "UPDATE device SET next_service = ?, status = ?, "
                                 "updated_at = ? WHERE id = ?",
                                 {*effect->next_service, effect->status, now, id})
                           : tx->Exec("UPDATE device SET status = ?, updated_at = ? WHERE id = ?",
                                      {effect->status, now, id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, r.service_type, "设备：" + (*dev)->name,
         Format("%s，费用 %.2f 元", r.content.c_str(), r.cost));
  replyOK(c);
}

}  // namespace

void RegisterDeviceRoutes(Router& r) {
  r.Get("/devices", listDevices);
  r.Post("/devices", createDevice);
  r.Put("/devices/:id", updateDevice);
  r.Delete("/devices/:id", deleteDevice);
  r.Get("/devices/:id/services", listDeviceServices);
  r.Post("/devices/:id/services", createDeviceService);
}

}  // namespace tidemarsh::server
