// The customer register of the sales page: HTTP only; the rules and the SQL
// are domain/customer.h's.
#include "internal/base/dates.h"
#include "internal/domain/customer.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "捕捞销售";
// An unreadable body is refused as one that names no customer.
constexpr const char* kUnreadable = "客户名称不能为空";

Result<domain::CustomerInput> ReadCustomerInput(const Ctx& c) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::CustomerInput in;
  in.name = b->Text("name");
  in.type = b->Text("type");
  in.contact = b->Text("contact");
  in.phone = b->Text("phone");
  in.settle_type = b->Text("settle_type");
  in.credit_days = b->Int("credit_days");
  in.remark = b->Text("remark");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<Json> ListCustomers(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::ListCustomers(conn, {c.Query("keyword")}));
  Json data = Json::object();
  data["total"] = list.size();
  data["list"] = std::move(list);
  return data;
}

Result<Json> CreateCustomer(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "customer:add"));
  TM_ASSIGN_OR_RETURN(domain::CustomerInput in, ReadCustomerInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Customer cu, domain::CreateCustomer(tx, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "新增", "客户：" + cu.name, "新增客户档案"});
}

Result<Json> UpdateCustomer(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "customer:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::CustomerInput in, ReadCustomerInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Customer cu, domain::UpdateCustomer(tx, id, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "修改", "客户：" + cu.name, "修改客户档案"});
}

Result<Json> DeleteCustomer(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "customer:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Customer cu, domain::DeleteCustomer(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "删除", "客户：" + cu.name, "删除客户档案"});
}

}  // namespace

void RegisterCustomerRoutes(Router& r) {
  r.Get("/customers", ListCustomers);
  r.Post("/customers", CreateCustomer);
  r.Put("/customers/:id", UpdateCustomer);
  r.Delete("/customers/:id", DeleteCustomer);
}

}  // namespace tidemarsh::server
