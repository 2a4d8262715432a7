#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// The two batch statuses.
inline constexpr const char* kBatchFarming = "养殖中";
inline constexpr const char* kBatchFinished = "已出完";

// The seed cost row a stocking books in the cost ledger.
inline constexpr const char* kSeedCostSource = "放苗登记";
inline constexpr const char* kSeedCostRemark = "按放苗金额一次性计入";

// The fields a user writes. On an edit pond_id and stock_date are not part of
// the request: they stay as stocked.
struct BatchInput {
  int64_t pond_id = 0;
  std::string species;
  std::string stock_date;
  double qty = 0;
  std::string size;
  double unit_price = 0;
  std::string supplier;
  std::string expect_date;
  std::string remark;
};

// A batch row, with the name of its pond (deleted or not; "" when the pond
// row is missing).
struct Batch : BatchInput {
  int64_t id = 0;
  std::string batch_no;
  double seed_cost = 0;
  double survival_rate = 0;
  double avg_weight = 0;
  double est_weight = 0;
  std::string status;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
  std::string pond_name;
};

// The filters of the batch list; empty values filter nothing.
struct BatchFilter {
  std::optional<int64_t> pond_id;  // exactly this pond
  std::string species;             // exactly this species
  std::string status;              // exactly this status
  std::string keyword;             // batch_no or species contains it (the list keyword rule)
};

// One weighing of a batch.
struct SampleInput {
  int64_t batch_id = 0;  // 0, or the batch sampled (the page sends it)
  std::string sample_date;
  int64_t sample_qty = 0;
  double avg_weight = 0;     // grams per fish
  double survival_rate = 0;  // percent typed by farms that keep one; 0: the ledger's count
  std::string remark;
};

// A growth_sample row.
struct GrowthSample : SampleInput {
  int64_t id = 0;
  double est_weight = 0;
  std::string created_at;
};

// The stocking size of a batch in grams per fish, read from free text.
//
// - A count per weight unit is turned into grams per fish: "20尾/公斤" is
//   1000 / 20 = 50 g, "10-15尾/斤" is 500 / 12.5 = 40 g (a range counts as its
//   midpoint; 斤 is 500 g, 公斤, 千克 and kg are 1000 g).
// - Otherwise the first number is the size in grams ("50 g / 8 cm" 50, "50"
//   50), except that a length alone ("8 cm", with no "g" or "克") is 0.
// - No number at all gives 0.
double parseSizeGram(std::string_view size);

// The standing weight in kilograms of `qty` fish at `survival` percent and
// `avg_weight` grams each, rounded to two decimals.
double EstimateWeight(double qty, double survival, double avg_weight);

// The seed cost of a stocking: qty × unit price at two decimals.
double SeedCost(double qty, double unit_price);

// The rules of a new batch; the first broken is a kInvalidInput with its
// message. Nothing is trimmed: species is stored as sent.
Status NormalizeBatch(BatchInput& in);
// The rules of an edit (pond_id and stock_date are not read).
Status NormalizeBatchEdit(BatchInput& in);
// The rules of a sample's own fields.
Status NormalizeSample(SampleInput& in);

// The services. Each takes the caller's transaction (the caller commits and
// logs) and the request as typed input; `now` is the time written.

// Stocks a batch into the live pond `in.pond_id` ("所选塘口不存在" when there
// is none): the next batch number of the stocking year, survival 100, the
// stocking size as average weight, the seed cost, status "养殖中"; a
// positive seed cost books its "苗种" ledger row; the pond is farmed.
// `batch_no`, when not blank, is the number the batch keeps instead (a batch
// brought in from the farm's earlier records); one taken by any batch,
// deleted ones included, is kInvalidInput "批次号已存在".
Result<Batch> CreateBatch(db::Store::Tx& tx, BatchInput in, const std::string& now,
                          const std::string& batch_no = "");
// Rewrites the user's fields of the live batch `id` (kNotFound "批次不存在")
// and its seed cost; the "苗种" ledger row follows the new seed cost. The
// weights and the status stay.
Result<Batch> UpdateBatch(db::Store::Tx& tx, int64_t id, BatchInput in, const std::string& now);
// Records a weighing of the live batch `batch_id` (kNotFound "批次不存在"):
// the standing weight is estimated again from the stocked count, the
// sample's survival (the batch's when 0, 100 when both are 0) and its
// average weight, and the batch takes all three, unless a sample dated after
// this one is already recorded (the latest-dated sample holds the figures).
// Returns the batch as the sample left it. A sample naming another batch is
// kInvalidInput.
Result<Batch> AddGrowthSample(db::Store::Tx& tx, int64_t batch_id, SampleInput in,
                              const std::string& now);
// Closes the live batch `id` in farming (kConflict "仅养殖中的批次可以结算"
// otherwise): status "已出完"; its pond waits for cleaning once no other
// batch is farmed in it. Returns the batch as it was.
Result<Batch> FinishBatch(db::Store::Tx& tx, int64_t id, const std::string& now);
// Soft-deletes the live batch `id` (kNotFound "批次不存在"); its pond is
// empty once no other batch is farmed in it. Samples, feedings, cost rows
// and orders of the batch stay. Returns the batch as it was.
Result<Batch> DeleteBatch(db::Store::Tx& tx, int64_t id, const std::string& now);
// Fish left the pond: the batch's standing weight drops by `kg`, never
// below 0.
Status LowerStandingWeight(db::Store::Tx& tx, int64_t batch_id, double kg, const std::string& now);

// Reads. `q` is a held connection or a transaction.
// The pond of the batch `id`, deleted or not; 0 when there is no such row.
// The pond a scope check of a batch's route is made on.
Result<int64_t> FindBatchPond(db::Querier& q, int64_t id);
Result<std::optional<Batch>> FindBatch(db::Querier& q, int64_t id);
// One page of the live batches in scope, newest first; each row every
// column and pond_name, pond_no, feed_total (kg of live feedings) and
// harvest_total (net kg of live orders).
Result<db::ListPage> ListBatches(db::Querier& q, const PondScope& scope, const BatchFilter& filter,
                                 const db::Page& page);
// Every live batch in farming in scope (and in the pond, when given), newest
// first: id, batch_no, species, pond_id, pond_name, est_weight.
Result<db::Json> BatchOptions(db::Querier& q, const PondScope& scope,
                              std::optional<int64_t> pond_id);
// Every sample of the batch, newest sample date first, then newest id.
Result<db::Json> ListGrowthSamples(db::Querier& q, int64_t batch_id);

}  // namespace tidemarsh::domain
