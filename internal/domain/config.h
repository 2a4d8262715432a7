#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// One business parameter: a key and its text value (sys_config).
struct ConfigEntry {
  std::string key;
  std::string value;
};

// Checks the entries: every key is not blank, and the parameters the program
// reads as numbers stay readable (plain decimals above 0, whole for the two
// counts); any other key takes any text. kInvalidInput "参数格式不正确".
Status NormalizeConfigs(const std::vector<ConfigEntry>& entries);

// Writes every entry, creating unknown keys in the group "business" and
// keeping the group of known ones. The caller commits (all or nothing) and
// logs.
Status UpdateConfigs(db::Store::Tx& tx, const std::vector<ConfigEntry>& entries,
                     const std::string& now);

// Every parameter by key.
Result<std::vector<ConfigEntry>> ListConfigs(db::Querier& q);

}  // namespace tidemarsh::domain
