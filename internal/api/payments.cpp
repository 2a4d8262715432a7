// Payments received against harvest orders: HTTP only; the rules and the SQL
// are domain/payment.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/payment.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// An unreadable body is refused as a payment of nothing.
constexpr const char* kUnreadable = "回款金额必须大于 0";

// Checks only that the body can be read with the right types; the limits on amount and date are
// left to BookPayment.
Result<domain::PaymentInput> ReadPaymentInput(const Ctx& c) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::PaymentInput in;
  in.amount = b->Float("amount");
  in.paid_at = b->Text("paid_at");
  in.method = b->Text("method");
  in.voucher_no = b->Text("voucher_no");
  // Asked after the last read, so one wrongly typed field, such as a method of 5, refuses the
  // whole payment.
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<Json> CreatePayment(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"harvest", "cost"}));
  TM_RETURN_IF_ERROR(CheckAction(c, "harvest:payment"));
  const int64_t id = pathID(c);
  // Read before the transaction begins, so a bad body never opens one.
  TM_ASSIGN_OR_RETURN(domain::PaymentInput in, ReadPaymentInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Settlement s,
                      domain::BookPayment(tx, id, std::move(in), c.OperatorName(), Now()));
  // Logs s.payment, the payment as booked, since in has been moved from and its amount may have
  // been rounded: 100.0005 is booked as 100.00.
  return CommitAndLog(c, tx,
                      {"捕捞销售", "回款", "出鱼单：" + s.order_no,
                       Format("回款 %.2f 元，%s", s.payment.amount, s.payment.method.c_str())},
                      Json{{"paid_amount", s.paid_amount}, {"settle_status", s.settle_status}});
}

// Reading takes one of the two menus but not the payment action. Voided payments stay in the list.
Result<Json> ListPayments(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"harvest", "cost"}));
  const int64_t id = pathID(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::ListPayments(conn, id));
  return Json{{"list", std::move(list)}};
}

Result<Json> VoidPayment(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"harvest", "cost"}));
  TM_RETURN_IF_ERROR(CheckAction(c, "harvest:payment"));
  // This is the payment's id, not the order's; the order comes back in the Settlement.
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Settlement s, domain::VoidPayment(tx, id, c.OperatorName(), Now()));
  // Answers with the same two fields as CreatePayment, the order's totals after the change.
  return CommitAndLog(
      c, tx,
      {"捕捞销售", "作废回款", "出鱼单：" + s.order_no,
       Format("作废回款 %.2f 元（%s）", s.payment.amount, s.payment.paid_at.c_str())},
      Json{{"paid_amount", s.paid_amount}, {"settle_status", s.settle_status}});
}

}  // namespace

void RegisterPaymentRoutes(Router& r) {
  r.Post("/harvests/:id/payments", CreatePayment);
  r.Get("/harvests/:id/payments", ListPayments);
  r.Post("/payments/:id/void", VoidPayment);
}

}  // namespace tidemarsh::api
