// Payments received against harvest orders, and the settlement they move.
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/harvest.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/server.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kNotPositive = "回款金额必须大于 0";

struct paymentReq {
  double amount = 0;
  std::string paid_at;
  std::string method;
  std::string voucher_no;
};

// The order is read, measured and raised in one transaction, so payments on
// one order are serialised and each sees what the previous one left.
void createPayment(Ctx& c) {
  if (!requireAnyMenu(c, {"harvest", "cost"}) || !requireAction(c, "harvest:payment")) return;
  const int64_t id = pathID(c);
  auto b = readBody(c);
  if (!b) return failInput(c, kNotPositive);
  paymentReq r;
  r.amount = b->Float("amount");
  r.paid_at = b->Text("paid_at");
  r.method = b->Text("method");
  r.voucher_no = b->Text("voucher_no");
  if (!b->ok()) return failInput(c, kNotPositive);
  // Booked at the two decimals the order keeps, so its payment rows always
  // add up to its paid amount.
  r.amount = Round2(r.amount);
  if (!(r.amount > 0)) return failInput(c, kNotPositive);
  if (r.paid_at.empty()) r.paid_at = Today();
  if (!IsDate(r.paid_at)) return failInput(c, "回款日期必须是有效日期（YYYY-MM-DD）");

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto rows = tx->Query(
      "SELECT order_no, amount, paid_amount FROM harvest WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return failErr(c, rows.status());
  if (rows->empty()) return failInput(c, "出鱼单不存在");
  const Json& order = (*rows)[0];
  const std::string order_no = toText(order["order_no"]);
  const double amount = toFloat(order["amount"]);
  const double paid = toFloat(order["paid_amount"]);
  if (auto refusal = domain::PaymentRefusal(r.amount, domain::Outstanding(amount, paid)))
    return failInput(c, *refusal);
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO payment(harvest_id, amount, paid_at, method, voucher_no, operator, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {id, r.amount, r.paid_at, r.method, r.voucher_no, c.OperatorName(), now});
  if (!ins.ok()) return failErr(c, ins.status());
  const double new_paid = Round2(paid + r.amount);
  const std::string status = domain::SettleStatus(new_paid, amount);
  auto up =
      tx->Exec("UPDATE harvest SET paid_amount = ?, settle_status = ?, updated_at = ? WHERE id = ?",
               {new_paid, status, now, id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "捕捞销售", "回款", "出鱼单：" + order_no,
         Format("回款 %.2f 元，%s", r.amount, r.method.c_str()));
  Json data = Json::object();
  data["paid_amount"] = new_paid;
  data["settle_status"] = status;
  reply(c, std::move(data));
}

}  // namespace

void RegisterPaymentRoutes(Router& r) { r.Post("/harvests/:id/payments", createPayment); }

}  // namespace tidemarsh::server
