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
// needs it (the daily ration) goes through here, so that a ledger of deaths,
// stocktakes and sales can replace the estimate below without touching its
// callers. Today the batch row is all there is: the count stocked × the
// survival rate (replaced by each growth sample), or the standing weight
// est_weight (re-estimated by each sample and lowered by harvests) divided by
// the average weight when that is lower. The standing weight is est_weight
// as it stands.
Result<std::vector<FishCount>> PondFishCount(db::Querier& q, int64_t pond_id);

}  // namespace tidemarsh::domain
