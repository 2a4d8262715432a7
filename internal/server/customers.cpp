// The customer register of the sales page.
#include "internal/base/dates.h"
#include "internal/base/text.h"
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
constexpr const char* kNoName = "客户名称不能为空";
constexpr const char* kNoCustomer = "客户不存在";
// Ten years: anything longer is a typing slip, not a credit period.
constexpr int64_t kMaxCreditDays = 3650;

struct customerReq {
  std::string name;
  std::string type;
  std::string contact;
  std::string phone;
  std::string settle_type;
  int64_t credit_days = 0;
  std::string remark;
};

// The body, or nullopt when it is unreadable or names no customer. The name is
// kept as sent; only its emptiness is judged trimmed.
std::optional<customerReq> readCustomerReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  customerReq r;
  r.name = b->Text("name");
  r.type = b->Text("type");
  r.contact = b->Text("contact");
  r.phone = b->Text("phone");
  r.settle_type = b->Text("settle_type");
  r.credit_days = b->Int("credit_days");
  r.remark = b->Text("remark");
  if (!b->ok() || Trim(r.name).empty()) return std::nullopt;
  return r;
}

bool CreditDaysRefused(Ctx& c, const customerReq& r) {
  if (r.credit_days >= 0 && r.credit_days <= kMaxCreditDays) return false;
  failInput(c, "账期天数应在 0 至 3650 天之间");
  return true;
}

// The live customer's name, or nullopt.
Result<std::optional<std::string>> LiveCustomerName(db::Querier& q, int64_t id) {
  auto rows = q.Query("SELECT name FROM customer WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return std::optional<std::string>();
  return std::optional<std::string>(toText((*rows)[0]["name"]));
}

void listCustomers(Ctx& c) {
  if (!requireMenu(c, "harvest")) return;
  std::string sql = "SELECT * FROM customer WHERE is_deleted = 0";
  db::Params params;
  if (auto k = Trim(c.Query("keyword")); !k.empty()) {
    sql +=
        " AND (name LIKE ? ESCAPE '\\' OR phone LIKE ? ESCAPE '\\' OR contact LIKE ? ESCAPE '\\')";
    const std::string like = LikeContains(k);
    params.insert(params.end(), {like, like, like});
  }
  auto rows = c.store().Query(sql + " ORDER BY id DESC", params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["total"] = rows->size();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

void createCustomer(Ctx& c) {
  if (!requireMenu(c, "harvest") || !requireAction(c, "customer:add")) return;
  auto r = readCustomerReq(c);
  if (!r) return failInput(c, kNoName);
  if (CreditDaysRefused(c, *r)) return;
  const std::string now = Now();
  auto ins = c.store().Exec(
      "INSERT INTO customer(name, type, contact, phone, settle_type, credit_days, remark, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {r->name, r->type, r->contact, r->phone, r->settle_type, r->credit_days, r->remark, now,
       now});
  if (!ins.ok()) return failErr(c, ins.status());
  addLog(c, kModule, "新增", "客户：" + r->name, "新增客户档案");
  replyOK(c);
}

void updateCustomer(Ctx& c) {
  if (!requireMenu(c, "harvest") || !requireAction(c, "customer:edit")) return;
  const int64_t id = pathID(c);
  auto r = readCustomerReq(c);
  if (!r) return failInput(c, kNoName);
  if (CreditDaysRefused(c, *r)) return;
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto old = LiveCustomerName(*tx, id);
  if (!old.ok()) return failErr(c, old.status());
  if (!*old) return failInput(c, kNoCustomer);
  auto up = tx->Exec(
      "UPDATE customer SET name = ?, type = ?, contact = ?, phone = ?, settle_type = ?, "
      "credit_days = ?, remark = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {r->name, r->type, r->contact, r->phone, r->settle_type, r->credit_days, r->remark, Now(),
       id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "修改", "客户：" + r->name, "修改客户档案");
  replyOK(c);
}

void deleteCustomer(Ctx& c) {
  if (!requireMenu(c, "harvest") || !requireAction(c, "customer:delete")) return;
  const int64_t id = pathID(c);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto name = LiveCustomerName(*tx, id);
  if (!name.ok()) return failErr(c, name.status());
  if (!*name) return failInput(c, kNoCustomer);
  // Orders keep the customer id and go on showing the name.
  auto up =
      tx->Exec("UPDATE customer SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "删除", "客户：" + **name, "删除客户档案");
  replyOK(c);
}

}  // namespace

void RegisterCustomerRoutes(Router& r) {
  r.Get("/customers", listCustomers);
  r.Post("/customers", createCustomer);
  r.Put("/customers/:id", updateCustomer);
  r.Delete("/customers/:id", deleteCustomer);
}

}  // namespace tidemarsh::server
