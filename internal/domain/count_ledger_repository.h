#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/count_ledger.h"

namespace tidemarsh::domain {

// The reads a count ledger is worked out from, for one batch or many at a
// time (each a single statement over the given ids), and the write of the
// figures the batch row keeps. Records of deleted batches are read as
// stored; deleted deaths, orders and stocktakes are left out.
class CountLedgerRepository {
 public:
  explicit CountLedgerRepository(db::Querier& q) : q_(q) {}

  // The batches among `ids`, deleted or not, in id order.
  Result<std::vector<LedgerStocking>> Stockings(const std::vector<int64_t>& ids);
  Result<std::map<int64_t, std::vector<LedgerSample>>> Samples(const std::vector<int64_t>& ids);
  Result<std::map<int64_t, std::vector<LedgerHarvest>>> Harvests(const std::vector<int64_t>& ids);
  Result<std::map<int64_t, std::vector<LedgerStocktake>>> Stocktakes(
      const std::vector<int64_t>& ids);
  // Every live death of the batch, oldest first.
  Result<std::vector<LedgerDeath>> Deaths(int64_t batch_id);
  // Per batch, the fish of its live deaths dated after the given date (""
  // for all) and on or before `as_of`.
  Result<std::map<int64_t, int64_t>> DeathsAfter(
      const std::vector<std::pair<int64_t, std::string>>& after, std::string_view as_of);
  // The text of the parameter kDailyGainConfig; "" when unset.
  Result<std::string> DailyGainTable();

  Status WriteFigures(int64_t batch_id, double est_weight, double survival_rate, double avg_weight);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
