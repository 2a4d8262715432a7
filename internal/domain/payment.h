#pragma once

#include <cstdint>
#include <string>

#include "internal/base/status.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// Money received against one harvest order.
struct PaymentInput {
  double amount = 0;
  std::string paid_at;  // "YYYY-MM-DD"; "" is the day of the payment's booking
  std::string method;
  std::string voucher_no;
};

// A payment row. A payment booked by mistake is voided, never deleted, and
// then counts for nothing.
struct Payment : PaymentInput {
  int64_t id = 0;
  int64_t harvest_id = 0;
  std::string operator_name;  // column `operator`
  std::string created_at;
  std::string voided_at;  // "" while it stands
  std::string voided_by;
};

// What a payment left its order with.
struct Settlement {
  std::string order_no;
  double paid_amount = 0;
  std::string settle_status;
  Payment payment;
};

// Takes the amount at the two decimals the order keeps (so an order's
// payment rows always add up to its paid amount), fills an empty date with
// `today` and checks the rules: kInvalidInput with the message.
Status NormalizePayment(PaymentInput& in, const std::string& today);

// Books a payment by `operator_name` on the live order `harvest_id`
// (kNotFound "出鱼单不存在"): refused (kInvalidInput) above the outstanding
// amount; the order's paid amount rises and its state follows. The order is
// read and raised in the caller's transaction, so payments on one order are
// serialised and each sees what the previous one left. `now` is
// "YYYY-MM-DD HH:MM:SS": its date is the default payment date.
Result<Settlement> BookPayment(db::Store::Tx& tx, int64_t harvest_id, PaymentInput in,
                               const std::string& operator_name, const std::string& now);

// Voids the payment `id` by `user` (kNotFound "回款记录不存在", kConflict
// "该回款记录已作废"; a payment of a deleted order is not found): the order's
// paid amount is the sum of its standing payments again and its state
// follows. Returns what the order was left with.
Result<Settlement> VoidPayment(db::Store::Tx& tx, int64_t id, const std::string& user,
                               const std::string& now);

// Every payment of the order `harvest_id`, voided ones included, newest first.
Result<db::Json> ListPayments(db::Querier& q, int64_t harvest_id);

}  // namespace tidemarsh::domain
