#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"
#include "internal/domain/growth_curve.h"

namespace tidemarsh::domain {

// ---- The count ledger of a batch ----
//
// Nothing stores how many fish stand in a pond: the figure is worked out
// from the records each time, so an edited or deleted record can never leave
// a stale count behind.
//
//   standing = stocked − deaths − harvested ± resets
//
// Events run in date order; within one day deaths come first, then
// harvests, then a sample's typed survival, then a stocktake (the day's
// closing count). A stocktake sets the count to what was counted; the
// difference from the book is its variance. A growth sample that carries a
// survival figure (farms that keep typing one) sets the count to stocked ×
// survival the same way. A harvest takes out the count on its order, or,
// without one, its net weight divided by the average weight of that day.
// Counted fish taken out (deaths, orders with a count) may not leave fewer
// than none: RefreshBatchFigures refuses the write that would. An order
// without a count takes out at most what stands. Weights and survival never
// go below 0.
//
// The average weight of a day comes from the growth curve (growth_curve.h)
// through the stocking size, the samples and the stocktakes' weights; the
// standing weight is standing count × that weight. A batch that is no longer
// in farming stands at 0 kg.

// The business parameter holding the expected daily gain per species, a JSON
// object of grams a day ({"草鱼": 3.5}); a species not in it, or a value that
// is not a positive number, is held after its last weighing.
inline constexpr const char* kDailyGainConfig = "daily_gain";

// What a batch's ledger is worked out from.
struct LedgerStocking {
  int64_t batch_id = 0;
  std::string batch_no;
  std::string species;
  std::string stock_date;
  int64_t qty = 0;      // stocked fish
  double grams = 0;     // the stocking size, grams per fish (0: not a weight)
  bool farming = true;  // false once the batch is closed ("已出完")
};

struct LedgerDeath {
  int64_t id = 0;
  std::string date;
  int64_t qty = 0;
  std::string cause;
  int64_t disease_id = 0;  // 0: entered as a death, not a disease case's deaths
};

struct LedgerHarvest {
  int64_t id = 0;
  std::string date;
  std::string order_no;
  double net = 0;          // kg
  int64_t fish_count = 0;  // 0: not counted, taken from the weight
};

struct LedgerSample {
  int64_t id = 0;
  std::string date;
  double avg_weight = 0;     // grams
  double survival_rate = 0;  // percent typed with the sample; 0: none
};

struct LedgerStocktake {
  int64_t id = 0;
  std::string date;
  int64_t qty = 0;
  double avg_weight = 0;  // grams; 0: not weighed (the curve's weight of the day)
  double unit_cost = 0;   // yuan per kg when it was taken
  std::string method;
  std::string remark;
  std::string operator_name;
};

struct LedgerInput {
  LedgerStocking batch;
  std::vector<LedgerDeath> deaths;
  std::vector<LedgerHarvest> harvests;
  std::vector<LedgerSample> samples;
  std::vector<LedgerStocktake> stocktakes;
  double daily_gain = 0;  // grams a day after the last weighing; 0: held
};

// A harvest order as the ledger counted it.
struct HarvestCount {
  LedgerHarvest harvest;
  int64_t fish = 0;        // fish taken out
  bool estimated = false;  // converted from the net weight
  double grams = 0;        // the day's average weight the conversion used
};

// A stocktake with its variance against the book.
struct StocktakeResult {
  LedgerStocktake take;
  int64_t book_qty = 0;   // the count the records gave just before it
  double book_grams = 0;  // the weight the curve gave without this stocktake
  double book_kg = 0;
  double counted_grams = 0;  // its own weight, or the book's when not weighed
  double counted_kg = 0;
  int64_t qty_variance = 0;  // counted − book
  double kg_variance = 0;
  double value = 0;  // kg_variance × unit_cost, yuan
};

struct CausedDeaths {
  std::string cause;
  int64_t qty = 0;
};

// One day of the ledger, after its events.
struct LedgerPoint {
  std::string date;
  int64_t standing = 0;
  WeightAt weight;
  double biomass = 0;  // kg
};

// A growth sample with the count it was weighed against.
struct SamplePoint {
  LedgerSample sample;
  int64_t standing = 0;
  double biomass = 0;  // kg: that count at the sample's weight
};

// How the standing count was last set.
enum class CountBasis {
  kRecords,    // from the stocked count and the records since
  kSurvival,   // from a sample's typed survival and the records since
  kStocktake,  // from a stocktake's count and the records since
};

struct CountLedger {
  std::string as_of;
  int64_t stocked = 0;
  int64_t deaths = 0;
  int64_t harvested = 0;
  int64_t stocktake_adjusted = 0;  // sum of the stocktakes' variances
  int64_t survival_adjusted = 0;   // sum of what typed survival figures changed
  int64_t standing = 0;
  std::vector<CausedDeaths> deaths_by_cause;  // most deaths first
  std::vector<HarvestCount> harvests;
  std::vector<StocktakeResult> stocktakes;
  CountBasis count_basis = CountBasis::kRecords;
  std::string count_date;            // the date of that stocktake or sample; "" for kRecords
  double survival = 0;               // standing ÷ stocked, percent at two decimals
  double survival_override = 0;      // the typed survival the count stands on; 0: computed
  WeightAt weight;                   // on as_of
  double biomass = 0;                // kg on as_of; 0 for a batch no longer in farming
  double stocked_kg = 0;             // stocked × stocking size
  double harvested_kg = 0;           // net kg of the orders up to as_of
  bool harvest_estimated = false;    // some harvested count was converted from weight
  std::vector<LedgerPoint> series;   // each day with a record, and as_of
  std::vector<SamplePoint> samples;  // up to as_of, by id

  // Kilograms the batch put on: what stands and what was sold, less what was
  // stocked; the feed coefficient divides the feed by it.
  double Gain() const;
};

// The ledger of `in` on `as_of` ("YYYY-MM-DD"): only records dated on or
// before it count.
CountLedger ComputeLedger(const LedgerInput& in, std::string_view as_of);

// The expected daily gain of `species` from the text of the parameter
// `daily_gain`; 0 when absent or unusable.
double DailyGainOf(std::string_view table_text, std::string_view species);

// ---- Reads and the figures the batch row keeps ----

// The whole ledger of the batch `batch_id` (deleted or not) on `as_of`;
// kNotFound "批次不存在" when there is no such batch.
Result<CountLedger> BatchLedger(db::Querier& q, int64_t batch_id, std::string_view as_of);

// The figures of many batches on `as_of`, by batch id, for lists and sums.
// The same arithmetic as BatchLedger; deaths are summed in the database
// from the last count reset on, so a long history costs no more than a
// short one. Ids that are no batch are left out.
struct BatchStanding {
  int64_t batch_id = 0;
  int64_t stocked = 0;
  int64_t standing = 0;
  double survival = 0;
  WeightAt weight;
  double biomass = 0;
  double stocked_kg = 0;
  double harvested_kg = 0;
  double Gain() const;
};
Result<std::map<int64_t, BatchStanding>> StandingOf(db::Querier& q,
                                                    const std::vector<int64_t>& batch_ids,
                                                    std::string_view as_of);

// The first day on which the counted fish taken out (deaths, counted
// orders) leave fewer than none standing; nullopt when the count holds.
std::optional<LedgerPoint> FirstNegative(const CountLedger& l);

// Writes the batch's standing weight, survival and average weight on the
// date of `now` into its row (est_weight, survival_rate, avg_weight), the
// copy that lists reading the table show. Every service that changes a
// record of the ledger calls it in its transaction, after its write: a
// ledger that would go below 0 fish on any day is kConflict naming the day,
// and the caller's transaction is not committed.
Status RefreshBatchFigures(db::Store::Tx& tx, int64_t batch_id, const std::string& now);

// Makes a service's writes to the records of a count all or nothing inside
// the caller's transaction: made before the first write, it opens a
// savepoint; unless Keep() is called, leaving the scope undoes every write
// since, so a refusal found after writing (RefreshBatchFigures) leaves the
// transaction as it was for a caller that goes on with it.
class CountWriteScope {
 public:
  explicit CountWriteScope(db::Querier& q);
  ~CountWriteScope();
  CountWriteScope(const CountWriteScope&) = delete;
  CountWriteScope& operator=(const CountWriteScope&) = delete;
  void Keep() { keep_ = true; }

 private:
  db::Querier& q_;
  bool open_ = false;
  bool keep_ = false;
};

// The ledger's answer for the batch page.
db::Json LedgerJson(const CountLedger& l);

}  // namespace tidemarsh::domain
