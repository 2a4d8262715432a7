#pragma once

#include <cstdint>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// The outcome of the withdrawal check for one sale.
struct WithdrawCheck {
  // The latest end of a withdrawal period that applies ("" when none).
  std::string until;
  // OK when the sale may go ahead; otherwise the refusal message for the user.
  Status status;
};

// The latest `withdraw_until` among the medications of `pond_id` that bind a
// sale of `batch_id`: with a batch, those of that batch and those given to the
// pond without a batch; with batch 0, every medication of the pond. Every
// medication row counts (they are never deleted, and a deleted disease case
// does not end its withdrawal). "" when there is none.
Result<std::string> latestWithdrawUntil(db::Querier& q, int64_t pond_id, int64_t batch_id);

// The refusal text for a sale on `harvest_date` while the withdrawal lasts
// until `until`; the remaining days are counted on calendar dates, never
// below 0.
std::string WithdrawMessage(const std::string& until, const std::string& harvest_date);

// Whether fish of the pond (and batch, 0 for none) may be sold on
// `harvest_date`. REQUIRES: `harvest_date` is a real "YYYY-MM-DD" date, so the
// text comparison with the stored end dates is a date comparison. A sale on
// the last day of the period is allowed. A storage failure comes back as the
// refusal, carrying the engine's text: a sale is never allowed unchecked.
WithdrawCheck checkWithdraw(db::Querier& q, int64_t pond_id, int64_t batch_id,
                            const std::string& harvest_date);

}  // namespace tidemarsh::domain
