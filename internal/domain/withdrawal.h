#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidemarsh::domain {

// Day arithmetic for treatment and withdrawal periods. Every count is taken on
// civil calendar dates, never on elapsed seconds, so neither the machine's time
// zone nor a daylight-saving day can move a withdrawal end by a day.

// The date `n` days after `date` ("YYYY-MM-DD"). A text that is not a real
// date in that exact form comes back unchanged.
std::string addDays(std::string_view date, long long n);

// Whole days from `from` to `to` ("YYYY-MM-DD" both); 0 when either is not a
// real date, and never below 0.
long long daysBetween(std::string_view from, std::string_view to);

// Treatment days below 1 count as 1; negative withdrawal days as 0.
int64_t normalTreatmentDays(int64_t days);
int64_t normalWithdrawDays(int64_t withdraw_days);

// The last day on which the treated fish must not be sold: the last treatment
// day (start + days − 1) plus the withdrawal days, after normalising both.
// A start that is not a real date comes back unchanged.
std::string withdrawUntil(std::string_view start_date, int64_t days, int64_t withdraw_days);

// Whole days from `today` to `until` (until 2025-03-10 seen on 2025-03-02
// gives 8); 0 once `until` is today or past, and 0 for a text that is not a date.
long long withdrawRemaining(std::string_view until, std::string_view today);

}  // namespace tidemarsh::domain
