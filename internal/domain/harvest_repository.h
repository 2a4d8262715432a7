#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/harvest.h"
#include "internal/domain/payment.h"

namespace tidemarsh::domain {

// The SQL of the harvest table and of its payments. It writes what it is
// given and checks no rule: the rules are the services' in harvest.h and
// payment.h. Works on any querier; callers that change rows pass their
// transaction.
class HarvestRepository {
 public:
  explicit HarvestRepository(db::Querier& q) : q_(q) {}

  // The order `id`, deleted or not.
  Result<std::optional<Harvest>> Find(int64_t id);
  // The order `id` unless it is deleted.
  Result<std::optional<Harvest>> FindLive(int64_t id);
  // Inserts every column of `h` but its id and returns the id; a taken
  // order_no is kConflict.
  Result<int64_t> Insert(const Harvest& h);
  // Rewrites the user's fields, the amount and the state of the live row
  // `id`; returns the number of rows changed (0 or 1).
  Result<int64_t> Update(int64_t id, const Harvest& h);
  Status MarkDeleted(int64_t id, const std::string& now);
  Status SetPaid(int64_t id, double paid_amount, std::string_view settle_status,
                 const std::string& now);

  // Inserts the payment and returns its id.
  Result<int64_t> InsertPayment(const Payment& p);
  Result<std::optional<Payment>> FindPayment(int64_t id);
  // Marks the standing payment `id` voided; returns the rows changed.
  Result<int64_t> MarkPaymentVoided(int64_t id, const std::string& by, const std::string& now);
  // The sum of the order's standing payments, in fen.
  Result<int64_t> StandingPaidFen(int64_t harvest_id);
  Result<db::Json> Payments(int64_t harvest_id);
  // What the live orders matching `filter` still have to receive.
  Result<double> Receivable(const HarvestFilter& filter);

  Result<db::ListPage> List(const HarvestFilter& filter, const db::Page& page);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
