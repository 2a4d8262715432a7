/*
 * Books and voids payments on harvest orders inside a transaction the caller owns and commits.
 * Both paths read the live order, write the payment row, work out the new paid amount and settle
 * state, store them on the order and only then refresh the harvest month. Booking adds to the
 * stored paid amount, whereas voiding sums the payments still standing. An error return leaves
 * earlier writes to the caller's rollback.
 */
#include "internal/domain/payment.h"

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/database/summaries.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/harvest.h"
#include "internal/domain/harvest_repository.h"

namespace tidemarsh::domain {

namespace {
constexpr const char* kNoPayment = "回款记录不存在";
constexpr const char* kPaymentVoided = "该回款记录已作废";
}  // namespace

Status NormalizePayment(PaymentInput& in, const std::string& today) {
  // Rounding comes before the check, so 0.004 becomes 0 and is refused; the negated comparison
  // refuses a NaN too.
  in.amount = Round2(in.amount);
  if (!(in.amount > 0)) return Status::InvalidInput("回款金额必须大于 0");
  if (in.paid_at.empty()) in.paid_at = today;
  if (!IsDate(in.paid_at)) return Status::InvalidInput("回款日期必须是有效日期（YYYY-MM-DD）");
  return Status::OK();
}

Result<Settlement> BookPayment(db::Store::Tx& tx, int64_t harvest_id, PaymentInput in,
                               const std::string& operator_name, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizePayment(in, now.substr(0, 10)));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.paid_at, now, "回款日期不能晚于今天"));
  HarvestRepository orders(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Harvest> order, orders.FindLive(harvest_id));
  if (!order) return Status::NotFound("出鱼单不存在");
  if (auto refusal = PaymentRefusal(in.amount, Outstanding(order->amount, order->paid_amount)))
    return Status::InvalidInput(*refusal);
  Settlement out;
  out.order_no = order->order_no;
  // Assigns just the part the user entered; `in` is moved from here, so later lines read
  // out.payment.
  static_cast<PaymentInput&>(out.payment) = std::move(in);
  out.payment.harvest_id = harvest_id;
  out.payment.operator_name = operator_name;
  out.payment.created_at = now;
  TM_ASSIGN_OR_RETURN(out.payment.id, orders.InsertPayment(out.payment));
  // Adding binary fractions can leave a tail; rounding makes 999.99 + 0.01 the 1000 that the state
  // is judged against.
  out.paid_amount = Round2(order->paid_amount + out.payment.amount);
  out.settle_status = SettleStatus(out.paid_amount, order->amount);
  TM_RETURN_IF_ERROR(orders.SetPaid(harvest_id, out.paid_amount, out.settle_status, now));
  TM_RETURN_IF_ERROR(
      db::RefreshHarvestMonth(tx, order->pond_id, order->batch_id, order->harvest_date));
  return out;
}

Result<Settlement> VoidPayment(db::Store::Tx& tx, int64_t id, const std::string& user,
                               const std::string& now) {
  HarvestRepository orders(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Payment> payment, orders.FindPayment(id));
  if (!payment) return Status::NotFound(kNoPayment);
  TM_ASSIGN_OR_RETURN(std::optional<Harvest> order, orders.FindLive(payment->harvest_id));
  if (!order) return Status::NotFound(kNoPayment);
  if (!payment->voided_at.empty()) return Status::Conflict(kPaymentVoided);
  TM_ASSIGN_OR_RETURN(int64_t changed, orders.MarkPaymentVoided(id, user, now));
  // Zero changed rows means the update voided nothing; it is reported like a payment found already
  // voided.
  if (changed == 0) return Status::Conflict(kPaymentVoided);
  // Summed after the marking, so the voided payment no longer counts. The sum is a whole number of
  // fen: 40010 becomes 400.1 below.
  TM_ASSIGN_OR_RETURN(int64_t fen, orders.StandingPaidFen(order->id));
  Settlement out;
  out.order_no = order->order_no;
  out.paid_amount = static_cast<double>(fen) / 100;
  out.settle_status = SettleStatus(out.paid_amount, order->amount);
  out.payment = std::move(*payment);
  TM_RETURN_IF_ERROR(orders.SetPaid(order->id, out.paid_amount, out.settle_status, now));
  TM_RETURN_IF_ERROR(
      db::RefreshHarvestMonth(tx, order->pond_id, order->batch_id, order->harvest_date));
  return out;
}

Result<db::Json> ListPayments(db::Querier& q, int64_t harvest_id) {
  return HarvestRepository(q).Payments(harvest_id);
}

}  // namespace tidemarsh::domain
