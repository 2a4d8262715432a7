#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// The SQL of the pond table. It writes what it is given and checks no rule:
// the rules are the services' in pond.h. Works on any querier; callers that
// change rows pass their transaction.
class PondRepository {
 public:
  explicit PondRepository(db::Querier& q) : q_(q) {}

  // The pond `id`, deleted or not.
  Result<std::optional<Pond>> Find(int64_t id);
  // The pond `id` unless it is deleted.
  Result<std::optional<Pond>> FindLive(int64_t id);
  // Inserts the row and returns its id; a taken pond_no is kConflict.
  Result<int64_t> Insert(const PondInput& in, const std::string& now);
  // Rewrites the live row `id`; returns the number of rows changed (0 or 1).
  Result<int64_t> Update(int64_t id, const PondInput& in, const std::string& now);
  Status MarkDeleted(int64_t id, const std::string& now);
  // Sets the status; with `only_from`, only a pond whose status is that.
  Status SetStatus(int64_t id, std::string_view status, const std::string& now,
                   std::optional<std::string_view> only_from = std::nullopt);
  // The live batches farmed in the pond now.
  Result<int64_t> CountFarmingBatches(int64_t id);

  Result<db::ListPage> List(const PondScope& scope, const PondFilter& filter, const db::Page& page);
  Result<db::Json> Options(const PondScope& scope);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
