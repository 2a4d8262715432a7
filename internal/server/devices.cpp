// The equipment register and its service records: HTTP only; the rules and
// the SQL are domain/device.h's.
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/device.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "设备管理";

Result<domain::DeviceInput> ReadDeviceInput(const Ctx& c) {
  constexpr const char* kUnreadable = "设备信息填写不完整";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::DeviceInput in;
  in.code = b->Text("code");
  in.name = b->Text("name");
  in.pond_id = b->Int("pond_id");
  in.type = b->Text("type");
  in.power = b->Text("power");
  in.start_date = b->Text("start_date");
  in.run_hours = b->Float("run_hours");
  in.service_cycle = b->Int("service_cycle");
  in.next_service = b->Text("next_service");
  in.status = b->Text("status");
  in.remark = b->Text("remark");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<domain::ServiceInput> ReadServiceInput(const Ctx& c) {
  // An unreadable body is refused as one without type and date.
  constexpr const char* kUnreadable = "服务类型与日期不能为空";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::ServiceInput in;
  in.service_type = b->Text("service_type");
  in.service_date = b->Text("service_date");
  in.content = b->Text("content");
  in.parts = b->Text("parts");
  in.cost = b->Float("cost");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  in.operator_name = c.OperatorName();
  return in;
}

Result<domain::DeviceFilter> ReadDeviceFilter(const Ctx& c) {
  domain::DeviceFilter f{c.Query("type"), std::nullopt, c.Query("status"), c.Query("keyword")};
  if (std::string v = c.Query("pond_id"); !v.empty()) {
    auto id = parseID(v);
    if (!id.ok()) return Status::InvalidInput("塘口参数格式不正确");
    f.pond_id = *id;
  }
  return f;
}

Result<Json> ListDevices(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "device"));
  TM_ASSIGN_OR_RETURN(domain::DeviceFilter filter, ReadDeviceFilter(c));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(domain::DevicePage page, domain::ListDevices(conn, filter, pageParams(c)));
  Json data = std::move(page.page).ToJson();
  data["summary"] = Json{{"all", page.all}, {"repair", page.repair}};
  return data;
}

Result<Json> CreateDevice(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "device"));
  TM_RETURN_IF_ERROR(CheckAction(c, "device:add"));
  TM_ASSIGN_OR_RETURN(domain::DeviceInput in, ReadDeviceInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Device d, domain::CreateDevice(tx, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "新增", "设备：" + d.name, d.type + " 建档"},
                      Json{{"code", d.code}});
}

Result<Json> UpdateDevice(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "device"));
  TM_RETURN_IF_ERROR(CheckAction(c, "device:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::DeviceInput in, ReadDeviceInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Device d, domain::UpdateDevice(tx, id, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "修改", "设备：" + d.name, "修改设备档案"});
}

Result<Json> DeleteDevice(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "device"));
  TM_RETURN_IF_ERROR(CheckAction(c, "device:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Device d, domain::DeleteDevice(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "删除", "设备：" + d.name, "删除设备档案"});
}

Result<Json> ListServiceRecords(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "device"));
  const int64_t id = pathID(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::ListServiceRecords(conn, id));
  return Json{{"list", std::move(list)}};
}

Result<Json> AddServiceRecord(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "device"));
  TM_RETURN_IF_ERROR(CheckAction(c, "device:service"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::ServiceInput in, ReadServiceInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::ServiceOutcome done,
                      domain::AddServiceRecord(tx, id, std::move(in), Now()));
  const domain::ServiceRecord& r = done.record;
  return CommitAndLog(c, tx,
                      {kModule, r.service_type, "设备：" + done.device.name,
                       Format("%s，费用 %.2f 元", r.content.c_str(), r.cost)});
}

}  // namespace

void RegisterDeviceRoutes(Router& r) {
  r.Get("/devices", ListDevices);
  r.Post("/devices", CreateDevice);
  r.Put("/devices/:id", UpdateDevice);
  r.Delete("/devices/:id", DeleteDevice);
  r.Get("/devices/:id/services", ListServiceRecords);
  r.Post("/devices/:id/services", AddServiceRecord);
}

}  // namespace tidemarsh::server
