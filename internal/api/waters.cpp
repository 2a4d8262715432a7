// Water-quality records: HTTP only; the evaluation, the rules and the SQL
// are domain/water.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/water.h"
#include "internal/domain/water_trend.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Turns requests about water records into calls on the domain layer. The handlers check the menu
// right first; those that write go on to the action right and the pond scope, and begin a
// transaction only once these have passed. CommitAndLog then gets that transaction together with
// the log entry, and an error on the way returns early through the macros. The list is streamed
// while it is read, whereas the trend is answered whole.
constexpr const char* kModule = "水质监测";
// An unreadable body is refused as one that names no pond or no time.
constexpr const char* kUnreadable = "检测时间与塘口不能为空";

// Serves both create and update, so a bad body gets the same refusal from either. do_ stays empty
// when oxygen is absent or null, which keeps "not measured" apart from a reading of 0.
Result<domain::WaterInput> ReadWaterInput(const Ctx& c) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::WaterInput in;
  in.log_time = b->Text("log_time");
  in.pond_id = b->Int("pond_id");
  in.values.temp = b->Float("temp");
  in.values.ph = b->Float("ph");
  // Absent or null: not measured.
  if (const Json* oxygen = b->Raw("do"); oxygen && !oxygen->is_null())
    in.values.do_ = b->Float("do");
  in.values.nh3 = b->Float("nh3");
  in.values.no2 = b->Float("no2");
  in.values.transparency = b->Float("transparency");
  in.remark = b->Text("remark");
  in.operator_name = b->Text("operator");
  // The reads above report nothing one by one; this single check covers them, so a new field has
  // to be read before it.
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<domain::WaterFilter> ReadWaterFilter(const Ctx& c) {
  domain::WaterFilter f;
  f.date = c.Query("date");
  f.date_from = c.Query("date_from");
  f.date_to = c.Query("date_to");
  // An empty pond_id sets no pond filter, while one that does not parse is refused rather than
  // ignored.
  if (std::string p = c.Query("pond_id"); !p.empty()) {
    auto id = parseID(p);
    if (!id.ok()) return Status::InvalidInput("塘口参数不正确");
    f.pond_id = *id;
  }
  f.result = c.Query("result");
  f.keyword = c.Query("keyword");
  return f;
}

// The pond of the live record `id`, 0 when there is none: what the scope of
// an edit or a deletion is checked against.
Result<int64_t> StoredPond(Ctx& c, int64_t id) {
  // The connection is local to this function, so the lookup is over before the caller begins its
  // transaction and is not part of it.
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::optional<domain::WaterRecord> w, domain::FindWater(conn, id));
  return w ? w->pond_id : 0;
}

Result<Sent> ListWaters(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "water"));
  TM_ASSIGN_OR_RETURN(domain::WaterFilter filter, ReadWaterFilter(c));
  // Rows go out through this stream during the query, so rights and filter are checked first: once
  // a piece has been sent, a failure can only cut the answer off.
  ListStream out(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(db::ListPage page,
                      domain::ListWaters(conn, PondScopeOf(c), filter, out.Into(pageParams(c))));
  // The rows are already written; page supplies what follows them, such as the total.
  return out.Finish(page);
}

Result<Json> CreateWater(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "water"));
  TM_RETURN_IF_ERROR(CheckAction(c, "water:add"));
  TM_RETURN_IF_ERROR(CheckBodyPondScope(c));
  TM_ASSIGN_OR_RETURN(domain::WaterInput in, ReadWaterInput(c));
  // A name of blanks counts as missing too. This has to happen before in is moved into the domain
  // call; an update has no such fallback.
  if (Trim(in.operator_name).empty()) in.operator_name = c.OperatorName();
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::WaterRecord w, domain::CreateWater(tx, std::move(in), Now()));
  const domain::WaterValues& v = w.values;
  // The entry is built from the returned record because in has been moved from. The inner Format's
  // text is a temporary that lives to the end of this whole expression, so its c_str() is still
  // valid when the outer Format reads it.
  return CommitAndLog(
      c, tx,
      {kModule, "新增", "塘口 ID：" + std::to_string(w.pond_id),
       Format("pH %.2f，溶氧 %s，氨氮 %.2f，结论：%s", v.ph,
              v.do_ ? Format("%.2f", *v.do_).c_str() : "未检测", v.nh3, w.result.c_str())},
      Json{{"result", w.result}});
}

Result<Json> UpdateWater(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "water"));
  TM_RETURN_IF_ERROR(CheckAction(c, "water:edit"));
  const int64_t id = pathID(c);
  // A worker may move neither a record of another pond nor one into it.
  TM_ASSIGN_OR_RETURN(int64_t stored, StoredPond(c, id));
  // Both checks are needed: for a worker with pond 5 only, this one stops the edit of a record of
  // pond 7, and the next stops a body that would move a record of pond 5 to pond 7.
  TM_RETURN_IF_ERROR(CheckPondScope(c, stored));
  TM_RETURN_IF_ERROR(CheckBodyPondScope(c));
  TM_ASSIGN_OR_RETURN(domain::WaterInput in, ReadWaterInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::WaterRecord w, domain::UpdateWater(tx, id, std::move(in), Now()));
  return CommitAndLog(c, tx,
                      {kModule, "修改", "水质记录 ID：" + std::to_string(id), "更新水质检测记录"},
                      Json{{"result", w.result}});
}

Result<Json> DeleteWater(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "water"));
  TM_RETURN_IF_ERROR(CheckAction(c, "water:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(int64_t stored, StoredPond(c, id));
  // Only the stored pond matters here, since a deletion names no new one.
  TM_RETURN_IF_ERROR(CheckPondScope(c, stored));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(domain::DeleteWater(tx, id, Now()).status());
  return CommitAndLog(c, tx,
                      {kModule, "删除", "水质记录 ID：" + std::to_string(id), "删除水质检测记录"});
}

// One pond's readings over a range of days for the trend chart (the last 30
// days by default), downsampled by the domain.
Result<Json> WaterTrend(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "water"));
  // The list can do without a pond, but here an empty value goes to parseID like any other.
  auto pond = parseID(c.Query("pond_id"));
  if (!pond.ok()) return Status::InvalidInput("请选择塘口");
  TM_RETURN_IF_ERROR(CheckPondScope(c, *pond));
  const std::string today = Today();
  std::string to = c.Query("date_to"), from = c.Query("date_from");
  if (to.empty()) to = today;
  // Both ends count, so 29 days back makes 30: to 2026-03-31 gives from 2026-03-02. If to is no
  // date, from may become empty and the next line refuses the range.
  if (from.empty()) from = AddDays(to, -29).value_or("");
  // Comparing as text gives the order of the dates only because both have passed IsDate by then.
  if (!IsDate(from) || !IsDate(to) || from > to) return Status::InvalidInput("日期范围不正确");
  auto conn = c.store().Acquire();
  return domain::WaterTrend(conn, *pond, from, to);
}

}  // namespace

// GET has no /waters/:id here, so "trend" cannot be taken for an id.
void RegisterWaterRoutes(Router& r) {
  r.Get("/waters", ListWaters);
  r.Get("/waters/trend", WaterTrend);
  r.Post("/waters", CreateWater);
  r.Put("/waters/:id", UpdateWater);
  r.Delete("/waters/:id", DeleteWater);
}

}  // namespace tidemarsh::api
