// The staff register: HTTP only; the rules and the SQL are domain/staff.h's.
#include "internal/base/dates.h"
#include "internal/domain/staff.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "用工管理";

Result<domain::StaffInput> ReadStaffInput(const Ctx& c) {
  // An unreadable body is refused as one without a name.
  constexpr const char* kUnreadable = "员工姓名不能为空";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::StaffInput in;
  in.staff_no = b->Text("staff_no");
  in.name = b->Text("name");
  in.post = b->Text("post");
  if (b->Has("pond_ids")) in.pond_ids = b->IntList("pond_ids");
  in.daily_wage = b->Float("daily_wage");
  in.phone = b->Text("phone");
  in.id_card = b->Text("id_card");
  in.entry_date = b->Text("entry_date");
  in.status = b->Int("status");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

domain::IdCardCodec Codec(const Ctx& c) {
  return domain::IdCardCodec(domain::IdCardKeyPath(c.store().Dir()));
}

Result<Json> ListStaff(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "labor"));
  const domain::StaffFilter filter{c.Query("post"), c.Query("keyword")};
  domain::IdCardCodec codec = Codec(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json rows, domain::ListStaff(conn, codec, filter));
  Json data = Json::object();
  data["total"] = rows.size();
  data["list"] = std::move(rows);
  return data;
}

Result<Json> CreateStaff(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "labor"));
  TM_RETURN_IF_ERROR(CheckAction(c, "labor:add"));
  TM_ASSIGN_OR_RETURN(domain::StaffInput in, ReadStaffInput(c));
  domain::IdCardCodec codec = Codec(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Staff s, domain::CreateStaff(tx, codec, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "新增", "员工：" + s.name, "新增员工与塘口绑定"});
}

Result<Json> UpdateStaff(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "labor"));
  TM_RETURN_IF_ERROR(CheckAction(c, "labor:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::StaffInput in, ReadStaffInput(c));
  domain::IdCardCodec codec = Codec(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Staff s, domain::UpdateStaff(tx, codec, id, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "修改", "员工：" + s.name, "修改员工信息"});
}

Result<Json> DeleteStaff(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "labor"));
  TM_RETURN_IF_ERROR(CheckAction(c, "labor:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Staff s, domain::DeleteStaff(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "删除", "员工：" + s.name, "删除员工档案"});
}

}  // namespace

void RegisterStaffRoutes(Router& r) {
  r.Get("/staffs", ListStaff);
  r.Post("/staffs", CreateStaff);
  r.Put("/staffs/:id", UpdateStaff);
  r.Delete("/staffs/:id", DeleteStaff);
}

}  // namespace tidemarsh::server
