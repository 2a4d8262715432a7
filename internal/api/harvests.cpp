// Harvest orders: HTTP only; the rules and the SQL are domain/harvest.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/harvest.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Log heading shared by the create, update and delete entries below.
constexpr const char* kModule = "捕捞销售";
// One message covers two failures: a body that cannot be read at all and a body whose fields have
// the wrong type.
constexpr const char* kUnreadable = "销售信息填写不完整";

// Used by both create and update, so the two accept the same body. It settles only whether the
// fields can be read; ranges, dates and matching records are left to the domain calls.
Result<domain::HarvestInput> ReadHarvestInput(const Ctx& c) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::HarvestInput in;
  in.pond_id = b->Int("pond_id");
  in.batch_id = b->Int("batch_id");
  in.species = b->Text("species");
  in.gross = b->Float("gross");
  in.tare = b->Float("tare");
  in.net = b->Float("net");
  in.spec = b->Text("spec");
  in.price = b->Float("price");
  in.customer_id = b->Int("customer_id");
  in.plate = b->Text("plate");
  in.escort = b->Text("escort");
  in.harvest_date = b->Text("harvest_date");
  in.remark = b->Text("remark");
  in.fish_count = b->Int("fish_count");
  // Checked once after the reads above instead of after each one. Without it, a net sent as the
  // string "500" would go on to the domain rules instead of being refused here.
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<domain::HarvestFilter> ReadHarvestFilter(const Ctx& c) {
  domain::HarvestFilter f;
  f.month = c.Query("month");
  f.date_from = c.Query("date_from");
  f.date_to = c.Query("date_to");
  // Runs once the month and dates are set; pond, settle status and keyword are filled in
  // afterwards and do not pass through it.
  TM_RETURN_IF_ERROR(domain::CheckHarvestFilter(f));
  // An empty pond_id means no pond filter, while text that is not a number is refused instead of
  // being ignored.
  if (auto v = c.Query("pond_id"); !v.empty()) {
    auto id = parseID(v);
    if (!id.ok()) return Status::InvalidInput("塘口编号不正确");
    f.pond_id = *id;
  }
  f.settle_status = c.Query("settle_status");
  f.keyword = c.Query("keyword");
  return f;
}

Result<Sent> ListHarvests(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_ASSIGN_OR_RETURN(domain::HarvestFilter filter, ReadHarvestFilter(c));
  ListStream out(c);
  // The same connection serves the receivable query and the row query.
  auto conn = c.store().Acquire();
  // The receivable first: the rows go out as they are read.
  TM_ASSIGN_OR_RETURN(double receivable, domain::HarvestReceivable(conn, filter));
  TM_ASSIGN_OR_RETURN(db::ListPage page,
                      domain::ListHarvests(conn, filter, out.Into(pageParams(c))));
  return out.Finish(page, Json{{"receivable", receivable}});
}

// Both permission checks and the body come before Begin, so a refused caller or an unreadable body
// opens no transaction.
Result<Json> CreateHarvest(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "harvest:add"));
  TM_ASSIGN_OR_RETURN(domain::HarvestInput in, ReadHarvestInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Harvest h,
                      domain::CreateHarvest(tx, std::move(in), c.OperatorName(), Now()));
  // The log text uses the values the domain returned, so it shows the computed amount, for example
  // 500.00 kg × 12.50 = 6250.00.
  return CommitAndLog(c, tx,
                      {kModule, "新增", "出鱼单：" + h.order_no,
                       Format("%.2f kg × %.2f 元 = %.2f 元", h.net, h.price, h.amount)},
                      Json{{"id", h.id}, {"order_no", h.order_no}, {"amount", h.amount}});
}

Result<Json> UpdateHarvest(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "harvest:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::HarvestInput in, ReadHarvestInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Harvest h, domain::UpdateHarvest(tx, id, std::move(in), Now()));
  // The log target is the id as written in the path, where create and delete log the order number.
  return CommitAndLog(c, tx,
                      {kModule, "修改", "出鱼单 ID：" + c.Param("id"),
                       Format("净重 %.2f kg，单价 %.2f", h.net, h.price)});
}

Result<Json> DeleteHarvest(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "harvest:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // The deleted order is handed back, which is where the log entry gets its order number.
  TM_ASSIGN_OR_RETURN(domain::Harvest h, domain::DeleteHarvest(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "删除", "出鱼单：" + h.order_no, "删除出鱼单"});
}

}  // namespace

void RegisterHarvestRoutes(Router& r) {
  r.Get("/harvests", ListHarvests);
  r.Post("/harvests", CreateHarvest);
  r.Put("/harvests/:id", UpdateHarvest);
  r.Delete("/harvests/:id", DeleteHarvest);
}

}  // namespace tidemarsh::api
