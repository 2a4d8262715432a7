// Harvest orders: the register, order numbers, the withdrawal check and the
// standing weight of the batch sold from.
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/harvest.h"
#include "internal/domain/retention.h"
#include "internal/domain/withdraw_check.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/server.h"
#include "internal/server/text_match.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "捕捞销售";
constexpr const char* kUnreadable = "销售信息填写不完整";
constexpr const char* kNoPondOrCustomer = "请选择塘口与客户";
constexpr const char* kBatchMismatch = "所选批次与塘口不匹配";
constexpr const char* kNoOrder = "出鱼单不存在";
// Far beyond any lot a farm weighs out or any price per kg, yet small enough
// that net × price stays an exact two-decimal amount.
constexpr double kMaxWeight = 1e6;
constexpr double kMaxPrice = 1e5;

struct harvestReq {
  int64_t pond_id = 0;
  int64_t batch_id = 0;
  std::string species;
  double gross = 0;
  double tare = 0;
  double net = 0;
  std::string spec;
  double price = 0;
  int64_t customer_id = 0;
  std::string plate;
  std::string escort;
  std::string harvest_date;
  std::string remark;
};

// Weights and the price are kept at the two decimals the program shows.
std::optional<harvestReq> readHarvestReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  harvestReq r;
  r.pond_id = b->Int("pond_id");
  r.batch_id = b->Int("batch_id");
  r.species = b->Text("species");
  r.gross = Round2(b->Float("gross"));
  r.tare = Round2(b->Float("tare"));
  r.net = Round2(b->Float("net"));
  r.spec = b->Text("spec");
  r.price = Round2(b->Float("price"));
  r.customer_id = b->Int("customer_id");
  r.plate = b->Text("plate");
  r.escort = b->Text("escort");
  r.harvest_date = b->Text("harvest_date");
  r.remark = b->Text("remark");
  if (!b->ok()) return std::nullopt;
  return r;
}

// Checks the request and fills an absent gross weight with the net weight.
// Returns the refusal text (400 INVALID_INPUT), or nullopt.
std::optional<std::string> validate(harvestReq& r) {
  if (r.pond_id <= 0 || r.customer_id <= 0) return kNoPondOrCustomer;
  if (r.harvest_date.empty()) return "请选择出鱼日期";
  // Only a real calendar date compares correctly with withdrawal end dates.
  if (!IsDate(r.harvest_date)) return "出鱼日期必须是有效日期（YYYY-MM-DD）";
  if (r.net <= 0) return "出鱼净重必须大于 0";
  if (r.price <= 0) return "销售单价必须大于 0";
  if (r.gross < 0) return "毛重不能为负数";
  if (r.tare < 0 || (r.gross > 0 && r.tare >= r.gross)) return "皮重不能大于毛重";
  if (r.gross > kMaxWeight || r.net > kMaxWeight) return "出鱼重量不能超过 1000000 kg";
  if (r.price > kMaxPrice) return "销售单价不能超过 100000 元";
  if (r.gross == 0) r.gross = r.net;
  if (r.tare >= r.gross) return "皮重必须小于毛重";
  return std::nullopt;
}

Result<bool> IsLive(db::Querier& q, const char* table_sql, int64_t id) {
  auto n = q.QueryInt(table_sql, {id});
  if (!n.ok()) return n.status();
  return *n > 0;
}

// Refuses (and answers) an order that names a pond or customer that is not
// live. `kept_customer` is the order's current customer on an edit, which
// may stay even if it has been deleted since.
bool PartiesRefused(Ctx& c, db::Querier& q, const harvestReq& r, int64_t kept_customer) {
  auto pond = IsLive(q, "SELECT COUNT(*) FROM pond WHERE id = ? AND is_deleted = 0", r.pond_id);
  if (!pond.ok()) {
    failErr(c, pond.status());
    return true;
  }
  bool customer_ok = r.customer_id == kept_customer;
  if (!customer_ok) {
    auto cu =
        IsLive(q, "SELECT COUNT(*) FROM customer WHERE id = ? AND is_deleted = 0", r.customer_id);
    if (!cu.ok()) {
      failErr(c, cu.status());
      return true;
    }
    customer_ok = *cu;
  }
  if (*pond && customer_ok) return false;
  failInput(c, kNoPondOrCustomer);
  return true;
}

// Resolves the batch and runs the withdrawal check with it; on refusal it has
// answered and returns nullopt.
std::optional<domain::HarvestBatch> CheckedBatch(Ctx& c, db::Querier& q, const harvestReq& r) {
  auto batch = domain::resolveHarvestBatch(q, r.pond_id, r.batch_id);
  if (!batch.ok()) {
    failErr(c, batch.status());
    return std::nullopt;
  }
  if (batch->mismatch) {
    failInput(c, kBatchMismatch);
    return std::nullopt;
  }
  auto check = domain::checkWithdraw(q, r.pond_id, batch->id, r.harvest_date);
  if (!check.status.ok()) {
    fail(c, 400, "WITHDRAW_PERIOD", check.status.message());
    return std::nullopt;
  }
  return std::move(*batch);
}

db::Param BatchParam(int64_t id) { return id > 0 ? db::Param(id) : db::Param(nullptr); }

bool AddDateFilter(Ctx& c, const char* key, const char* sql, bool month, std::string* where,
                   db::Params* params) {
  const std::string v = c.Query(key);
  if (v.empty()) return true;
  if (month ? !IsMonth(v) : !IsDate(v)) {
    failInput(c, month ? "月份格式应为 YYYY-MM" : "日期格式应为 YYYY-MM-DD");
    return false;
  }
  *where += sql;
  params->push_back(month ? v + "%" : v);
  return true;
}

void listHarvests(Ctx& c) {
  if (!requireMenu(c, "harvest")) return;
  const Page page = pageParams(c);
  std::string where = " WHERE h.is_deleted = 0";
  db::Params params;
  if (!AddDateFilter(c, "month", " AND h.harvest_date LIKE ?", true, &where, &params) ||
      !AddDateFilter(c, "date_from", " AND h.harvest_date >= ?", false, &where, &params) ||
      !AddDateFilter(c, "date_to", " AND h.harvest_date <= ?", false, &where, &params))
    return;
  if (auto v = c.Query("pond_id"); !v.empty()) {
    auto id = parseID(v);
    if (!id.ok()) return failInput(c, "塘口编号不正确");
    where += " AND h.pond_id = ?";
    params.push_back(*id);
  }
  if (auto v = c.Query("settle_status"); !v.empty()) {
    where += " AND h.settle_status = ?";
    params.push_back(v);
  }
  if (auto k = Trim(c.Query("keyword")); !k.empty()) {
    where +=
        " AND (h.order_no LIKE ? ESCAPE '\\' OR cu.name LIKE ? ESCAPE '\\' OR "
        "p.name LIKE ? ESCAPE '\\')";
    const std::string like = LikeContains(k);
    params.insert(params.end(), {like, like, like});
  }
  // Pond, customer and batch are shown even when deleted since.
  const std::string from =
      " FROM harvest h LEFT JOIN pond p ON p.id = h.pond_id "
      "LEFT JOIN customer cu ON cu.id = h.customer_id LEFT JOIN batch b ON b.id = h.batch_id";
  // One hold of the connection, so the count and the page agree.
  auto conn = c.store().Acquire();
  auto total = conn.QueryInt("SELECT COUNT(*)" + from + where, params);
  if (!total.ok()) return failErr(c, total.status());
  db::Params list_params = params;
  list_params.push_back(page.size);
  list_params.push_back(page.offset());
  auto rows = conn.Query(
      "SELECT h.*, p.name AS pond_name, p.pond_no AS pond_no, cu.name AS customer_name, "
      "b.batch_no AS batch_no" +
          from + where + " ORDER BY h.harvest_date DESC, h.id DESC LIMIT ? OFFSET ?",
      list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = *total;
  reply(c, std::move(data));
}

void createHarvest(Ctx& c) {
  if (!requireMenu(c, "harvest") || !requireAction(c, "harvest:add")) return;
  auto r = readHarvestReq(c);
  if (!r) return failInput(c, kUnreadable);
  if (auto msg = validate(*r)) return failInput(c, *msg);

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  if (PartiesRefused(c, *tx, *r, 0)) return;
  auto batch = CheckedBatch(c, *tx, *r);
  if (!batch) return;
  if (r->species.empty()) r->species = batch->species;
  auto no = domain::allocateOrderNo(*tx, r->harvest_date);
  if (!no.ok()) return failErr(c, no.status());
  const double amount = domain::OrderAmount(r->net, r->price);
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO harvest(order_no, pond_id, batch_id, species, gross, tare, net, spec, price, "
      "amount, customer_id, plate, escort, harvest_date, settle_status, paid_amount, remark, "
      "operator, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)",
      {*no, r->pond_id, BatchParam(batch->id), r->species, r->gross, r->tare, r->net, r->spec,
       r->price, amount, r->customer_id, r->plate, r->escort, r->harvest_date,
       std::string(domain::kAwaitingPayment), r->remark, c.OperatorName(), now, now});
  if (!ins.ok()) return failErr(c, ins.status());
  const int64_t id = tx->LastInsertId();
  if (batch->id > 0) {
    // The fish leave the pond: the batch's standing weight drops, never below 0.
    auto up = tx->Exec(
        "UPDATE batch SET est_weight = MAX(est_weight - ?, 0), updated_at = ? WHERE id = ?",
        {r->net, now, batch->id});
    if (!up.ok()) return failErr(c, up.status());
  }
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "新增", "出鱼单：" + *no,
         Format("%.2f kg × %.2f 元 = %.2f 元", r->net, r->price, amount));
  Json data = Json::object();
  data["id"] = id;
  data["order_no"] = *no;
  data["amount"] = amount;
  reply(c, std::move(data));
}

// The paid amount is read in the same transaction as the update, so a payment
// booked meanwhile is either seen here or waits until the edit has committed.
void updateHarvest(Ctx& c) {
  if (!requireMenu(c, "harvest") || !requireAction(c, "harvest:edit")) return;
  const int64_t id = pathID(c);
  auto r = readHarvestReq(c);
  if (!r) return failInput(c, kUnreadable);
  if (auto msg = validate(*r)) return failInput(c, *msg);

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto rows = tx->Query(
      "SELECT paid_amount, customer_id FROM harvest WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return failErr(c, rows.status());
  if (rows->empty()) return failInput(c, kNoOrder);
  const double paid = toFloat((*rows)[0]["paid_amount"]);
  if (PartiesRefused(c, *tx, *r, toInt((*rows)[0]["customer_id"]))) return;
  auto batch = CheckedBatch(c, *tx, *r);
  if (!batch) return;
  const double amount = domain::OrderAmount(r->net, r->price);
  if (paid > amount + 0.001) return failInput(c, "修改后金额小于已回款金额，请先处理回款");
  auto up = tx->Exec(
      "UPDATE harvest SET pond_id = ?, batch_id = ?, species = ?, gross = ?, tare = ?, net = ?, "
      "spec = ?, price = ?, amount = ?, customer_id = ?, plate = ?, escort = ?, harvest_date = ?, "
      "settle_status = ?, remark = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {r->pond_id, BatchParam(batch->id), r->species, r->gross, r->tare, r->net, r->spec, r->price,
       amount, r->customer_id, r->plate, r->escort, r->harvest_date,
       domain::SettleStatus(paid, amount), r->remark, Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "修改", "出鱼单 ID：" + c.Param("id"),
         Format("净重 %.2f kg，单价 %.2f", r->net, r->price));
  replyOK(c);
}

// Payments stay and the batch's standing weight is not restored.
void deleteHarvest(Ctx& c) {
  if (!requireMenu(c, "harvest") || !requireAction(c, "harvest:delete")) return;
  const int64_t id = pathID(c);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto rows = tx->Query("SELECT order_no FROM harvest WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return failErr(c, rows.status());
  if (rows->empty()) return failInput(c, kNoOrder);
  const std::string order_no = toText((*rows)[0]["order_no"]);
  if (auto st = domain::CheckRetention(*tx, domain::Retained::kOrder, id, Today()); !st.ok())
    return failErr(c, st);
  auto up = tx->Exec("UPDATE harvest SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "删除", "出鱼单：" + order_no, "删除出鱼单");
  replyOK(c);
}

}  // namespace

void RegisterHarvestRoutes(Router& r) {
  r.Get("/harvests", listHarvests);
  r.Post("/harvests", createHarvest);
  r.Put("/harvests/:id", updateHarvest);
  r.Delete("/harvests/:id", deleteHarvest);
}

}  // namespace tidemarsh::server
