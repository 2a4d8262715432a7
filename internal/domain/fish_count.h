#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// The fish of one batch in farming: how many, what one weighs and what they
// all weigh. The daily ration stands on these figures.
struct FishCount {
  int64_t batch_id = 0;
  std::string batch_no;
  std::string species;
  double count = 0;       // fish (尾)
  double avg_weight = 0;  // grams per fish
  double biomass_kg = 0;  // the standing weight
};

// The fish of each live batch in farming in `pond_id`, by batch id.
//
// This is the one read of the number of fish in a pond: every figure that
// needs it (the daily ration) goes through here. It reads the batch row's
// figures, which the count ledger writes in the transaction of every record
// that moves the count (RefreshBatchFigures, count_ledger.h): est_weight is
// the ledger's standing count × its average weight, survival_rate its
// standing ÷ stocked. The count is stocked × survival, never more than the
// standing weight allows at the average weight.
Result<std::vector<FishCount>> PondFishCount(db::Querier& q, int64_t pond_id);

}  // namespace tidemarsh::domain
