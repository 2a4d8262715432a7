#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// Treatment and withdrawal periods, and the check a sale makes against them.
// Every count is taken on civil calendar dates (base/dates.h), never on
// elapsed seconds, so neither the machine's time zone nor a daylight-saving
// day can move a withdrawal end by a day.

// Treatment days below 1 count as 1; negative withdrawal days as 0.
int64_t NormalTreatmentDays(int64_t days);
int64_t NormalWithdrawDays(int64_t withdraw_days);

// The last day on which the treated fish must not be sold: the last treatment
// day (start + days − 1) plus the withdrawal days, after normalising both.
// A start that is not a real "YYYY-MM-DD" date comes back unchanged.
std::string WithdrawUntil(std::string_view start_date, int64_t days, int64_t withdraw_days);

// Whole days from `today` to `until` (until 2025-03-10 seen on 2025-03-02
// gives 8); 0 once `until` is today or past, and 0 for a text that is not a date.
long long WithdrawRemaining(std::string_view until, std::string_view today);

// The latest `withdraw_until` among the medications of `pond_id` that bind a
// sale of `batch_id`: with a batch, those of that batch and those given to the
// pond without a batch; with batch 0, every medication of the pond. Every
// medication row counts (they are never deleted, and a deleted disease case
// does not end its withdrawal). "" when there is none.
Result<std::string> LatestWithdrawUntil(db::Querier& q, int64_t pond_id, int64_t batch_id);

// The refusal text of a sale while the withdrawal lasts until `until`: the
// first day a sale is allowed (`until` itself) and the days from `today` to it.
std::string WithdrawMessage(const std::string& until, const std::string& today);

// Whether fish of the pond (and batch, 0 for none) may be sold on
// `harvest_date`: OK, or kWithdrawalRefused with the refusal text (its days
// counted from `today`). A sale on the last day of the period is allowed. A
// failed read of the medications is its own error, never OK: a sale is never
// allowed unchecked.
// REQUIRES: `harvest_date` is a real "YYYY-MM-DD" date, so the text
// comparison with the stored end dates is a date comparison.
Status CheckWithdrawal(db::Querier& q, int64_t pond_id, int64_t batch_id,
                       const std::string& harvest_date, const std::string& today);

}  // namespace tidemarsh::domain
