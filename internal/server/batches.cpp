// Batches, their growth samples and their closing.
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/batch.h"
#include "internal/domain/numbering.h"
#include "internal/domain/pond.h"
#include "internal/domain/retention.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/records.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

struct batchReq {
  int64_t pond_id = 0;
  std::string species;
  std::string stock_date;
  double qty = 0;
  std::string size;
  double unit_price = 0;
  std::string supplier;
  std::string expect_date;
  std::string remark;
};

// Reads the create body, or with `update` the edit body (no pond, no date).
std::optional<batchReq> readBatchReq(Ctx& c, bool update) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  batchReq r;
  if (!update) {
    r.pond_id = b->Int("pond_id");
    r.stock_date = b->Text("stock_date");
  }
  r.species = b->Text("species");
  r.qty = b->Float("qty");
  r.size = b->Text("size");
  r.unit_price = b->Float("unit_price");
  r.supplier = b->Text("supplier");
  r.expect_date = b->Text("expect_date");
  r.remark = b->Text("remark");
  if (!b->ok()) return std::nullopt;
  return r;
}

// The value rules shared by create and edit; answers and returns false on the first failure.
bool checkValues(Ctx& c, const batchReq& r) {
  if (r.unit_price < 0) {
    failInput(c, "苗种单价不能为负数");
    return false;
  }
  if (OutOfRange(r.qty) || OutOfRange(r.unit_price)) {
    failInput(c, kOutOfRange);
    return false;
  }
  return checkDate(c, r.expect_date, "预计出鱼日期");
}

constexpr const char* kNoBatch = "批次不存在";
constexpr const char* kFarming = "养殖中";

void listBatches(Ctx& c) {
  if (!requireMenu(c, "batch")) return;
  const Page page = pageParams(c);
  Scope scope = pondScope(c.user.get(), "b.pond_id");
  std::string where = " WHERE b.is_deleted = 0" + scope.sql;
  db::Params params = scope.params;
  if (auto v = c.Query("pond_id"); !v.empty()) {
    auto id = parseID(v);
    if (!id.ok()) return failInput(c, "塘口筛选条件不正确");
    where += " AND b.pond_id = ?";
    params.push_back(*id);
  }
  if (auto v = c.Query("species"); !v.empty()) {
    where += " AND b.species = ?";
    params.push_back(v);
  }
  if (auto v = c.Query("status"); !v.empty()) {
    where += " AND b.status = ?";
    params.push_back(v);
  }
  if (auto v = Trim(c.Query("keyword")); !v.empty()) {
    where += " AND (b.batch_no LIKE ? OR b.species LIKE ?)";
    params.push_back("%" + v + "%");
    params.push_back("%" + v + "%");
  }
  auto total = c.store().QueryInt("SELECT COUNT(*) FROM batch b" + where, params);
  if (!total.ok()) return failErr(c, total.status());
  db::Params list_params = params;
  list_params.push_back(page.size);
  list_params.push_back(page.offset());
  auto rows = c.store().Query(
      "SELECT b.id, b.batch_no, b.pond_id, b.species, b.stock_date, b.qty, b.size, b.unit_price, "
      "b.seed_cost, b.supplier, b.expect_date, b.survival_rate, b.avg_weight, b.est_weight, "
      "b.status, b.remark, b.created_at, b.updated_at, b.is_deleted, p.name AS pond_name, "
      "p.pond_no AS pond_no, "
      "(SELECT COALESCE(SUM(f.qty), 0) FROM feed_log f WHERE f.batch_id = b.id AND "
      "f.is_deleted = 0) AS feed_total, "
      "(SELECT COALESCE(SUM(h.net), 0) FROM harvest h WHERE h.batch_id = b.id AND "
      "h.is_deleted = 0) AS harvest_total "
      "FROM batch b LEFT JOIN pond p ON p.id = b.pond_id" +
          where + " ORDER BY b.id DESC LIMIT ? OFFSET ?",
      list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = *total;
  reply(c, std::move(data));
}

void batchOptions(Ctx& c) {
  if (!requireAnyMenu(c, {"batch", "feed", "water", "disease", "harvest"})) return;
  Scope scope = pondScope(c.user.get(), "b.pond_id");
  std::string where = " WHERE b.is_deleted = 0 AND b.status = '养殖中'" + scope.sql;
  db::Params params = scope.params;
  if (auto v = c.Query("pond_id"); !v.empty()) {
    auto id = parseID(v);
    if (!id.ok()) return failInput(c, "塘口筛选条件不正确");
    where += " AND b.pond_id = ?";
    params.push_back(*id);
  }
  auto rows = c.store().Query(
      "SELECT b.id, b.batch_no, b.species, b.pond_id, p.name AS pond_name, b.est_weight "
      "FROM batch b LEFT JOIN pond p ON p.id = b.pond_id" +
          where + " ORDER BY b.id DESC",
      params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

void createBatch(Ctx& c) {
  if (!requireMenu(c, "batch") || !requireAction(c, "batch:add")) return;
  auto r = readBatchReq(c, false);
  if (!r) return failInput(c, "批次信息填写不完整");
  if (r->pond_id <= 0 || Trim(r->species).empty()) return failInput(c, "请选择塘口并填写养殖品种");
  if (r->stock_date.empty()) return failInput(c, "请选择放苗日期");
  if (!checkDate(c, r->stock_date, "放苗日期")) return;
  if (r->qty <= 0) return failInput(c, "放苗数量必须大于 0");
  if (!checkValues(c, *r)) return;
  if (scopeDenied(c, r->pond_id)) return;

  const double seed_cost = Round2(r->unit_price * r->qty);
  const double size_g = domain::parseSizeGram(r->size);
  const double est = Round2(size_g * r->qty / 1000);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto pond = LivePondName(*tx, r->pond_id);
  if (!pond.ok()) return failErr(c, pond.status());
  if (!*pond) return failInput(c, "所选塘口不存在");
  auto no = domain::nextBatchNo(*tx, r->stock_date);
  if (!no.ok()) return failErr(c, no.status());
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, size, unit_price, "
      "seed_cost, supplier, expect_date, survival_rate, avg_weight, est_weight, status, remark, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 100, ?, ?, '养殖中', ?, ?, ?)",
      {*no, r->pond_id, r->species, r->stock_date, r->qty, r->size, r->unit_price, seed_cost,
       r->supplier, r->expect_date, size_g, est, r->remark, now, now});
  if (!ins.ok()) return failErr(c, ins.status());
  const int64_t id = tx->LastInsertId();
  if (seed_cost > 0) {
    auto cost = tx->Exec(
        "INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark, created_at) "
        "VALUES (?, '苗种', ?, ?, '放苗登记', '按放苗金额一次性计入', ?)",
        {id, seed_cost, r->stock_date.substr(0, 7), now});
    if (!cost.ok()) return failErr(c, cost.status());
  }
  if (auto st = domain::MarkPondFarming(*tx, r->pond_id, now); !st.ok()) return failErr(c, st);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "养殖批次", "新增", "批次：" + *no,
         Format("塘口 %s，%s %.0f 尾", (*pond)->c_str(), r->species.c_str(), r->qty));
  Json data = Json::object();
  data["id"] = id;
  data["batch_no"] = *no;
  reply(c, std::move(data));
}

// Applies `scopeDenied` to the pond of the path's batch; true when refused.
bool batchScopeDenied(Ctx& c, int64_t id) {
  Result<int64_t> pond = 0;
  {
    auto conn = c.store().Acquire();
    pond = BatchPond(conn, id);
  }
  if (!pond.ok()) {
    failErr(c, pond.status());
    return true;
  }
  return scopeDenied(c, *pond);
}

// The stocking's "苗种" ledger row follows the batch's seed cost, so the
// dashboard's cost structure never shows a price the batch no longer has: it
// is updated, written when the cost becomes positive, removed when it is 0.
Status SyncSeedCost(db::Querier& q, int64_t batch_id, double seed_cost, const std::string& now) {
  if (seed_cost <= 0) {
    auto del = q.Exec(
        "DELETE FROM cost_alloc WHERE batch_id = ? AND item = '苗种' AND source = '放苗登记'",
        {batch_id});
    return del.status();
  }
  auto up = q.Exec(
      "UPDATE cost_alloc SET amount = ? WHERE batch_id = ? AND item = '苗种' AND source = "
      "'放苗登记'",
      {seed_cost, batch_id});
  if (!up.ok()) return up.status();
  if (*up > 0) return Status::OK();
  auto ins = q.Exec(
      "INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark, created_at) "
      "SELECT id, '苗种', ?, substr(stock_date, 1, 7), '放苗登记', '按放苗金额一次性计入', ? "
      "FROM batch WHERE id = ?",
      {seed_cost, now, batch_id});
  return ins.status();
}

void updateBatch(Ctx& c) {
  if (!requireMenu(c, "batch") || !requireAction(c, "batch:edit")) return;
  const int64_t id = pathID(c);
  if (batchScopeDenied(c, id)) return;
  auto r = readBatchReq(c, true);
  if (!r || Trim(r->species).empty() || r->qty <= 0) return failInput(c, "品种与放苗数量不能为空");
  if (!checkValues(c, *r)) return;
  const double seed_cost = Round2(r->qty * r->unit_price);
  const std::string now = Now();
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto up = tx->Exec(
      "UPDATE batch SET species = ?, qty = ?, size = ?, unit_price = ?, seed_cost = ?, "
      "supplier = ?, expect_date = ?, remark = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {r->species, r->qty, r->size, r->unit_price, seed_cost, r->supplier, r->expect_date,
       r->remark, now, id});
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, kNoBatch);
  if (auto st = SyncSeedCost(*tx, id, seed_cost, now); !st.ok()) return failErr(c, st);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "养殖批次", "修改", "批次 ID：" + c.Param("id"), "更新批次信息");
  replyOK(c);
}

void listSamples(Ctx& c) {
  if (!requireMenu(c, "batch")) return;
  const int64_t id = pathID(c);
  if (batchScopeDenied(c, id)) return;
  auto rows = c.store().Query(
      "SELECT id, batch_id, sample_date, sample_qty, avg_weight, est_weight, remark, created_at "
      "FROM growth_sample WHERE batch_id = ? ORDER BY sample_date DESC, id DESC",
      {id});
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

struct sampleReq {
  int64_t batch_id = 0;
  std::string sample_date;
  int64_t sample_qty = 0;
  double avg_weight = 0;
  double survival_rate = 0;
  std::string remark;
};

void createSample(Ctx& c) {
  if (!requireMenu(c, "batch") || !requireAction(c, "batch:edit")) return;
  const int64_t id = pathID(c);
  if (batchScopeDenied(c, id)) return;
  auto b = readBody(c);
  sampleReq r;
  if (b) {
    r.batch_id = b->Int("batch_id");
    r.sample_date = b->Text("sample_date");
    r.sample_qty = b->Int("sample_qty");
    r.avg_weight = b->Float("avg_weight");
    r.survival_rate = b->Float("survival_rate");
    r.remark = b->Text("remark");
  }
  if (!b || !b->ok() || r.sample_date.empty() || r.avg_weight <= 0)
    return failInput(c, "抽样日期与平均体重不能为空");
  if (!checkDate(c, r.sample_date, "抽样日期")) return;
  if (r.sample_qty < 0 || OutOfRange(r.avg_weight) || OutOfRange(static_cast<double>(r.sample_qty)))
    return failInput(c, kOutOfRange);
  if (r.survival_rate < 0 || r.survival_rate > 100) return failInput(c, "成活率需在 0—100 之间");
  // The page also sends the batch in the body; it must be the batch of the path.
  if (r.batch_id != 0 && r.batch_id != id) return failInput(c, "抽样批次与所选批次不一致");

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto batch = tx->Query(
      "SELECT batch_no, qty, survival_rate FROM batch WHERE id = ? AND is_deleted = 0", {id});
  if (!batch.ok()) return failErr(c, batch.status());
  if (batch->empty()) return failInput(c, kNoBatch);
  const Json& row = (*batch)[0];
  const std::string batch_no = toText(row["batch_no"]);
  double s = r.survival_rate;
  if (s <= 0) s = toFloat(row["survival_rate"]);
  if (s <= 0) s = 100;
  const double est = domain::EstimateWeight(toFloat(row["qty"]), s, r.avg_weight);
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO growth_sample(batch_id, sample_date, sample_qty, avg_weight, est_weight, "
      "remark, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {id, r.sample_date, r.sample_qty, r.avg_weight, est, r.remark, now});
  if (!ins.ok()) return failErr(c, ins.status());
  auto up = tx->Exec(
      "UPDATE batch SET avg_weight = ?, survival_rate = ?, est_weight = ?, updated_at = ? "
      "WHERE id = ?",
      {r.avg_weight, s, est, now, id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "养殖批次", "新增", "批次：" + batch_no,
         Format("生长抽样均重 %.1f g，估算存塘 %.2f kg", r.avg_weight, est));
  Json data = Json::object();
  data["ok"] = true;
  data["est_weight"] = est;
  reply(c, std::move(data));
}

struct BatchRow {
  std::string batch_no;
  int64_t pond_id = 0;
  std::string status;
};

// The live batch `id`, or nullopt.
Result<std::optional<BatchRow>> LiveBatch(db::Querier& q, int64_t id) {
  auto rows =
      q.Query("SELECT batch_no, pond_id, status FROM batch WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return std::optional<BatchRow>();
  const Json& r = (*rows)[0];
  return std::optional<BatchRow>(
      BatchRow{toText(r["batch_no"]), toInt(r["pond_id"]), toText(r["status"])});
}

void finishBatch(Ctx& c) {
  if (!requireMenu(c, "batch") || !requireAction(c, "batch:edit")) return;
  const int64_t id = pathID(c);
  if (batchScopeDenied(c, id)) return;
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto batch = LiveBatch(*tx, id);
  if (!batch.ok()) return failErr(c, batch.status());
  if (!*batch) return failInput(c, kNoBatch);
  if ((*batch)->status != kFarming) return fail(c, 400, "BUSINESS_ERROR", "仅养殖中的批次可以结算");
  auto up =
      tx->Exec("UPDATE batch SET status = '已出完', updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = domain::ReleasePond(*tx, (*batch)->pond_id, domain::kPondAwaitingCleaning, Now());
      !st.ok())
    return failErr(c, st);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "养殖批次", "修改", "批次：" + (*batch)->batch_no, "批次结算，状态改为已出完");
  replyOK(c);
}

void deleteBatch(Ctx& c) {
  if (!requireMenu(c, "batch") || !requireAction(c, "batch:delete")) return;
  const int64_t id = pathID(c);
  if (batchScopeDenied(c, id)) return;
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto batch = LiveBatch(*tx, id);
  if (!batch.ok()) return failErr(c, batch.status());
  if (!*batch) return failInput(c, kNoBatch);
  if (auto st = domain::CheckRetention(*tx, domain::Retained::kBatch, id, Today()); !st.ok())
    return failErr(c, st);
  auto up = tx->Exec("UPDATE batch SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = domain::ReleasePond(*tx, (*batch)->pond_id, domain::kPondEmpty, Now()); !st.ok())
    return failErr(c, st);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "养殖批次", "删除", "批次：" + (*batch)->batch_no, "删除养殖批次");
  replyOK(c);
}

}  // namespace

void RegisterBatchRoutes(Router& r) {
  r.Get("/batches", listBatches);
  r.Get("/batches/options", batchOptions);
  r.Post("/batches", createBatch);
  r.Put("/batches/:id", updateBatch);
  r.Delete("/batches/:id", deleteBatch);
  r.Get("/batches/:id/samples", listSamples);
  r.Post("/batches/:id/samples", createSample);
  r.Post("/batches/:id/finish", finishBatch);
}

}  // namespace tidemarsh::server
