// The feeding log: HTTP only; the rules (stock, cost row, coefficient) and
// the SQL are domain/feed.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/feed.h"
#include "internal/domain/feed_plan.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Turns requests under /feeds into calls on the domain functions and their results into JSON. Each
// handler checks the menu first; the writing ones then check the action and the pond scope before
// they read the body's fields, so the order of the checks decides which refusal a caller sees. A
// write runs in one transaction, which CommitAndLog receives together with the log entry. The
// reads pass the caller's pond scope to the domain query instead.
constexpr const char* kModule = "投喂管理";
constexpr const char* kNoFeeding = "投喂记录不存在";

// Reads all fields first and asks ok() once at the end, so a wrong type in any of them, such as
// 1.5 for times, gives the same message. Values of the right type but out of range, such as a
// quantity of 0, pass here and are refused by the domain.
Result<domain::FeedingInput> ReadFeedingInput(const Ctx& c) {
  constexpr const char* kUnreadable = "投喂信息填写不完整";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::FeedingInput in;
  in.log_date = b->Text("log_date");
  in.pond_id = b->Int("pond_id");
  in.batch_id = b->Int("batch_id");
  in.feed_name = b->Text("feed_name");
  in.no_stock = b->Bool("no_stock");
  in.qty = b->Float("qty");
  in.times = b->Int("times");
  in.method = b->Text("method");
  in.operator_name = b->Text("operator");
  in.remark = b->Text("remark");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<domain::FeedingFilter> ReadFeedingFilter(const Ctx& c) {
  domain::FeedingFilter f;
  f.date = c.Query("date");
  f.date_from = c.Query("date_from");
  f.date_to = c.Query("date_to");
  // An empty date means no filter; a given one must be a full date, so 2025-3-1 is refused.
  for (const std::string* d : {&f.date, &f.date_from, &f.date_to})
    if (!d->empty() && !IsDate(*d))
      return Status::InvalidInput("日期筛选格式不正确，应为 YYYY-MM-DD");
  if (std::string v = c.Query("pond_id"); !v.empty()) {
    auto id = parseID(v);
    if (!id.ok()) return Status::InvalidInput("塘口筛选条件不正确");
    f.pond_id = *id;
  }
  f.keyword = c.Query("keyword");
  return f;
}

// The scope of an existing feeding: its stored pond, looked up in the
// change's transaction before the body is read; kNotFound when there is no
// live feeding `id`.
Status CheckFeedingScope(const Ctx& c, db::Store::Tx& tx, int64_t id) {
  // A failed lookup returns its own error; just an empty result becomes "not found".
  TM_ASSIGN_OR_RETURN(std::optional<int64_t> pond, domain::FindFeedingPond(tx, id));
  if (!pond) return Status::NotFound(kNoFeeding);
  return CheckPondScope(c, *pond);
}

Result<Sent> ListFeeds(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "feed"));
  TM_ASSIGN_OR_RETURN(domain::FeedingFilter filter, ReadFeedingFilter(c));
  ListStream out(c);
  auto conn = c.store().Acquire();
  // The scope goes into the query itself, so the total and the pages count just the ponds the
  // caller may see.
  TM_ASSIGN_OR_RETURN(db::ListPage page,
                      domain::ListFeedings(conn, PondScopeOf(c), filter, out.Into(pageParams(c))));
  return out.Finish(page);
}

Result<Json> CreateFeed(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "feed"));
  TM_RETURN_IF_ERROR(CheckAction(c, "feed:add"));
  // Must stay before ReadFeedingInput: a body with a foreign pond and a quantity of 0 has to
  // answer 403, not the quantity's message.
  TM_RETURN_IF_ERROR(CheckBodyPondScope(c));
  TM_ASSIGN_OR_RETURN(domain::FeedingInput in, ReadFeedingInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Feeding f,
                      domain::CreateFeeding(tx, std::move(in), c.OperatorName(), Now()));
  // The log text uses the returned record, since the input has been moved from. The cast makes
  // times match %lld.
  return CommitAndLog(
      c, tx,
      {kModule, "新增", f.feed_name,
       Format("%s %.2f kg，%lld 次", f.log_date.c_str(), f.qty, static_cast<long long>(f.times))},
      Json{{"id", f.id}, {"feed_coef", f.feed_coef}, {"status", f.status}});
}

Result<Json> UpdateFeed(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "feed"));
  TM_RETURN_IF_ERROR(CheckAction(c, "feed:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // A worker may neither change another pond's record nor move his into one.
  TM_RETURN_IF_ERROR(CheckFeedingScope(c, tx, id));
  TM_RETURN_IF_ERROR(CheckBodyPondScope(c));
  TM_ASSIGN_OR_RETURN(domain::FeedingInput in, ReadFeedingInput(c));
  TM_ASSIGN_OR_RETURN(domain::Feeding f,
                      domain::UpdateFeeding(tx, id, std::move(in), c.OperatorName(), Now()));
  return CommitAndLog(c, tx,
                      {kModule, "修改", "投喂记录 ID：" + c.Param("id"),
                       Format("%s %.2f kg", f.feed_name.c_str(), f.qty)});
}

Result<Json> DeleteFeed(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "feed"));
  TM_RETURN_IF_ERROR(CheckAction(c, "feed:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(CheckFeedingScope(c, tx, id));
  // Today() is passed because the reversal's stock flow is dated on the day of deletion, not on
  // the day of the feeding.
  TM_ASSIGN_OR_RETURN(domain::Feeding f,
                      domain::DeleteFeeding(tx, id, c.OperatorName(), Today(), Now()));
  return CommitAndLog(c, tx, {kModule, "删除", f.feed_name, Format("删除投喂记录 %.2f kg", f.qty)});
}

// Keeps an unknown value apart from a real 0: it goes out as JSON null.
Json OptionalNumber(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

// The suggested ration of each batch in farming for one day (today by
// default), beside what was fed.
Result<Json> FeedPlan(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "feed"));
  std::string day = c.Query("date");
  // The default is filled in before the check, so just a date given by the caller can be refused.
  if (day.empty()) day = Today();
  if (!IsDate(day)) return Status::InvalidInput("日期格式应为 YYYY-MM-DD");
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::vector<domain::RationLine> lines,
                      domain::DailyFeedPlan(conn, PondScopeOf(c), day));
  Json list = Json::array();
  for (const domain::RationLine& l : lines)
    list.push_back(Json{{"pond_id", l.pond_id},
                        {"pond_name", l.pond_name},
                        {"batch_id", l.batch_id},
                        {"batch_no", l.batch_no},
                        {"species", l.species},
                        {"count", l.count},
                        {"avg_weight", l.avg_weight},
                        {"biomass", l.biomass},
                        {"temp", OptionalNumber(l.temp)},
                        {"temp_time", l.temp_time},
                        {"rate", OptionalNumber(l.rate)},
                        {"ration", OptionalNumber(l.ration)},
                        {"actual", l.actual},
                        {"note", l.note}});
  // The day is sent back so that a caller who gave none learns which one was used.
  return Json{{"date", day}, {"list", std::move(list)}};
}

}  // namespace

// "/feeds/plan" cannot clash with an id, because ":id" is registered for PUT and DELETE but not
// for GET.
void RegisterFeedRoutes(Router& r) {
  r.Get("/feeds", ListFeeds);
  r.Get("/feeds/plan", FeedPlan);
  r.Post("/feeds", CreateFeed);
  r.Put("/feeds/:id", UpdateFeed);
  r.Delete("/feeds/:id", DeleteFeed);
}

}  // namespace tidemarsh::api
