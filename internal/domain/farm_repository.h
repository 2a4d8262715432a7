#pragma once

#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/farm.h"

namespace tidemarsh::domain {

// The SQL of the sys_farm row. It writes what it is given and checks no
// rule: the rules are the services' in farm.h.
class FarmRepository {
 public:
  explicit FarmRepository(db::Querier& q) : q_(q) {}

  // The row as JSON (every column of the profile), or nullopt.
  Result<std::optional<db::Json>> FindRow();
  Result<std::optional<Farm>> Find();
  // Rewrites the row; returns the rows changed (0 when it is missing).
  Result<int64_t> Update(const FarmInput& in, const std::string& now);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
