#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/water.h"

namespace tidemarsh::domain {

// The SQL of the water_log table. It writes what it is given and checks no
// rule: the rules are the services' in water.h.
class WaterRepository {
 public:
  explicit WaterRepository(db::Querier& q) : q_(q) {}

  // The record `id` unless it is deleted.
  Result<std::optional<WaterRecord>> FindLive(int64_t id);
  // Inserts the record with its conclusion; returns its id.
  Result<int64_t> Insert(const WaterInput& in, const std::string& result, const std::string& now);
  // Rewrites the live row `id`; returns the rows changed (0 or 1).
  Result<int64_t> Update(int64_t id, const WaterInput& in, const std::string& result,
                         const std::string& now);
  Status MarkDeleted(int64_t id, const std::string& now);

  Result<db::ListPage> List(const PondScope& scope, const WaterFilter& filter,
                            const db::Page& page);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
