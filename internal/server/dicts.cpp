// Dictionary entries: HTTP only; the rules and the SQL are domain/dict.h's.
#include "internal/base/dates.h"
#include "internal/domain/dict.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "系统设置";

// `unreadable`: the refusal of a body that does not read, the one of a body
// without the fields it needs.
Result<domain::DictInput> ReadDictInput(const Ctx& c, const char* unreadable) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(unreadable);
  domain::DictInput in;
  in.type = b->Text("type");
  in.name = b->Text("name");
  in.spec = b->Text("spec");
  in.unit = b->Text("unit");
  in.extra = b->Text("extra");
  if (!b->ok()) return Status::InvalidInput(unreadable);
  return in;
}

// Every signed-in user reads the lists: every page's selects need them.
Result<Json> ListDicts(Ctx& c) {
  const domain::DictFilter filter{c.Query("type"), c.Query("active") == "1"};
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::ListDicts(conn, filter));
  return Json{{"list", std::move(list)}};
}

Result<Json> CreateDict(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  TM_ASSIGN_OR_RETURN(domain::DictInput in, ReadDictInput(c, "字典类型与名称不能为空"));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::DictEntry d, domain::CreateDict(tx, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "新增", "字典：" + d.name, "新增基础数据字典 " + d.type});
}

Result<Json> UpdateDict(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::DictInput in, ReadDictInput(c, "名称不能为空"));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::DictEntry d, domain::UpdateDict(tx, id, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "修改", "字典：" + d.name, "修改基础数据字典"});
}

Result<Json> DeleteDict(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(domain::DeleteDict(tx, id, Now()).status());
  // The target names the id exactly as the path wrote it.
  return CommitAndLog(c, tx, {kModule, "删除", "字典 ID：" + c.Param("id"), "删除基础数据字典"});
}

}  // namespace

void RegisterDictRoutes(Router& r) {
  r.Get("/dicts", ListDicts);
  r.Post("/dicts", CreateDict);
  r.Put("/dicts/:id", UpdateDict);
  r.Delete("/dicts/:id", DeleteDict);
}

}  // namespace tidemarsh::server
