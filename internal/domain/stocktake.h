#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"
#include "internal/domain/count_ledger.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// How a stocktake's number was found.
inline constexpr const char* kCounted = "清点";
inline constexpr const char* kEstimated = "估算";

// The fields of a stocktake (盘塘) a user writes.
struct StocktakeInput {
  std::string take_date;  // "YYYY-MM-DD"
  int64_t qty = 0;        // fish counted or estimated
  double avg_weight = 0;  // grams; 0: not weighed
  std::string method;     // "清点" or "估算"; empty: "清点"
  std::string remark;
};

// A stocktake row. `unit_cost` is the batch's cost per kg when it was
// taken: its variance is valued at that price for good.
struct Stocktake : StocktakeInput {
  int64_t id = 0;
  int64_t batch_id = 0;
  int64_t pond_id = 0;
  double unit_cost = 0;
  std::string operator_name;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// Checks the fields (a real date not after `today`, counts and weights not
// negative, a known method) and fills the default method.
Status NormalizeStocktake(StocktakeInput& in, const std::string& today);

// The services. Each takes the caller's transaction (the caller commits and
// logs); `user` is the signed-in account's display name and `now` the time
// written. Each writes the batch's figures again (RefreshBatchFigures).

// Records a stocktake of the live batch `batch_id` in farming (kNotFound
// "批次不存在"; kConflict for a closed batch or a second stocktake of the
// same day), dated on or after its stocking. The ledger sets the count to
// it from that day on. Returns it with its variance.
struct RecordedStocktake {
  Stocktake take;
  StocktakeResult variance;
};
Result<RecordedStocktake> CreateStocktake(db::Store::Tx& tx, int64_t batch_id, StocktakeInput in,
                                          const std::string& user, const std::string& now);
// Soft-deletes the live stocktake `id` (kNotFound "盘点记录不存在"); the
// ledger runs on the records without it. Returns it as it was.
Result<Stocktake> DeleteStocktake(db::Store::Tx& tx, int64_t id, const std::string& now);

// Reads. The pond of the live stocktake `id`; nullopt when there is none.
Result<std::optional<int64_t>> FindStocktakePond(db::Querier& q, int64_t id);
Result<std::optional<Stocktake>> FindStocktake(db::Querier& q, int64_t id);

// The rows of the stocktake variance report: every live stocktake of a live
// batch in a pond of `scope` dated from `from` to `to` (either empty: no
// bound), newest first, each with its batch, pond, book and counted figures,
// variances and value as the ledger gives them on `today`.
Result<db::Json> StocktakeVarianceRows(db::Querier& q, const PondScope& scope,
                                       const std::string& from, const std::string& to,
                                       const std::string& today);

}  // namespace tidemarsh::domain
