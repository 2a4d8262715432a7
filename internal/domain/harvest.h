#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// Settlement states of a harvest order.
inline constexpr const char* kAwaitingPayment = "待回款";
inline constexpr const char* kPartlyPaid = "部分回款";
inline constexpr const char* kSettled = "已结算";

// The fields of an order a user writes, on creation and on every edit.
struct HarvestInput {
  int64_t pond_id = 0;
  int64_t batch_id = 0;  // 0 or below: the pond's batch in farming, if any
  std::string species;   // "" on creation: the batch's species
  double gross = 0;      // 0: the net weight
  double tare = 0;
  double net = 0;
  std::string spec;
  double price = 0;  // per kg
  int64_t customer_id = 0;
  std::string plate;
  std::string escort;
  std::string harvest_date;
  std::string remark;
  int64_t fish_count = 0;  // fish the order took out; 0: not counted (the ledger converts the net)
};

// A harvest row (batch_id 0 for an order without a batch).
struct Harvest : HarvestInput {
  int64_t id = 0;
  std::string order_no;
  double amount = 0;
  std::string settle_status;
  double paid_amount = 0;
  std::string operator_name;  // column `operator`
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the order list; empty values filter nothing.
struct HarvestFilter {
  std::string month;      // "YYYY-MM": harvest_date in that month
  std::string date_from;  // "YYYY-MM-DD": on or after
  std::string date_to;    // "YYYY-MM-DD": on or before
  std::optional<int64_t> pond_id;
  std::string settle_status;
  std::string keyword;  // order_no, the customer's or the pond's name (the list keyword rule)
};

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
// sequence used for that date by any order, deleted ones included. Taken
// inside the transaction that inserts the order, so two creations can never
// take the same number.
Result<std::string> NextOrderNo(db::Store::Tx& tx, const std::string& harvest_date);

// The batch an order of `pond_id` is booked to.
struct HarvestBatch {
  bool mismatch = false;  // the named batch is missing, deleted or in another pond
  int64_t id = 0;         // 0: the order has no batch
  std::string species;
};

// Resolves the request's `batch_id`: below 1 means the pond's newest live
// batch in farming (none when there is no such batch); otherwise the named
// batch, which must be live and of the same pond.
Result<HarvestBatch> ResolveHarvestBatch(db::Querier& q, int64_t pond_id, int64_t batch_id);

// Rounds the weights and the price to the two decimals the program shows,
// checks the rules (the first broken is a kInvalidInput with its message;
// an amount that rounds to 0 is refused too) and fills an absent gross
// weight with the net weight.
Status NormalizeHarvest(HarvestInput& in);
// kInvalidInput for a month or a date filter that is not one.
Status CheckHarvestFilter(const HarvestFilter& f);

// The services. Each takes the caller's transaction (the caller commits and
// logs) and the request as typed input; `now` is the time written.
//
// Both create and edit refuse a pond or customer that is not live
// (kInvalidInput "请选择塘口与客户"; an edit may keep the customer it has
// even if deleted since), a named batch of another pond or not live
// (kInvalidInput "所选批次与塘口不匹配"), a harvest date after today (the
// date of `now`; kInvalidInput "出鱼日期不能晚于今天"), and a sale inside a
// withdrawal period (kWithdrawalRefused, which a failed read of the
// medications is too). An order naming no batch goes to the pond's batch in
// farming; without one a new order is refused (kInvalidInput) and an edit
// keeps the order's batch.

// A new order by `operator_name`: the next order number of the harvest date,
// the amount, "待回款"; the batch's standing weight drops by the net weight.
// `order_no`, when not blank, is the number the order keeps instead (an
// order brought in from the farm's earlier records); one taken by any order,
// deleted ones included, is kInvalidInput "销售单号已存在".
Result<Harvest> CreateHarvest(db::Store::Tx& tx, HarvestInput in, const std::string& operator_name,
                              const std::string& now, const std::string& order_no = "");
// Rewrites the live order `id` (kNotFound "出鱼单不存在"): the amount and the
// state are computed again from the paid amount, which an amount below it
// refuses (kInvalidInput). The number, the paid amount, the operator and any
// batch's standing weight stay.
Result<Harvest> UpdateHarvest(db::Store::Tx& tx, int64_t id, HarvestInput in,
                              const std::string& now);
// Soft-deletes the live order `id` (kNotFound "出鱼单不存在") and returns it
// as it was. Its payments stay and the batch's standing weight is not
// restored.
Result<Harvest> DeleteHarvest(db::Store::Tx& tx, int64_t id, const std::string& now);

// Reads. `q` is a held connection or a transaction.
Result<std::optional<Harvest>> FindHarvest(db::Querier& q, int64_t id);
// One page of the live orders, newest harvest date first, then newest id;
// each row every column and outstanding (what is still to be received),
// pond_name, pond_no, customer_name, batch_no (joined whether or not those
// rows are deleted).
Result<db::ListPage> ListHarvests(db::Querier& q, const HarvestFilter& filter,
                                  const db::Page& page);
// What every live order matching `filter` (all pages) still has to receive.
Result<double> HarvestReceivable(db::Querier& q, const HarvestFilter& filter);

}  // namespace tidemarsh::domain
