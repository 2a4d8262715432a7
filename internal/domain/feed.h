#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// The feed coefficient of a batch (deleted or not): the kilograms of feed of
// its live feeding records divided by the kilograms it gained since stocking
// (the standing weight of the count ledger plus the net weight of its live
// orders, minus the stocked weight), rounded to two decimals.
// 0 when the batch does not exist or has gained nothing. The gain is taken at
// two decimals, so an estimate equal to the stocked weight is no gain at all
// rather than a rounding remainder that would make the coefficient explode.
Result<double> BatchFeedCoef(db::Querier& q, int64_t batch_id);

// The same rule on plain numbers: `feed` kg of feed for a batch of `qty` fish
// stocked at `size` (free text, see parseSizeGram) now estimated at
// `est_weight` kg.
double FeedCoef(double feed, double est_weight, double qty, const std::string& size);

// The alert threshold: the business parameter `feed_coef_alert` as a number,
// 1.8 when it is missing, empty, not a number or not above 0.
double FeedCoefAlert(db::Querier& q);

// "饵料系数偏高" when `coef` is strictly above `alert`, else "正常".
const char* FeedStatus(double coef, double alert);

// Judges the stored coefficient of every live feeding of a batch against
// `alert` again (FeedStatus), writing only the rows whose status changes.
Status RejudgeFeedCoefficients(db::Store::Tx& tx, double alert);

// The fields of a feeding a user writes, on creation and on every edit.
struct FeedingInput {
  std::string log_date;  // "YYYY-MM-DD"
  int64_t pond_id = 0;
  int64_t batch_id = 0;   // 0: none (stored as NULL)
  std::string feed_name;  // matched exactly against stock item names
  // Takes nothing out of stock, whatever the name: the user's choice
  // "不扣库存". Stored, it says the feeding took nothing.
  bool no_stock = false;
  double qty = 0;     // kg
  int64_t times = 0;  // below 1: 1
  std::string method;
  std::string operator_name;
  std::string remark;
};

// A feed_log row.
struct Feeding : FeedingInput {
  int64_t id = 0;
  double unit_price = 0;  // the item's average price when the feed was taken; 0 for none
  double amount = 0;
  double feed_coef = 0;
  std::string status;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// What a feeding took, as feed_link keeps it: its stock movement (none when
// it took nothing) and its "饲料" cost row (none when it has none). A feeding
// written before the table existed has no link; its cost row, if any, is not
// known (`tracks_cost` false once it gets a link).
struct FeedLink {
  int64_t feed_id = 0;
  std::optional<int64_t> flow_id;
  std::optional<int64_t> cost_id;
  bool tracks_cost = true;
};

// The refusal of a feed name no live stock item has, unless the feeding
// takes nothing out of stock by choice.
inline constexpr const char* kFeedNotInStock = "饵料不在库存中，请选择库存物品或选择不扣库存";

// The filters of the feeding list; empty values filter nothing.
struct FeedingFilter {
  std::string date;       // log_date equals it
  std::string date_from;  // log_date at or after it
  std::string date_to;    // log_date at or before it
  std::optional<int64_t> pond_id;
  std::string keyword;  // feed name, operator or the pond's name contains it
};

// Rounds the quantity, applies the defaults (times 1, no batch) and checks
// the rules; the first broken is an kInvalidInput with its message.
Status NormalizeFeeding(FeedingInput& in);

// The services. Each takes the caller's transaction (the caller commits and
// logs); `user` is the signed-in account's display name, `now` the time
// written to the rows.
//
// Every one checks that the pond is live and that a named batch is a live
// batch of that pond.

// What a feeding brought in from the farm's earlier records keeps of its
// own. The default is a feeding entered now.
struct FeedingOrigin {
  // false: the feeding takes nothing out of stock and is priced at
  // `unit_price` (the price it was recorded with; 0 when unknown).
  bool take_stock = true;
  double unit_price = 0;
  // The money it was recorded with, kept as recorded (to the fen) rather
  // than worked out again from a price the record shows rounded; unset:
  // quantity × `unit_price`. Read only when it takes nothing out of stock.
  std::optional<double> amount;
  // false: a feed name no live item has takes nothing (and is marked
  // no_stock) instead of being refused.
  bool require_item = true;
  // The coefficient it was recorded with, and its status ("" : the status the
  // alert threshold gives it); unset: the batch's coefficient now.
  std::optional<double> feed_coef;
  std::string status;
};

// A new feeding: takes its feed out of stock by name (kInvalidInput
// kFeedNotInStock when no live item has that name, unless `in.no_stock`, which
// takes nothing whatever the name; kStockShort when the item does not cover
// it), books the
// "饲料" cost row when it has a batch and an amount, links both to it and
// writes the batch's coefficient into it. An empty operator is `user`.
// `origin` changes the stock, the price and the coefficient as it says; a
// negative price or coefficient, or a status other than the two, is
// kInvalidInput. The row is stored no_stock when it took nothing.
Result<Feeding> CreateFeeding(db::Store::Tx& tx, FeedingInput in, const std::string& user,
                              const std::string& now, const FeedingOrigin& origin = {});

// Rewrites the live feeding `id` (kNotFound "投喂记录不存在"). Stock moves
// only when the feed, the quantity or no_stock changes: then what the feeding
// took is put back (its linked movement's item and quantity; for a feeding
// older than the links, its feed name and quantity when it carries a price)
// and the new feed is taken as on creation; a feeding that goes on taking
// nothing keeps its price (the one history was recorded with), one that
// starts to is priced 0. Otherwise the feeding keeps its price and amount,
// whatever its name. The cost row it tracks follows batch, amount and month.
Result<Feeding> UpdateFeeding(db::Store::Tx& tx, int64_t id, FeedingInput in,
                              const std::string& user, const std::string& now);

// Soft-deletes the live feeding `id` (kNotFound "投喂记录不存在"), puts back
// what it took as an edit does, dated `today`, and removes the cost row it
// tracks. Returns the feeding as it was.
Result<Feeding> DeleteFeeding(db::Store::Tx& tx, int64_t id, const std::string& user,
                              const std::string& today, const std::string& now);

// Reads. `q` is a held connection or a transaction.
// The pond of the live feeding `id`; nullopt when there is none.
Result<std::optional<int64_t>> FindFeedingPond(db::Querier& q, int64_t id);
Result<std::optional<Feeding>> FindFeeding(db::Querier& q, int64_t id);
Result<std::optional<FeedLink>> FindFeedLink(db::Querier& q, int64_t feed_id);
// One page of the live feedings in scope, newest date first, each row every
// column and pond_name, pond_no, batch_no.
Result<db::ListPage> ListFeedings(db::Querier& q, const PondScope& scope,
                                  const FeedingFilter& filter, const db::Page& page);

}  // namespace tidemarsh::domain
