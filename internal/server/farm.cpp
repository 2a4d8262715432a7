// The farm profile: HTTP only; the rules and the SQL are domain/farm.h's.
#include "internal/domain/farm.h"

#include "internal/base/dates.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

Result<domain::FarmInput> ReadFarmInput(const Ctx& c) {
  // An unreadable body is refused as one without a name.
  constexpr const char* kUnreadable = "养殖场名称不能为空";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::FarmInput in;
  in.name = b->Text("name");
  in.credit_code = b->Text("credit_code");
  in.license_no = b->Text("license_no");
  in.area = b->Float("area");
  in.manager = b->Text("manager");
  in.phone = b->Text("phone");
  in.producer_contact = b->Text("producer_contact");
  in.origin = b->Text("origin");
  in.cert_basis = b->Text("cert_basis");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<Json> GetFarm(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::optional<Json> farm, domain::FindFarm(conn));
  return farm ? std::move(*farm) : Json(nullptr);
}

Result<Json> UpdateFarm(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  TM_ASSIGN_OR_RETURN(domain::FarmInput in, ReadFarmInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(domain::UpdateFarm(tx, std::move(in), Now()).status());
  return CommitAndLog(c, tx, {"系统设置", "修改", "养殖场信息", "更新养殖场基础信息"});
}

}  // namespace

void RegisterFarmRoutes(Router& r) {
  r.Get("/farm", GetFarm);
  r.Put("/farm", UpdateFarm);
}

}  // namespace tidemarsh::server
