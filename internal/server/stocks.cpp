// Stock items, receipts, issues and the movement ledger.
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/numbering.h"
#include "internal/domain/stock.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/records.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

struct stockReq {
  std::string code;
  std::string name;
  std::string category;
  std::string spec;
  std::string unit;
  double safety_stock = 0;
  std::string location;
  std::string supplier;
  std::string expire_date;
  std::string remark;
};

std::optional<stockReq> readStockReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  stockReq r;
  r.code = b->Text("code");
  r.name = b->Text("name");
  r.category = b->Text("category");
  r.spec = b->Text("spec");
  r.unit = b->Text("unit");
  r.safety_stock = b->Float("safety_stock");
  r.location = b->Text("location");
  r.supplier = b->Text("supplier");
  r.expire_date = b->Text("expire_date");
  r.remark = b->Text("remark");
  if (!b->ok()) return std::nullopt;
  return r;
}

// Create and edit share these rules; answers and returns false on the first failure.
bool validate(Ctx& c, stockReq& r) {
  r.name = Trim(r.name);
  if (r.name.empty() || r.category.empty() || r.unit.empty()) {
    failInput(c, "存货名称、分类、单位不能为空");
    return false;
  }
  if (domain::StockCodePrefix(r.category).empty()) {
    failInput(c, "存货分类不正确");
    return false;
  }
  if (r.safety_stock < 0) {
    failInput(c, "安全库存不能为负数");
    return false;
  }
  if (OutOfRange(r.safety_stock)) {
    failInput(c, kOutOfRange);
    return false;
  }
  return checkDate(c, r.expire_date, "有效期");
}

constexpr const char* kNoItem = "存货不存在";

void listStocks(Ctx& c) {
  if (!requireMenu(c, "stock")) return;
  const Page page = pageParams(c);
  std::string where = " WHERE is_deleted = 0";
  db::Params params;
  if (auto v = c.Query("category"); !v.empty()) {
    where += " AND category = ?";
    params.push_back(v);
  }
  if (c.Query("warning") == "1") where += " AND stock_qty <= safety_stock";
  if (auto v = Trim(c.Query("keyword")); !v.empty()) {
    where += " AND (name LIKE ? OR code LIKE ? OR spec LIKE ?)";
    const std::string like = "%" + v + "%";
    params.insert(params.end(), {like, like, like});
  }
  auto conn = c.store().Acquire();
  auto total = conn.QueryInt("SELECT COUNT(*) FROM stock_item" + where, params);
  if (!total.ok()) return failErr(c, total.status());
  db::Params list_params = params;
  list_params.push_back(page.size);
  list_params.push_back(page.offset());
  auto rows = conn.Query(
      "SELECT id, code, name, category, spec, unit, safety_stock, stock_qty, avg_price, location, "
      "supplier, expire_date, status, remark, created_at, updated_at, is_deleted FROM stock_item" +
          where + " ORDER BY category, id DESC LIMIT ? OFFSET ?",
      list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  // The expiry cut-off is the local date, like every other date of the program.
  auto summary = conn.QueryOne(
      "SELECT COUNT(*) AS sku, COALESCE(SUM(stock_qty * avg_price), 0) AS value, "
      "COALESCE(SUM(stock_qty <= safety_stock), 0) AS low, "
      "COALESCE(SUM(expire_date IS NOT NULL AND expire_date <> '' AND expire_date <= ?), 0) "
      "AS expiring FROM stock_item WHERE is_deleted = 0",
      {*AddDays(Today(), 30)});
  if (!summary.ok()) return failErr(c, summary.status());
  Json sum = Json::object();
  sum["sku"] = toInt((*summary)["sku"]);
  sum["value"] = Round2(toFloat((*summary)["value"]));
  sum["low"] = toInt((*summary)["low"]);
  sum["expiring"] = toInt((*summary)["expiring"]);
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = *total;
  data["summary"] = std::move(sum);
  reply(c, std::move(data));
}

void createStock(Ctx& c) {
  if (!requireMenu(c, "stock") || !requireAction(c, "stock:add")) return;
  auto r = readStockReq(c);
  if (!r) return failInput(c, "存货信息填写不完整");
  if (!validate(c, *r)) return;
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  std::string code = r->code;
  if (Trim(code).empty()) {
    auto next = domain::nextStockCode(*tx, r->category, Today());
    if (!next.ok()) return failErr(c, next.status());
    code = *next;
  }
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO stock_item(code, name, category, spec, unit, safety_stock, stock_qty, "
      "avg_price, location, supplier, expire_date, status, remark, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, '正常', ?, ?, ?)",
      {code, r->name, r->category, r->spec, r->unit, r->safety_stock, r->location, r->supplier,
       r->expire_date, r->remark, now, now});
  if (!ins.ok()) {
    if (ins.kind() == ErrorKind::kConflict) return failInput(c, "存货编码已存在");
    return failErr(c, ins.status());
  }
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "库存管理", "新增", "存货：" + r->name, "新增 " + r->category + " 档案");
  Json data = Json::object();
  data["code"] = code;
  reply(c, std::move(data));
}

void updateStock(Ctx& c) {
  if (!requireMenu(c, "stock") || !requireAction(c, "stock:edit")) return;
  const int64_t id = pathID(c);
  auto r = readStockReq(c);
  if (!r) return failInput(c, "存货信息填写不完整");
  if (!validate(c, *r)) return;
  auto up = c.store().Exec(
      "UPDATE stock_item SET name = ?, category = ?, spec = ?, unit = ?, safety_stock = ?, "
      "location = ?, supplier = ?, expire_date = ?, remark = ?, updated_at = ? "
      "WHERE id = ? AND is_deleted = 0",
      {r->name, r->category, r->spec, r->unit, r->safety_stock, r->location, r->supplier,
       r->expire_date, r->remark, Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, kNoItem);
  addLog(c, "库存管理", "修改", "存货：" + r->name, "修改存货档案");
  replyOK(c);
}

void deleteStock(Ctx& c) {
  if (!requireMenu(c, "stock") || !requireAction(c, "stock:delete")) return;
  const int64_t id = pathID(c);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto rows = tx->Query("SELECT name FROM stock_item WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return failErr(c, rows.status());
  if (rows->empty()) return failInput(c, kNoItem);
  const std::string name = toText((*rows)[0]["name"]);
  auto up =
      tx->Exec("UPDATE stock_item SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "库存管理", "删除", "存货：" + name, "删除存货档案");
  replyOK(c);
}

struct ItemRow {
  std::string name;
  double stock_qty = 0;
  double avg_price = 0;
  std::string unit;
};

Result<std::optional<ItemRow>> LiveItem(db::Querier& q, int64_t id) {
  auto rows = q.Query(
      "SELECT name, stock_qty, avg_price, unit FROM stock_item WHERE id = ? AND is_deleted = 0",
      {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return std::optional<ItemRow>();
  const Json& r = (*rows)[0];
  return std::optional<ItemRow>(ItemRow{toText(r["name"]), toFloat(r["stock_qty"]),
                                        toFloat(r["avg_price"]), toText(r["unit"])});
}

std::string DateDigits(const std::string& date) {
  std::string out;
  for (char ch : date)
    if (ch != '-') out.push_back(ch);
  return out;
}

void stockIn(Ctx& c) {
  if (!requireMenu(c, "stock") || !requireAction(c, "stock:in")) return;
  const int64_t id = pathID(c);
  auto b = readBody(c);
  double qty = 0, price = 0;
  std::string supplier, expire_date, flow_date, remark;
  if (b) {
    qty = domain::RoundQty(b->Float("qty"));
    price = b->Float("price");
    supplier = b->Text("supplier");
    expire_date = b->Text("expire_date");
    flow_date = b->Text("flow_date");
    remark = b->Text("remark");
  }
  if (!b || !b->ok() || qty <= 0) return failInput(c, "入库数量必须大于 0");
  if (price < 0) return failInput(c, "入库单价不能为负数");
  if (OutOfRange(qty) || OutOfRange(price)) return failInput(c, kOutOfRange);
  if (!checkDate(c, flow_date, "入库日期") || !checkDate(c, expire_date, "有效期")) return;
  if (flow_date.empty()) flow_date = Today();

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto item = LiveItem(*tx, id);
  if (!item.ok()) return failErr(c, item.status());
  if (!*item) return failInput(c, kNoItem);
  const ItemRow& it = **item;
  const double q = domain::RoundQty(it.stock_qty + qty);
  double avg = it.avg_price;
  if (q > 0) avg = Round2((it.avg_price * it.stock_qty + price * qty) / q);
  if (OutOfRange(q)) return failInput(c, kOutOfRange);
  const std::string now = Now();
  auto up = tx->Exec(
      "UPDATE stock_item SET stock_qty = ?, avg_price = ?, supplier = ?, expire_date = ?, "
      "updated_at = ? WHERE id = ?",
      {q, avg, supplier, expire_date, now, id});
  if (!up.ok()) return failErr(c, up.status());
  const double amount = Round2(price * qty);
  auto ins = tx->Exec(
      "INSERT INTO stock_flow(item_id, flow_no, type, qty, price, amount, batch_no, pond_id, "
      "supplier, operator, flow_date, remark, created_at) "
      "VALUES (?, ?, '采购入库', ?, ?, ?, '', NULL, ?, ?, ?, ?, ?)",
      {id, "RK-" + DateDigits(flow_date) + "-" + std::to_string(id), qty, price, amount, supplier,
       c.OperatorName(), flow_date, remark, now});
  if (!ins.ok()) return failErr(c, ins.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "库存管理", "入库", "存货：" + it.name,
         Format("入库 %.2f %s，金额 %.2f 元", qty, it.unit.c_str(), amount));
  replyOK(c);
}

bool IsIssueType(const std::string& t) {
  return t == "领用出库" || t == "销售出库" || t == "报损出库" || t == "其他出库";
}

void stockOut(Ctx& c) {
  if (!requireMenu(c, "stock") || !requireAction(c, "stock:out")) return;
  const int64_t id = pathID(c);
  auto b = readBody(c);
  double qty = 0;
  int64_t pond_id = 0;
  std::string type, batch_no, flow_date, remark;
  if (b) {
    qty = domain::RoundQty(b->Float("qty"));
    type = b->Text("type");
    pond_id = b->Int("pond_id");
    batch_no = b->Text("batch_no");
    flow_date = b->Text("flow_date");
    remark = b->Text("remark");
  }
  if (!b || !b->ok() || qty <= 0) return failInput(c, "出库数量必须大于 0");
  if (OutOfRange(qty)) return failInput(c, kOutOfRange);
  if (type.empty()) type = "领用出库";
  // Only outgoing kinds: the ledger reads a movement's direction from its type.
  if (!IsIssueType(type)) return failInput(c, "出库类型不正确");
  if (!checkDate(c, flow_date, "出库日期")) return;
  if (flow_date.empty()) flow_date = Today();
  if (pond_id < 0) return failInput(c, "所选塘口不存在");

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  if (pond_id > 0) {
    auto pond = LivePondName(*tx, pond_id);
    if (!pond.ok()) return failErr(c, pond.status());
    if (!*pond) return failInput(c, "所选塘口不存在");
  }
  auto item = LiveItem(*tx, id);
  if (!item.ok()) return failErr(c, item.status());
  if (!*item) return failInput(c, kNoItem);
  const ItemRow& it = **item;
  if (!domain::StockCovers(it.stock_qty, qty))
    return fail(c, 400, "STOCK_NOT_ENOUGH",
                Format("库存不足，当前库存 %.2f %s", it.stock_qty, it.unit.c_str()));
  const std::string now = Now();
  auto up = tx->Exec("UPDATE stock_item SET stock_qty = ?, updated_at = ? WHERE id = ?",
                     {domain::RoundQty(it.stock_qty - qty), now, id});
  if (!up.ok()) return failErr(c, up.status());
  auto ins = tx->Exec(
      "INSERT INTO stock_flow(item_id, flow_no, type, qty, price, amount, batch_no, pond_id, "
      "supplier, operator, flow_date, remark, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?)",
      {id, "CK-" + DateDigits(flow_date) + "-" + std::to_string(id), type, qty, it.avg_price,
       Round2(qty * it.avg_price), batch_no, pond_id > 0 ? db::Param(pond_id) : db::Param(nullptr),
       c.OperatorName(), flow_date, remark, now});
  if (!ins.ok()) return failErr(c, ins.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "库存管理", "出库", "存货：" + it.name,
         Format("%s %.2f %s", type.c_str(), qty, it.unit.c_str()));
  replyOK(c);
}

void listStockFlows(Ctx& c) {
  if (!requireMenu(c, "stock")) return;
  auto rows = c.store().Query(
      "SELECT id, item_id, flow_no, type, qty, price, amount, batch_no, pond_id, supplier, "
      "operator, flow_date, remark, created_at FROM stock_flow WHERE item_id = ? "
      "ORDER BY flow_date DESC, id DESC LIMIT 500",
      {pathID(c)});
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

}  // namespace

void RegisterStockRoutes(Router& r) {
  r.Get("/stocks", listStocks);
  r.Post("/stocks", createStock);
  r.Put("/stocks/:id", updateStock);
  r.Delete("/stocks/:id", deleteStock);
  r.Post("/stocks/:id/in", stockIn);
  r.Post("/stocks/:id/out", stockOut);
  r.Get("/stocks/:id/flows", listStockFlows);
}

}  // namespace tidemarsh::server
