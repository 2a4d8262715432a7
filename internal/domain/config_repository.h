#pragma once

#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/config.h"

namespace tidemarsh::domain {

// The SQL of the sys_config table. It writes what it is given and checks no
// rule: the rules are the services' in config.h.
class ConfigRepository {
 public:
  explicit ConfigRepository(db::Querier& q) : q_(q) {}

  // Inserts the key in the group "business", or replaces the value of a key
  // that exists (its group stays).
  Status Upsert(const ConfigEntry& e, const std::string& now);
  Result<std::vector<ConfigEntry>> List();

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
