#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/batch.h"

namespace tidemarsh::domain {

// The SQL of the batch table and of its growth samples. It writes what it is
// given and checks no rule: the rules are the services' in batch.h. Works on
// any querier; callers that change rows pass their transaction.
class BatchRepository {
 public:
  explicit BatchRepository(db::Querier& q) : q_(q) {}

  // The batch `id`, deleted or not.
  Result<std::optional<Batch>> Find(int64_t id);
  // The batch `id` unless it is deleted.
  Result<std::optional<Batch>> FindLive(int64_t id);
  // The pond's newest live batch in farming.
  Result<std::optional<Batch>> FindNewestFarming(int64_t pond_id);
  // The pond of the batch `id`, deleted or not; 0 when there is none.
  Result<int64_t> FindPond(int64_t id);

  // Inserts every column of `b` but its id and returns the id; a taken
  // batch_no is kConflict.
  Result<int64_t> Insert(const Batch& b);
  // Rewrites the user's fields (not pond_id, not stock_date) and the seed
  // cost of the live row `id`; returns the number of rows changed (0 or 1).
  Result<int64_t> Update(int64_t id, const BatchInput& in, double seed_cost,
                         const std::string& now);
  Status SetStatus(int64_t id, std::string_view status, const std::string& now);
  Status MarkDeleted(int64_t id, const std::string& now);
  Status SetGrowth(int64_t id, double avg_weight, double survival_rate, double est_weight,
                   const std::string& now);
  // est_weight − kg, never below 0.
  Status LowerWeight(int64_t id, double kg, const std::string& now);

  // Inserts the sample and returns its id.
  Result<int64_t> InsertSample(const GrowthSample& s);
  // Whether the batch has a sample dated after `date`.
  Result<bool> HasSampleAfter(int64_t batch_id, const std::string& date);
  Result<std::optional<GrowthSample>> FindSample(int64_t id);
  Result<db::Json> Samples(int64_t batch_id);

  Result<db::ListPage> List(const PondScope& scope, const BatchFilter& filter,
                            const db::Page& page);
  Result<db::Json> Options(const PondScope& scope, std::optional<int64_t> pond_id);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
