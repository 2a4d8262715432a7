#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/dict.h"

namespace tidemarsh::domain {

// The SQL of the dict_item table. It writes what it is given and checks no
// rule: the rules are the services' in dict.h.
class DictRepository {
 public:
  explicit DictRepository(db::Querier& q) : q_(q) {}

  // The entry `id` unless deleted.
  Result<std::optional<DictEntry>> FindLive(int64_t id);
  // Inserts an active entry; returns its id.
  Result<int64_t> Insert(const DictInput& in, const std::string& now);
  // Rewrites the texts (type aside) of the live entry; returns the rows changed.
  Result<int64_t> Update(int64_t id, const DictInput& in, const std::string& now);
  Status MarkDeleted(int64_t id, const std::string& now);
  Result<db::Json> List(const DictFilter& filter);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
