#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// A column of a report table: the row key it shows, its heading and its width
// in pixels.
struct ReportColumn {
  const char* key;
  const char* label;
  int width;
};

// The date range of a report. Either bound may be empty, meaning no bound on
// that side. `from` and `to` are "YYYY-MM-DD" otherwise.
struct ReportRange {
  std::string from;
  std::string to;
};

// Reads the two range parameters. `has_from`/`has_to` tell whether the
// parameter was sent at all. An absent `date_from` is the first day of
// `today`'s month, an absent `date_to` is `today`; a sent but empty (or blank)
// one is no bound. "YYYY-MM" stands for the first day of that month as a start
// and for its last day as an end. Any other text than a real "YYYY-MM-DD" is
// an error carrying the message for the user.
Result<ReportRange> ParseReportRange(bool has_from, std::string_view from, bool has_to,
                                     std::string_view to, std::string_view today);

// One of the fixed reports.
struct ReportDef {
  const char* type;
  const char* title;
  std::vector<ReportColumn> columns;
};

// The report of `type` (case-sensitive), or nullptr for an unknown type.
const ReportDef* FindReport(std::string_view type);
// All reports in the order the report page offers them.
const std::vector<ReportDef>& Reports();

// Where the pond, feed, water and sales reports take their figures from: the
// month summaries, with the days of partial months at the range's edges read
// from the records (what the program answers), or the records alone (the
// reference the summaries are proved against; the same figures).
enum class ReportSource { kSummaries, kRecords };

// The whole answer {title, columns, rows, summary, date_from, date_to} of a
// known report. Rows carry their values as stored; money and weight figures
// computed here are rounded to two decimals. The cost report runs over all
// batches (the newest 300) with costs running to `today`, its unit_cost per
// jin. Only the cost report's batch query fails the report; any other failing
// query gives no rows.
Result<db::Json> BuildReport(db::Querier& q, const ReportDef& def, const ReportRange& r,
                             const std::string& today,
                             ReportSource source = ReportSource::kSummaries);

}  // namespace tidemarsh::domain
