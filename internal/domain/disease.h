#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// The next case number of `year` ("D-2026-007"): one above the highest
// sequence already used that year, deleted cases included, at least three
// digits. Run it in the transaction that inserts the case, so the number
// cannot be taken between the look-up and the insert.
Result<std::string> nextDiseaseNo(db::Querier& q, const std::string& year);

struct CaseBatch {
  int64_t id = 0;
  std::string species;
};

struct CaseBatchLookup {
  std::optional<CaseBatch> batch;
  bool mismatch = false;  // a named batch that is not a live batch of the pond
};

// The batch a new case belongs to. `batch_id` 0 means the pond's newest live
// batch in farming (no batch when the pond has none); any other value must be
// a live batch of that pond, else `mismatch` is set. Errors are storage errors.
Result<CaseBatchLookup> resolveCaseBatch(db::Querier& q, int64_t pond_id, int64_t batch_id);

inline constexpr const char* kBatchMismatch = "所选批次与塘口不匹配";

}  // namespace tidemarsh::domain
