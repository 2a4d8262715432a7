// Batches, their growth samples and their closing: HTTP only; the rules and
// the SQL are domain/batch.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/batch.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Turns requests about batches into calls of the domain functions and their results into answers.
// A handler checks the menu first, then the action if it changes data, then the pond scope where
// one pond is concerned, and only then reads the body, so a caller without the right gets a 403
// whatever the body holds. Writes run inside a transaction that CommitAndLog finishes together
// with the log row, while a failed step returns before reaching it. The two lists that span ponds
// pass the caller's scope to the query instead of refusing.
constexpr const char* kModule = "养殖批次";
constexpr const char* kUnreadable = "批次信息填写不完整";
constexpr const char* kUnreadableEdit = "品种与放苗数量不能为空";
constexpr const char* kUnreadableSample = "抽样日期与平均体重不能为空";

// The user's fields of a batch body; `with_stocking` reads pond_id and
// stock_date too (a creation: an edit cannot change them).
Result<domain::BatchInput> ReadBatchInput(const Ctx& c, bool with_stocking,
                                          const char* unreadable) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(unreadable);
  domain::BatchInput in;
  // On an edit the two fields are not even read, so a mistyped pond_id passes this function
  // unnoticed and in.pond_id keeps its default.
  if (with_stocking) {
    in.pond_id = b->Int("pond_id");
    in.stock_date = b->Text("stock_date");
  }
  in.species = b->Text("species");
  in.qty = b->Float("qty");
  in.size = b->Text("size");
  in.unit_price = b->Float("unit_price");
  in.supplier = b->Text("supplier");
  in.expect_date = b->Text("expect_date");
  in.remark = b->Text("remark");
  // One check after all the reads covers every field: a wrong type, such as qty sent as "100",
  // gives the single message for an unreadable body. It must come last, since in is filled before
  // its values are known to be good.
  if (!b->ok()) return Status::InvalidInput(unreadable);
  return in;
}

Result<domain::SampleInput> ReadSampleInput(const Ctx& c) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadableSample);
  domain::SampleInput in;
  // Read although the path already names the batch, so that the domain can refuse a body meant for
  // another one. It may be left out.
  in.batch_id = b->Int("batch_id");
  in.sample_date = b->Text("sample_date");
  in.sample_qty = b->Int("sample_qty");
  in.avg_weight = b->Float("avg_weight");
  in.survival_rate = b->Float("survival_rate");
  in.remark = b->Text("remark");
  if (!b->ok()) return Status::InvalidInput(kUnreadableSample);
  return in;
}

// The pond filter of the lists: absent or empty for none.
Result<std::optional<int64_t>> PondFilter(const Ctx& c) {
  const std::string v = c.Query("pond_id");
  if (v.empty()) return std::optional<int64_t>();
  auto id = parseID(v);
  // A filter that cannot be parsed is an error, so a typing mistake does not quietly list every
  // pond.
  if (!id.ok()) return Status::InvalidInput("塘口筛选条件不正确");
  return std::optional<int64_t>(*id);
}

// The scope check of a route on an existing batch: on the pond of the path's
// batch, deleted or not (0 when there is none, which a worker does not hold).
Status CheckBatchScope(Ctx& c, int64_t id) {
  // Declared outside the block so that conn's lifetime ends before the scope check and before the
  // caller opens its own connection or transaction.
  Result<int64_t> pond = 0;
  {
    auto conn = c.store().Acquire();
    pond = domain::FindBatchPond(conn, id);
  }
  // Must come before *pond is read, because a failed lookup has no value.
  TM_RETURN_IF_ERROR(pond.status());
  // For a missing batch a worker gets the same 403 as for someone else's pond. A caller without a
  // pond limit passes and is told by the domain that the batch does not exist.
  return CheckPondScope(c, *pond);
}

Result<Sent> ListBatches(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  domain::BatchFilter filter;
  TM_ASSIGN_OR_RETURN(filter.pond_id, PondFilter(c));
  filter.species = c.Query("species");
  filter.status = c.Query("status");
  filter.keyword = c.Query("keyword");
  ListStream out(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(db::ListPage page,
                      domain::ListBatches(conn, PondScopeOf(c), filter, out.Into(pageParams(c))));
  return out.Finish(page);
}

Result<Json> BatchOptions(Ctx& c) {
  // Any one of these menus is enough, because the pages of the other modules also need batches to
  // choose from.
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"batch", "feed", "water", "disease", "harvest"}));
  TM_ASSIGN_OR_RETURN(std::optional<int64_t> pond_id, PondFilter(c));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::BatchOptions(conn, PondScopeOf(c), pond_id));
  return Json{{"list", std::move(list)}};
}

Result<Json> CreateBatch(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  TM_RETURN_IF_ERROR(CheckAction(c, "batch:add"));
  // Comes before the full read, so a worker naming a foreign pond gets a 403 even when the rest of
  // the body is wrong.
  TM_RETURN_IF_ERROR(CheckBodyPondScope(c));
  TM_ASSIGN_OR_RETURN(domain::BatchInput in, ReadBatchInput(c, true, kUnreadable));
  // Opened only after the body has been read, so an unreadable one costs no transaction.
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Batch b, domain::CreateBatch(tx, std::move(in), Now()));
  // The log is written from the returned batch, which has the number and pond name that the body
  // lacked. With %.0f the quantity has no decimals: "塘口 T01号塘，鲫鱼 3000 尾".
  return CommitAndLog(
      c, tx,
      {kModule, "新增", "批次：" + b.batch_no,
       Format("塘口 %s，%s %.0f 尾", b.pond_name.c_str(), b.species.c_str(), b.qty)},
      Json{{"id", b.id}, {"batch_no", b.batch_no}});
}

Result<Json> UpdateBatch(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  TM_RETURN_IF_ERROR(CheckAction(c, "batch:edit"));
  const int64_t id = pathID(c);
  TM_RETURN_IF_ERROR(CheckBatchScope(c, id));
  TM_ASSIGN_OR_RETURN(domain::BatchInput in, ReadBatchInput(c, false, kUnreadableEdit));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // Only the status is kept. The log row names the id from the path, not the batch number.
  TM_RETURN_IF_ERROR(domain::UpdateBatch(tx, id, std::move(in), Now()).status());
  return CommitAndLog(c, tx, {kModule, "修改", "批次 ID：" + c.Param("id"), "更新批次信息"});
}

Result<Json> ListSamples(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  const int64_t id = pathID(c);
  TM_RETURN_IF_ERROR(CheckBatchScope(c, id));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::ListGrowthSamples(conn, id));
  return Json{{"list", std::move(list)}};
}

Result<Json> CreateSample(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  TM_RETURN_IF_ERROR(CheckAction(c, "batch:edit"));
  const int64_t id = pathID(c);
  TM_RETURN_IF_ERROR(CheckBatchScope(c, id));
  TM_ASSIGN_OR_RETURN(domain::SampleInput in, ReadSampleInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Batch b, domain::AddGrowthSample(tx, id, std::move(in), Now()));
  // Returns the new estimate with the answer: 10000 fish at 90 % survival and 250 g give 2250 kg.
  return CommitAndLog(c, tx,
                      {kModule, "新增", "批次：" + b.batch_no,
                       Format("生长抽样均重 %.1f g，估算存塘 %.2f kg", b.avg_weight, b.est_weight)},
                      Json{{"ok", true}, {"est_weight", b.est_weight}});
}

Result<Json> FinishBatch(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  TM_RETURN_IF_ERROR(CheckAction(c, "batch:edit"));
  const int64_t id = pathID(c);
  TM_RETURN_IF_ERROR(CheckBatchScope(c, id));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Batch b, domain::FinishBatch(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "修改", "批次：" + b.batch_no, "批次结算，状态改为已出完"});
}

Result<Json> DeleteBatch(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "batch"));
  TM_RETURN_IF_ERROR(CheckAction(c, "batch:delete"));
  const int64_t id = pathID(c);
  TM_RETURN_IF_ERROR(CheckBatchScope(c, id));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // The returned batch supplies the number for the log row, which is written after the deletion.
  TM_ASSIGN_OR_RETURN(domain::Batch b, domain::DeleteBatch(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "删除", "批次：" + b.batch_no, "删除养殖批次"});
}

}  // namespace

// "/batches/options" stands where other routes have an id, but no GET here takes "/batches/:id"
// alone, so the two cannot compete for a request.
void RegisterBatchRoutes(Router& r) {
  r.Get("/batches", ListBatches);
  r.Get("/batches/options", BatchOptions);
  r.Post("/batches", CreateBatch);
  r.Put("/batches/:id", UpdateBatch);
  r.Delete("/batches/:id", DeleteBatch);
  r.Get("/batches/:id/samples", ListSamples);
  r.Post("/batches/:id/samples", CreateSample);
  r.Post("/batches/:id/finish", FinishBatch);
}

}  // namespace tidemarsh::api
