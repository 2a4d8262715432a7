// The fish-count ledger of a batch, its deaths and its stocktakes: HTTP
// only; the rules and the SQL are domain/count_ledger.h's, mortality.h's and
// stocktake.h's. Deaths are written with the feeding permissions (workers
// record them at the pond), stocktakes with the batch's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/batch.h"
#include "internal/domain/count_ledger.h"
#include "internal/domain/mortality.h"
#include "internal/domain/stocktake.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Handlers check the menu first, then the action for a write, and then the pond, before the domain
// functions do the work. Reads use a connection from the store. Writes open a transaction, pass it
// to the domain call and finish in CommitAndLog, so a step that fails earlier returns without
// committing or logging. Request bodies become typed inputs in two readers that answer any
// unreadable body with one message each.
constexpr const char* kDeathModule = "死亡记录";
constexpr const char* kTakeModule = "盘塘";
constexpr const char* kNoDeath = "死亡记录不存在";
constexpr const char* kNoTake = "盘点记录不存在";

Result<domain::MortalityInput> ReadMortalityInput(const Ctx& c) {
  constexpr const char* kUnreadable = "死亡记录填写不完整";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::MortalityInput in;
  in.pond_id = b->Int("pond_id");
  in.batch_id = b->Int("batch_id");
  in.death_date = b->Text("death_date");
  in.qty = b->Int("qty");
  in.cause = b->Text("cause");
  in.remark = b->Text("remark");
  // Asked once after all the fields are read, so an unreadable field gives the same message
  // whichever it is.
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

// Has no batch field: the batch comes from the path, and CreateStocktake passes it on separately.
Result<domain::StocktakeInput> ReadStocktakeInput(const Ctx& c) {
  constexpr const char* kUnreadable = "盘点信息填写不完整";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::StocktakeInput in;
  in.take_date = b->Text("take_date");
  in.qty = b->Int("qty");
  in.avg_weight = b->Float("avg_weight");
  in.method = b->Text("method");
  in.remark = b->Text("remark");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

// Keeps three cases apart: an absent or empty parameter means no filter, a readable id filters by
// it, and anything else is refused with the caller's message instead of quietly listing
// everything.
Result<std::optional<int64_t>> IdFilter(const Ctx& c, const char* key, const char* message) {
  const std::string v = c.Query(key);
  if (v.empty()) return std::optional<int64_t>();
  auto id = parseID(v);
  if (!id.ok()) return Status::InvalidInput(message);
  return std::optional<int64_t>(*id);
}

// The scope check of a route on an existing batch: its pond, deleted or not
// (0 when there is none, which a worker does not hold).
Status CheckBatchScope(Ctx& c, int64_t id) {
  // Starts at 0 only because the variable must exist before the block that fills it. The block
  // ends the connection's life before the scope check, and before the caller acquires its own.
  Result<int64_t> pond = 0;
  {
    auto conn = c.store().Acquire();
    pond = domain::FindBatchPond(conn, id);
  }
  // A failed lookup has to return here, since the next line reads the value.
  TM_RETURN_IF_ERROR(pond.status());
  return CheckPondScope(c, *pond);
}

// Looks the pond up inside the caller's transaction, the one that then changes the record. Unlike
// the batch check, a missing record is answered as not found and is not passed on as pond 0.
Status CheckDeathScope(const Ctx& c, db::Store::Tx& tx, int64_t id) {
  TM_ASSIGN_OR_RETURN(std::optional<int64_t> pond, domain::FindMortalityPond(tx, id));
  if (!pond) return Status::NotFound(kNoDeath);
  return CheckPondScope(c, *pond);
}

Result<Json> BatchLedger(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"batch", "feed"}));
  const int64_t id = pathID(c);
  TM_RETURN_IF_ERROR(CheckBatchScope(c, id));
  auto conn = c.store().Acquire();
  // Today is passed in as the date for the ledger, so the domain function need not read the clock
  // for it.
  TM_ASSIGN_OR_RETURN(domain::CountLedger l, domain::BatchLedger(conn, id, Today()));
  return domain::LedgerJson(l);
}

Result<Json> ListDeaths(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"batch", "feed"}));
  domain::MortalityFilter f;
  // The pond filter is the user's choice and is separate from PondScopeOf below, which passes on
  // the ponds the user may see. The dates and the cause go to the domain as plain text, empty when
  // not given.
  TM_ASSIGN_OR_RETURN(f.pond_id, IdFilter(c, "pond_id", "塘口筛选条件不正确"));
  TM_ASSIGN_OR_RETURN(f.batch_id, IdFilter(c, "batch_id", "批次筛选条件不正确"));
  f.date_from = c.Query("date_from");
  f.date_to = c.Query("date_to");
  f.cause = c.Query("cause");
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(db::ListPage page,
                      domain::ListMortality(conn, PondScopeOf(c), f, pageParams(c)));
  return std::move(page).ToJson();
}

Result<Json> CreateDeath(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"batch", "feed"}));
  TM_RETURN_IF_ERROR(CheckAction(c, "feed:add"));
  // There is no stored record to look up yet, so the scope is checked against the pond named in
  // the body.
  TM_RETURN_IF_ERROR(CheckBodyPondScope(c));
  TM_ASSIGN_OR_RETURN(domain::MortalityInput in, ReadMortalityInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // The log entry and the reply use the returned record, including its batch id, and not the body
  // as it was sent.
  TM_ASSIGN_OR_RETURN(domain::Mortality m,
                      domain::CreateMortality(tx, std::move(in), c.OperatorName(), Now()));
  return CommitAndLog(c, tx,
                      {kDeathModule, "新增", "批次 ID：" + std::to_string(m.batch_id),
                       Format("%s 死亡 %lld 尾（%s）", m.death_date.c_str(),
                              static_cast<long long>(m.qty), m.cause.c_str())},
                      Json{{"id", m.id}, {"batch_id", m.batch_id}});
}

Result<Json> UpdateDeath(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"batch", "feed"}));
  TM_RETURN_IF_ERROR(CheckAction(c, "feed:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // Comes before the body is read, so an unknown id is answered as not found even when the body is
  // unreadable too.
  TM_RETURN_IF_ERROR(CheckDeathScope(c, tx, id));
  TM_ASSIGN_OR_RETURN(domain::MortalityInput in, ReadMortalityInput(c));
  TM_ASSIGN_OR_RETURN(domain::Mortality m, domain::UpdateMortality(tx, id, std::move(in), Now()));
  return CommitAndLog(
      c, tx,
      {kDeathModule, "修改", "死亡记录 ID：" + c.Param("id"),
       Format("%s 死亡 %lld 尾", m.death_date.c_str(), static_cast<long long>(m.qty))});
}

Result<Json> DeleteDeath(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"batch", "feed"}));
  TM_RETURN_IF_ERROR(CheckAction(c, "feed:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(CheckDeathScope(c, tx, id));
  // The deletion returns the record, which gives the log its date and count.
  TM_ASSIGN_OR_RETURN(domain::Mortality m, domain::DeleteMortality(tx, id, Now()));
  return CommitAndLog(
      c, tx,
      {kDeathModule, "删除", "死亡记录 ID：" + c.Param("id"),
       Format("删除 %s 死亡 %lld 尾", m.death_date.c_str(), static_cast<long long>(m.qty))});
}

Result<Json> CreateStocktake(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  TM_RETURN_IF_ERROR(CheckAction(c, "batch:edit"));
  const int64_t id = pathID(c);
  // Done before the transaction begins, because it acquires a connection of its own and lets it go
  // again.
  TM_RETURN_IF_ERROR(CheckBatchScope(c, id));
  TM_ASSIGN_OR_RETURN(domain::StocktakeInput in, ReadStocktakeInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::RecordedStocktake r,
                      domain::CreateStocktake(tx, id, std::move(in), c.OperatorName(), Now()));
  // The variance worked out while recording goes into both the log line and the reply, so the page
  // can show the result without a second request.
  const domain::StocktakeResult& v = r.variance;
  return CommitAndLog(c, tx,
                      {kTakeModule, "新增", "批次 ID：" + std::to_string(id),
                       Format("%s 盘点 %lld 尾，差异 %lld 尾 / %.2f kg", r.take.take_date.c_str(),
                              static_cast<long long>(r.take.qty),
                              static_cast<long long>(v.qty_variance), v.kg_variance)},
                      Json{{"id", r.take.id},
                           {"book_qty", v.book_qty},
                           {"qty_variance", v.qty_variance},
                           {"kg_variance", v.kg_variance},
                           {"value", v.value}});
}

Result<Json> DeleteStocktake(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  TM_RETURN_IF_ERROR(CheckAction(c, "batch:edit"));
  // This is the id of the stocktake, not of a batch, so the pond has to be found through the
  // record before the scope can be checked.
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(std::optional<int64_t> pond, domain::FindStocktakePond(tx, id));
  if (!pond) return Status::NotFound(kNoTake);
  TM_RETURN_IF_ERROR(CheckPondScope(c, *pond));
  TM_ASSIGN_OR_RETURN(domain::Stocktake t, domain::DeleteStocktake(tx, id, Now()));
  return CommitAndLog(
      c, tx,
      {kTakeModule, "删除", "盘点记录 ID：" + c.Param("id"),
       Format("删除 %s 盘点 %lld 尾", t.take_date.c_str(), static_cast<long long>(t.qty))});
}

// Covers many batches at once, so there is no single pond to check; the user's scope is handed to
// the query instead. The report menu opens it as well as the batch menu.
Result<Json> StocktakeVariance(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"batch", "report"}));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json rows,
                      domain::StocktakeVarianceRows(conn, PondScopeOf(c), c.Query("date_from"),
                                                    c.Query("date_to"), Today()));
  return Json{{"list", std::move(rows)}};
}

}  // namespace

// What :id stands for depends on the path: a batch under /batches, a stocktake under /stocktakes
// and a death record under /mortality. Each handler looks up the pond accordingly.
void RegisterCountRoutes(Router& r) {
  r.Get("/batches/:id/ledger", BatchLedger);
  r.Post("/batches/:id/stocktakes", CreateStocktake);
  r.Delete("/stocktakes/:id", DeleteStocktake);
  r.Get("/stocktakes/variance", StocktakeVariance);
  r.Get("/mortality", ListDeaths);
  r.Post("/mortality", CreateDeath);
  r.Put("/mortality/:id", UpdateDeath);
  r.Delete("/mortality/:id", DeleteDeath);
}

}  // namespace tidemarsh::api
