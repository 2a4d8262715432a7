#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// A live record an imported row names by its number, code or name.
struct ImportRef {
  int64_t id = 0;
  int64_t pond_id = 0;  // the record's pond, for records bound to one
};

// The look-ups of the records an imported row refers to. Live records only;
// each answers every match, so the caller can tell none from several.
class ImportRepository {
 public:
  explicit ImportRepository(db::Querier& q) : q_(q) {}

  Result<std::vector<ImportRef>> PondsByNo(const std::string& pond_no);
  Result<std::vector<ImportRef>> PondsByName(const std::string& name);
  Result<std::vector<ImportRef>> BatchesByNo(const std::string& batch_no);
  Result<std::vector<ImportRef>> CustomersByName(const std::string& name);
  Result<std::vector<ImportRef>> StaffByNo(const std::string& staff_no);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
