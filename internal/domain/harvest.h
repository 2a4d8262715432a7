#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// Settlement states of a harvest order.
inline constexpr const char* kAwaitingPayment = "待回款";
inline constexpr const char* kPartlyPaid = "部分回款";
inline constexpr const char* kSettled = "已结算";

// What an order is owed: net kg × price per kg at two decimals, halves away
// from zero.
double OrderAmount(double net, double price);

// The state that `paid` leaves an order of `amount` in: settled once the paid
// amount reaches a positive amount, partly paid once anything is paid,
// otherwise awaiting payment.
std::string SettleStatus(double paid, double amount);

// What is still owed on an order, at two decimals.
double Outstanding(double amount, double paid);

// A payment may be booked when, taken at two decimals, it is positive and no
// more than the outstanding amount. Returns the refusal text, or nullopt.
std::optional<std::string> PaymentRefusal(double payment, double outstanding);

// "C-" + the date without "-" + "-" + the sequence with at least three digits.
std::string FormatOrderNo(const std::string& harvest_date, int64_t seq);

// The next free order number for `harvest_date`: one past the highest
// sequence used for that date by any order, deleted ones included. Call it
// inside the transaction that inserts the order, so two creations can never
// take the same number.
Result<std::string> allocateOrderNo(db::Querier& q, const std::string& harvest_date);

// The batch an order of `pond_id` is booked to.
struct HarvestBatch {
  bool mismatch = false;  // the named batch is missing, deleted or in another pond
  int64_t id = 0;         // 0: the order has no batch
  std::string species;
};

// Resolves the request's `batch_id`: below 1 means the pond's newest live
// batch in farming (none when there is no such batch); otherwise the named
// batch, which must be live and of the same pond.
Result<HarvestBatch> resolveHarvestBatch(db::Querier& q, int64_t pond_id, int64_t batch_id);

}  // namespace tidemarsh::domain
