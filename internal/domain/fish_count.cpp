#include "internal/domain/fish_count.h"

#include <algorithm>
#include <cmath>

#include "internal/base/decimal.h"
#include "internal/database/typed_rows.h"
#include "internal/domain/batch.h"

namespace tidemarsh::domain {

Result<std::vector<FishCount>> PondFishCount(db::Querier& q, int64_t pond_id) {
  return db::QueryAll(
      q,
      "SELECT id, batch_no, species, qty, survival_rate, avg_weight, est_weight FROM batch "
      "WHERE pond_id = ? AND is_deleted = 0 AND status = ? ORDER BY id",
      {pond_id, std::string(kBatchFarming)}, [](const db::Stmt& s) {
        FishCount f;
        f.batch_id = s.Int(0);
        f.batch_no = s.Text(1);
        f.species = s.Text(2);
        const double stocked = std::max(s.Float(3), 0.0);
        const double survival = std::clamp(s.Float(4), 0.0, 100.0);
        f.avg_weight = std::max(s.Float(5), 0.0);
        const double standing = std::max(s.Float(6), 0.0);
        f.biomass_kg = standing;
        // A weight out of step with the count (kilograms typed as grams in
        // an old file) must not multiply the fish: the lower of the two.
        f.count = std::floor(stocked * survival / 100);
        if (f.avg_weight > 0)
          f.count = std::min(f.count, std::floor(standing * 1000 / f.avg_weight));
        return f;
      });
}

}  // namespace tidemarsh::domain
