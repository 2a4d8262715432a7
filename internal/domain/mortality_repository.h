#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/mortality.h"

namespace tidemarsh::domain {

// The SQL of the mortality table. It writes what it is given and checks no
// rule: the rules are the services' in mortality.h. Callers that change rows
// pass their transaction.
class MortalityRepository {
 public:
  explicit MortalityRepository(db::Querier& q) : q_(q) {}

  // The entry `id`, deleted or not.
  Result<std::optional<Mortality>> Find(int64_t id);
  // The entry `id` unless it is deleted.
  Result<std::optional<Mortality>> FindLive(int64_t id);
  // The entry of the case `disease_id`, deleted or not.
  Result<std::optional<Mortality>> FindOfCase(int64_t disease_id);
  // Inserts every column of `m` but its id and returns the id.
  Result<int64_t> Insert(const Mortality& m);
  // Rewrites date, count, cause and remark of the live row; rows changed.
  Result<int64_t> Update(int64_t id, const MortalityInput& in, const std::string& now);
  // Rewrites every column of the row `id` but its id and created_at.
  Status Rewrite(int64_t id, const Mortality& m);
  Status MarkDeleted(int64_t id, const std::string& now);

  Result<db::ListPage> List(const PondScope& scope, const MortalityFilter& filter,
                            const db::Page& page);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
