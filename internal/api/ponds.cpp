// The pond register: HTTP only; the rules and the SQL are domain/pond.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/pond.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Module name put on the log entries for creating, changing and deleting a pond.
constexpr const char* kModule = "塘口管理";

// Only checks that the body can be read and that its fields have the right types; ranges, defaults
// and duplicate codes are left to the domain functions.
Result<domain::PondInput> ReadPondInput(const Ctx& c) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput("塘口信息填写不完整");
  domain::PondInput in;
  in.pond_no = b->Text("pond_no");
  in.name = b->Text("name");
  in.area = b->Float("area");
  in.depth = b->Float("depth");
  in.water_source = b->Text("water_source");
  in.type = b->Text("type");
  in.aerator = b->Text("aerator");
  in.ph_min = b->Float("ph_min");
  in.ph_max = b->Float("ph_max");
  in.do_min = b->Float("do_min");
  in.nh3_max = b->Float("nh3_max");
  in.status = b->Text("status");
  in.remark = b->Text("remark");
  // Must stay after the last field is read: one check then covers them all, so an area sent as the
  // text "5" is refused here.
  if (!b->ok()) return Status::InvalidInput("塘口信息填写不完整");
  return in;
}

// Returns Sent and not Json because the rows go to the ListStream as the query produces them;
// Finish then completes the answer with the page that the query returned.
Result<Sent> ListPonds(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "pond"));
  const domain::PondFilter filter{c.Query("keyword"), c.Query("status"), c.Query("species")};
  ListStream out(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(db::ListPage page,
                      domain::ListPonds(conn, PondScopeOf(c), filter, out.Into(pageParams(c))));
  return out.Finish(page);
}

// Has no menu check, unlike the other handlers here; the scope alone decides which ponds are
// listed, and an account bound to none gets an empty list.
Result<Json> PondOptions(Ctx& c) {
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::PondOptions(conn, PondScopeOf(c)));
  return Json{{"list", std::move(list)}};
}

// Rights and body are checked before the transaction begins, so a refused request never opens one.
// There is no scope check, as the pond does not exist yet.
Result<Json> CreatePond(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "pond"));
  TM_RETURN_IF_ERROR(CheckAction(c, "pond:add"));
  TM_ASSIGN_OR_RETURN(domain::PondInput in, ReadPondInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Pond pond, domain::CreatePond(tx, std::move(in), Now()));
  // The log text uses the pond returned by the domain call, not the raw input, which was moved
  // away above.
  return CommitAndLog(c, tx,
                      {kModule, "新增", "塘口：" + pond.name,
                       Format("编号 %s，面积 %.2f 亩", pond.pond_no.c_str(), pond.area)});
}

// The scope is checked before the body is read, so a pond outside the caller's scope is refused
// whatever the body holds.
Result<Json> UpdatePond(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "pond"));
  TM_RETURN_IF_ERROR(CheckAction(c, "pond:edit"));
  const int64_t id = pathID(c);
  TM_RETURN_IF_ERROR(CheckPondScope(c, id));
  TM_ASSIGN_OR_RETURN(domain::PondInput in, ReadPondInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Pond pond, domain::UpdatePond(tx, id, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "修改", "塘口：" + pond.name, "更新塘口档案"});
}

// Follows the order of UpdatePond without a body. The domain call refuses a pond that still has a
// batch in farming, and the early return then skips the commit and the log entry.
Result<Json> DeletePond(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "pond"));
  TM_RETURN_IF_ERROR(CheckAction(c, "pond:delete"));
  const int64_t id = pathID(c);
  TM_RETURN_IF_ERROR(CheckPondScope(c, id));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Pond pond, domain::DeletePond(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "删除", "塘口：" + pond.name, "删除塘口档案"});
}

}  // namespace

void RegisterPondRoutes(Router& r) {
  r.Get("/ponds", ListPonds);
  r.Get("/ponds/options", PondOptions);
  r.Post("/ponds", CreatePond);
  r.Put("/ponds/:id", UpdatePond);
  r.Delete("/ponds/:id", DeletePond);
}

}  // namespace tidemarsh::api
