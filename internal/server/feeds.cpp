// The feeding log: stock deduction, feed cost and the feed coefficient.
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/feed.h"
#include "internal/domain/stock.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/records.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

struct feedReq {
  std::string log_date;
  int64_t pond_id = 0;
  int64_t batch_id = 0;
  std::string feed_name;
  double qty = 0;
  int64_t times = 0;
  std::string method;
  std::string operator_name;
  std::string remark;
};

std::optional<feedReq> readFeedReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  feedReq r;
  r.log_date = b->Text("log_date");
  r.pond_id = b->Int("pond_id");
  r.batch_id = b->Int("batch_id");
  r.feed_name = b->Text("feed_name");
  r.qty = domain::RoundQty(b->Float("qty"));
  r.times = b->Int("times");
  r.method = b->Text("method");
  r.operator_name = b->Text("operator");
  r.remark = b->Text("remark");
  if (!b->ok()) return std::nullopt;
  return r;
}

// Reads and checks the body of a create or edit; answers and returns nullopt on failure.
std::optional<feedReq> readValidFeed(Ctx& c) {
  auto r = readFeedReq(c);
  if (!r) {
    failInput(c, "投喂信息填写不完整");
    return std::nullopt;
  }
  std::string msg;
  if (r->log_date.empty() || r->pond_id <= 0)
    msg = "投喂日期与塘口不能为空";
  else if (Trim(r->feed_name).empty())
    msg = "请填写饵料名称";
  else if (r->qty <= 0)
    msg = "投喂量必须大于 0";
  else if (OutOfRange(r->qty) || r->times > 1000)
    msg = kOutOfRange;
  if (!msg.empty()) {
    failInput(c, msg);
    return std::nullopt;
  }
  if (!checkDate(c, r->log_date, "投喂日期")) return std::nullopt;
  if (r->times <= 0) r->times = 1;
  if (r->batch_id < 0) r->batch_id = 0;
  return r;
}

db::Param BatchParam(int64_t batch_id) {
  return batch_id > 0 ? db::Param(batch_id) : db::Param(nullptr);
}

// Checks the body's pond and batch inside the transaction: the pond must be
// live, and a named batch must be a live batch of that pond. Answers and
// returns false on failure; sets `batch_no` ("" without a batch).
bool checkPondAndBatch(Ctx& c, db::Querier& q, const feedReq& r, std::string* batch_no) {
  auto pond = LivePondName(q, r.pond_id);
  if (!pond.ok()) {
    failErr(c, pond.status());
    return false;
  }
  if (!*pond) {
    failInput(c, "所选塘口不存在");
    return false;
  }
  batch_no->clear();
  if (r.batch_id <= 0) return true;
  auto rows =
      q.Query("SELECT batch_no, pond_id FROM batch WHERE id = ? AND is_deleted = 0", {r.batch_id});
  if (!rows.ok()) {
    failErr(c, rows.status());
    return false;
  }
  if (rows->empty() || toInt((*rows)[0]["pond_id"]) != r.pond_id) {
    failInput(c, "所选批次不存在或不属于该塘口");
    return false;
  }
  *batch_no = toText((*rows)[0]["batch_no"]);
  return true;
}

// What a feeding took, as recorded in feed_link.
struct Link {
  bool exists = false;
  std::optional<int64_t> flow_id;
  std::optional<int64_t> cost_id;
  bool tracks_cost = true;
};

Result<Link> ReadLink(db::Querier& q, int64_t feed_id) {
  Link l;
  auto st = q.Each("SELECT flow_id, cost_id, tracks_cost FROM feed_link WHERE feed_id = ?",
                   {feed_id}, [&](const db::Stmt& s) {
                     l.exists = true;
                     if (!s.IsNull(0)) l.flow_id = s.Int(0);
                     if (!s.IsNull(1)) l.cost_id = s.Int(1);
                     l.tracks_cost = s.Int(2) != 0;
                     return false;
                   });
  if (!st.ok()) return st;
  return l;
}

Status WriteLink(db::Querier& q, int64_t feed_id, const Link& l) {
  auto opt = [](const std::optional<int64_t>& v) { return v ? db::Param(*v) : db::Param(nullptr); };
  auto r = q.Exec(
      "INSERT INTO feed_link(feed_id, flow_id, cost_id, tracks_cost) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(feed_id) DO UPDATE SET flow_id = excluded.flow_id, "
      "cost_id = excluded.cost_id, tracks_cost = excluded.tracks_cost",
      {feed_id, opt(l.flow_id), opt(l.cost_id), int64_t{l.tracks_cost ? 1 : 0}});
  return r.status();
}

// Puts back exactly what the feeding's own movement took, at the item's
// current average price. A feeding that took nothing, or whose item has been
// deleted since, returns nothing.
Status ReverseFeeding(db::Querier& q, const Link& link, int64_t pond_id,
                      const std::string& flow_date, const char* remark,
                      const std::string& operator_name) {
  if (!link.flow_id) return Status::OK();
  auto rows = q.Query(
      "SELECT f.item_id, f.qty, i.avg_price FROM stock_flow f JOIN stock_item i ON i.id = "
      "f.item_id WHERE f.id = ? AND i.is_deleted = 0",
      {*link.flow_id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return Status::OK();
  const Json& r = (*rows)[0];
  domain::StockMove m;
  m.item_id = toInt(r["item_id"]);
  m.type = "投喂冲销";
  m.pond_id = pond_id;
  m.qty = toFloat(r["qty"]);
  m.unit_price = toFloat(r["avg_price"]);
  m.operator_name = operator_name;
  m.flow_date = flow_date;
  m.remark = remark;
  m.in = true;
  auto moved = domain::deductStock(q, m);
  return moved.status();
}

// The outcome of taking a feeding's feed out of stock.
struct Deduction {
  double unit_price = 0;
  double amount = 0;
  std::optional<int64_t> flow_id;
};

// Takes the feed out of stock by name. Answers STOCK_NOT_ENOUGH with
// `short_fmt` (filled with the quantity on hand) or the storage error and
// returns nullopt on failure; no stock item of that name deducts nothing.
std::optional<Deduction> TakeFeed(Ctx& c, db::Querier& q, const feedReq& r,
                                  const std::string& batch_no, const std::string& operator_name,
                                  const char* remark, const char* short_fmt) {
  Deduction d;
  auto item = domain::findStockItem(q, r.feed_name);
  if (!item.ok()) {
    failErr(c, item.status());
    return std::nullopt;
  }
  if (!*item) return d;
  const domain::StockItem& it = **item;
  if (!domain::StockCovers(it.stock_qty, r.qty)) {
    fail(c, 400, "STOCK_NOT_ENOUGH", Format(short_fmt, it.stock_qty));
    return std::nullopt;
  }
  domain::StockMove m;
  m.item_id = it.id;
  m.type = "投喂领用";
  m.pond_id = r.pond_id;
  m.batch_no = batch_no;
  m.qty = r.qty;
  m.unit_price = it.avg_price;
  m.operator_name = operator_name;
  m.flow_date = r.log_date;
  m.remark = remark;
  auto flow = domain::deductStock(q, m);
  if (!flow.ok()) {
    failErr(c, flow.status());
    return std::nullopt;
  }
  d.unit_price = it.avg_price;
  d.amount = Round2(r.qty * it.avg_price);
  d.flow_id = *flow;
  return d;
}

struct Coef {
  double value = 0;
  std::string status = "正常";
};

// The batch's coefficient with the feeding just written included.
Result<Coef> BatchCoef(db::Querier& q, int64_t batch_id) {
  Coef k;
  if (batch_id <= 0) return k;
  auto v = domain::calcFeedCoef(q, batch_id);
  if (!v.ok()) return v.status();
  k.value = *v;
  k.status = domain::FeedStatus(*v, domain::feedCoefAlert(q));
  return k;
}

// Makes the feeding's "饲料" cost row match it: present with the feeding's
// batch, amount and month when both the batch and the amount are set, absent
// otherwise. Updates `link.cost_id`.
Status SyncCost(db::Querier& q, const feedReq& r, double amount, Link& link) {
  const bool wanted = r.batch_id > 0 && amount > 0;
  const std::string period = r.log_date.substr(0, 7);
  if (wanted && link.cost_id) {
    auto up = q.Exec("UPDATE cost_alloc SET batch_id = ?, amount = ?, period = ? WHERE id = ?",
                     {r.batch_id, amount, period, *link.cost_id});
    return up.status();
  }
  if (wanted) {
    auto ins = q.Exec(
        "INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark, created_at) "
        "VALUES (?, '饲料', ?, ?, '投喂领用', '投喂自动归集', ?)",
        {r.batch_id, amount, period, Now()});
    if (!ins.ok()) return ins.status();
    link.cost_id = q.LastInsertId();
    return Status::OK();
  }
  if (link.cost_id) {
    auto del = q.Exec("DELETE FROM cost_alloc WHERE id = ?", {*link.cost_id});
    if (!del.ok()) return del.status();
    link.cost_id.reset();
  }
  return Status::OK();
}

void listFeeds(Ctx& c) {
  if (!requireMenu(c, "feed")) return;
  if (!checkDateFilters(c, {"date", "date_from", "date_to"})) return;
  const Page page = pageParams(c);
  Scope scope = pondScope(c.user.get(), "f.pond_id");
  std::string where = " WHERE f.is_deleted = 0" + scope.sql;
  db::Params params = scope.params;
  if (auto v = c.Query("date"); !v.empty()) {
    where += " AND f.log_date = ?";
    params.push_back(v);
  }
  if (auto v = c.Query("date_from"); !v.empty()) {
    where += " AND f.log_date >= ?";
    params.push_back(v);
  }
  if (auto v = c.Query("date_to"); !v.empty()) {
    where += " AND f.log_date <= ?";
    params.push_back(v);
  }
  if (auto v = c.Query("pond_id"); !v.empty()) {
    auto id = parseID(v);
    if (!id.ok()) return failInput(c, "塘口筛选条件不正确");
    where += " AND f.pond_id = ?";
    params.push_back(*id);
  }
  bool by_pond_name = false;
  if (auto v = Trim(c.Query("keyword")); !v.empty()) {
    where += " AND (f.feed_name LIKE ? OR f.operator LIKE ? OR p.name LIKE ?)";
    const std::string like = "%" + v + "%";
    params.insert(params.end(), {like, like, like});
    by_pond_name = true;
  }
  const std::string from = " FROM feed_log f LEFT JOIN pond p ON p.id = f.pond_id";
  auto conn = c.store().Acquire();
  auto total = conn.QueryInt(
      "SELECT COUNT(*)" + (by_pond_name ? from : std::string(" FROM feed_log f")) + where, params);
  if (!total.ok()) return failErr(c, total.status());
  db::Params list_params = params;
  list_params.push_back(page.size);
  list_params.push_back(page.offset());
  auto rows = conn.Query(
      "SELECT f.id, f.log_date, f.pond_id, f.batch_id, f.feed_name, f.qty, f.times, f.method, "
      "f.operator, f.unit_price, f.amount, f.feed_coef, f.status, f.remark, f.created_at, "
      "f.updated_at, f.is_deleted, p.name AS pond_name, p.pond_no AS pond_no, "
      "b.batch_no AS batch_no" +
          from + " LEFT JOIN batch b ON b.id = f.batch_id" + where +
          " ORDER BY f.log_date DESC, f.id DESC LIMIT ? OFFSET ?",
      list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = *total;
  reply(c, std::move(data));
}

void createFeed(Ctx& c) {
  if (!requireMenu(c, "feed") || !requireAction(c, "feed:add")) return;
  auto r = readValidFeed(c);
  if (!r) return;
  if (scopeDenied(c, r->pond_id)) return;
  if (Trim(r->operator_name).empty()) r->operator_name = c.OperatorName();

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  std::string batch_no;
  if (!checkPondAndBatch(c, *tx, *r, &batch_no)) return;
  auto d = TakeFeed(c, *tx, *r, batch_no, r->operator_name, "投喂记录自动扣减",
                    "饵料库存不足，当前库存 %.2f，请先补货入库");
  if (!d) return;
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, method, operator, "
      "unit_price, amount, feed_coef, status, remark, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '正常', ?, ?, ?)",
      {r->log_date, r->pond_id, BatchParam(r->batch_id), r->feed_name, r->qty, r->times, r->method,
       r->operator_name, d->unit_price, d->amount, r->remark, now, now});
  if (!ins.ok()) return failErr(c, ins.status());
  const int64_t id = tx->LastInsertId();
  auto coef = BatchCoef(*tx, r->batch_id);
  if (!coef.ok()) return failErr(c, coef.status());
  if (r->batch_id > 0) {
    auto up = tx->Exec("UPDATE feed_log SET feed_coef = ?, status = ? WHERE id = ?",
                       {coef->value, coef->status, id});
    if (!up.ok()) return failErr(c, up.status());
  }
  Link link;
  link.flow_id = d->flow_id;
  if (auto st = SyncCost(*tx, *r, d->amount, link); !st.ok()) return failErr(c, st);
  if (auto st = WriteLink(*tx, id, link); !st.ok()) return failErr(c, st);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(
      c, "投喂管理", "新增", r->feed_name,
      Format("%s %.2f kg，%lld 次", r->log_date.c_str(), r->qty, static_cast<long long>(r->times)));
  Json data = Json::object();
  data["id"] = id;
  data["feed_coef"] = coef->value;
  data["status"] = coef->status;
  reply(c, std::move(data));
}

constexpr const char* kNoFeed = "投喂记录不存在";

// The pond of the live feeding `id`; nullopt when there is none.
Result<std::optional<int64_t>> LiveFeedPond(db::Querier& q, int64_t id) {
  std::optional<int64_t> pond;
  auto st = q.Each("SELECT pond_id FROM feed_log WHERE id = ? AND is_deleted = 0", {id},
                   [&](const db::Stmt& s) {
                     pond = s.Int(0);
                     return false;
                   });
  if (!st.ok()) return st;
  return pond;
}

void updateFeed(Ctx& c) {
  if (!requireMenu(c, "feed") || !requireAction(c, "feed:edit")) return;
  const int64_t id = pathID(c);
  auto r = readValidFeed(c);
  if (!r) return;
  if (scopeDenied(c, r->pond_id)) return;

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto stored_pond = LiveFeedPond(*tx, id);
  if (!stored_pond.ok()) return failErr(c, stored_pond.status());
  if (!*stored_pond) return failInput(c, kNoFeed);
  // A worker may neither move another pond's record nor move a record into it.
  if (scopeDenied(c, **stored_pond)) return;
  std::string batch_no;
  if (!checkPondAndBatch(c, *tx, *r, &batch_no)) return;
  auto link = ReadLink(*tx, id);
  if (!link.ok()) return failErr(c, link.status());
  if (!link->exists) link->tracks_cost = false;  // older record: its cost row is unknown
  const std::string user = c.OperatorName();
  if (auto st = ReverseFeeding(*tx, *link, r->pond_id, r->log_date, "修改投喂记录冲销", user);
      !st.ok())
    return failErr(c, st);
  auto d =
      TakeFeed(c, *tx, *r, batch_no, user, "修改投喂记录重新扣减", "饵料库存不足，当前库存 %.2f");
  if (!d) return;
  auto up = tx->Exec(
      "UPDATE feed_log SET log_date = ?, pond_id = ?, batch_id = ?, feed_name = ?, qty = ?, "
      "times = ?, method = ?, operator = ?, unit_price = ?, amount = ?, remark = ?, "
      "updated_at = ? WHERE id = ?",
      {r->log_date, r->pond_id, BatchParam(r->batch_id), r->feed_name, r->qty, r->times, r->method,
       r->operator_name, d->unit_price, d->amount, r->remark, Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  // A record without a batch has no coefficient; one from a batch it left must not stay.
  auto coef = BatchCoef(*tx, r->batch_id);
  if (!coef.ok()) return failErr(c, coef.status());
  auto cu = tx->Exec("UPDATE feed_log SET feed_coef = ?, status = ? WHERE id = ?",
                     {coef->value, coef->status, id});
  if (!cu.ok()) return failErr(c, cu.status());
  link->flow_id = d->flow_id;
  if (link->tracks_cost) {
    if (auto st = SyncCost(*tx, *r, d->amount, *link); !st.ok()) return failErr(c, st);
  }
  if (auto st = WriteLink(*tx, id, *link); !st.ok()) return failErr(c, st);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "投喂管理", "修改", "投喂记录 ID：" + c.Param("id"),
         Format("%s %.2f kg", r->feed_name.c_str(), r->qty));
  replyOK(c);
}

void deleteFeed(Ctx& c) {
  if (!requireMenu(c, "feed") || !requireAction(c, "feed:delete")) return;
  const int64_t id = pathID(c);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto rows = tx->Query(
      "SELECT feed_name, qty, pond_id FROM feed_log WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return failErr(c, rows.status());
  if (rows->empty()) return failInput(c, kNoFeed);
  const std::string feed_name = toText((*rows)[0]["feed_name"]);
  const double qty = toFloat((*rows)[0]["qty"]);
  const int64_t pond_id = toInt((*rows)[0]["pond_id"]);
  if (scopeDenied(c, pond_id)) return;
  auto link = ReadLink(*tx, id);
  if (!link.ok()) return failErr(c, link.status());
  if (auto st = ReverseFeeding(*tx, *link, pond_id, Today(), "删除投喂记录冲销", c.OperatorName());
      !st.ok())
    return failErr(c, st);
  auto up =
      tx->Exec("UPDATE feed_log SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (link->exists && link->tracks_cost && link->cost_id) {
    auto del = tx->Exec("DELETE FROM cost_alloc WHERE id = ?", {*link->cost_id});
    if (!del.ok()) return failErr(c, del.status());
  }
  if (link->exists) {
    auto del = tx->Exec("DELETE FROM feed_link WHERE feed_id = ?", {id});
    if (!del.ok()) return failErr(c, del.status());
  }
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "投喂管理", "删除", feed_name, Format("删除投喂记录 %.2f kg", qty));
  replyOK(c);
}

}  // namespace

void RegisterFeedRoutes(Router& r) {
  r.Get("/feeds", listFeeds);
  r.Post("/feeds", createFeed);
  r.Put("/feeds/:id", updateFeed);
  r.Delete("/feeds/:id", deleteFeed);
}

}  // namespace tidemarsh::server
