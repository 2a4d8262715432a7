#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::db {

// The summaries: one `month_summary` row per pond, batch (0 for none) and
// month "YYYY-MM" that has a record, and one `day_summary` row with the same
// columns per pond, batch and day "YYYY-MM-DD", holding for that period the live
// feedings (count, kg, amount), the live water readings (count, the sums of
// pH, DO, NH3 and NO2, the readings not "正常", the latest time, the
// readings that measured oxygen), the
// standing (not voided) medications (count, quantity, amount) and the live harvest orders (count,
// net kg, amount, paid, unpaid). Beside them `batch.feed_total`: the kg of a
// batch's live feedings, which the feed coefficient divides.
//
// They are derived rows: every figure is what the records of that month say,
// so a report adds whole months from the month rows and the days of a
// partial month from the day rows: never more than a month and two months'
// days of rows per key, however long the range. The write services refresh
// the keys a record leaves and enters in the same transaction as the record;
// a refresh recomputes the month and the day of one pond and batch from the
// records, so they never drift. A month is the first seven characters of the
// record's date or time, a day the first ten.

// Creates the table, its indexes and batch.feed_total (the migration).
Status CreateSummaryTables(Querier& q);
// Adds the count of the water readings that measured oxygen (do_count, the
// divisor of the mean oxygen; a reading without one is NULL), a later
// migration's; the rows are then built again.
Status AddOxygenCount(Querier& q);

// Creates `day_summary` (the migration).
Status CreateDaySummaryTable(Querier& q);

// Recomputes every summary row and every batch's feed total from the
// records; the month rows with the feed totals, or the day rows, alone.
// REQUIRES: inside a transaction.
Status RebuildSummaries(Querier& q);
Status RebuildMonthSummaries(Querier& q);
Status RebuildDaySummaries(Querier& q);

// Recompute one key from the records, its month and its day: the feedings
// of `pond_id` and `batch_id` (0: none) on the date `date`, and then that
// batch's feed total; the water readings of the pond at `time`; the
// medications; the harvest orders. A key left with no records loses its row.
Status RefreshFeedMonth(Querier& q, int64_t pond_id, int64_t batch_id, std::string_view date);
Status RefreshWaterMonth(Querier& q, int64_t pond_id, std::string_view time);
Status RefreshMedicationMonth(Querier& q, int64_t pond_id, int64_t batch_id, std::string_view date);
Status RefreshHarvestMonth(Querier& q, int64_t pond_id, int64_t batch_id, std::string_view date);

// Compares the kept rows (months and days) and feed totals with a recomputation from the
// records; one line per difference (at most `limit`), empty when they agree.
// Counts and times must be equal, sums within 0.001 (the order of adding
// differs, nothing else).
Result<std::vector<std::string>> CheckSummaries(Querier& q, size_t limit = 20);

// "YYYY-MM" of the month after / before `month` ("YYYY-MM").
std::string NextMonth(std::string_view month);
std::string PreviousMonth(std::string_view month);

}  // namespace tidemarsh::db
