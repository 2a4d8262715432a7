#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// allowed unchecked. The end is the one PondWithdrawals finds, degree-days
// included: the dashboard names the same date.
// REQUIRES: `harvest_date` is a real "YYYY-MM-DD" date, so the text
// comparison with the stored end dates is a date comparison.
Status CheckWithdrawal(db::Querier& q, int64_t pond_id, int64_t batch_id,
                       const std::string& harvest_date, const std::string& today);

// Degree-day withdrawal (度日, °C·d). A drug whose label gives its
// withdrawal in degree-days clears when the daily mean water temperatures of
// the pond, summed from the day after the last treatment day, reach the
// figure. The count is conservative: missing readings never end it sooner.
//   - A day's mean is the mean of that day's readings whose temperature is
//     not 0 (0 is what a form sends when the temperature was not taken, as
//     for pH and oxygen); a mean below 0 counts as 0.
//   - A day without readings between two days with readings counts the lower
//     of the nearest day's mean before it and the nearest after it (the
//     nearest after alone when the pond has no earlier reading).
//   - Days after the pond's last reading day count nothing until a reading
//     of a later day arrives: the period never runs on a guess.
//   - A pond with no temperature reading at all cannot reach any figure: the
//     sale stays refused with a note asking for readings (falling back to
//     the label's days would let fish go before the degree-days may allow).
// Where the medication carries days as well, the later end holds.

// One day's mean water temperature of a pond.
struct DayTemp {
  std::string day;  // "YYYY-MM-DD"
  double mean = 0;
};

// Where a degree-day count stands.
struct DegreeDays {
  double required = 0;
  double counted = 0;        // degree-days counted so far
  std::string reached_on;    // the day the count reaches `required`; "" not yet
  std::string estimate;      // not reached: the projected day, "" when none
  bool no_readings = false;  // the pond has no temperature reading at all
};

// Counts the degree-days after `last_treatment_day`, fed the pond's reading
// days in order. `before` is the nearest reading day on or before the last
// treatment day, if any.
class DegreeDayCounter {
 public:
  DegreeDayCounter(std::string last_treatment_day, double required, std::optional<DayTemp> before);
  // Takes the next reading day (days after the last treatment day, strictly
  // increasing); false once the figure is reached (later days change nothing).
  bool Add(const DayTemp& day);
  // The count, with an estimate when not reached: the mean of the last (up to
  // seven) counted days carried forward.
  DegreeDays Finish() const;

 private:
  std::string last_day_;
  double required_;
  std::optional<DayTemp> before_;
  std::string counted_to_;  // the last day counted; the last treatment day at first
  double counted_ = 0;
  std::string reached_on_;
  std::vector<double> recent_;       // the values of the latest counted days
  std::optional<double> prev_mean_;  // the mean of the latest reading day added
  bool any_reading_ = false;
};

// What a medication's withdrawal is made of.
struct WithdrawalTerms {
  int64_t pond_id = 0;
  std::string start_date;
  int64_t days = 1;
  int64_t withdraw_days = 0;
  double withdraw_degree_days = 0;  // 0: the days alone
};

// The end of one medication's withdrawal.
struct WithdrawalEnd {
  std::string days_until;  // the end by days (WithdrawUntil)
  // The day from which a sale is allowed: the later of both ends; "" while
  // the degree-days are not reached (no sale on any day).
  std::string until;
  std::optional<DegreeDays> degree_days;  // with a degree-day figure
  // How the end was reached, for the pages ("按水温累计 320/500 度日，预计
  // 2027-01-14"); "" for days alone.
  std::string note;
};

// The end of a medication's withdrawal, reading the pond's temperatures.
Result<WithdrawalEnd> EvaluateWithdrawal(db::Querier& q, const WithdrawalTerms& terms);

// The withdrawal holding the fish of a pond: the latest end among the
// standing (not voided) medications that bind them. An end whose degree-days
// are not reached ("" until) is later than any date.
struct ActiveWithdrawal {
  int64_t medication_id = 0;  // the medication ending last
  int64_t pond_id = 0;
  std::string pond_name;
  std::string drug_name;
  WithdrawalEnd end;
};

// The withdrawal of each pond that still holds on `since` (its latest end on
// or after `since`, or not reached), the earliest end first and those without
// a known end last. With `pond_id` > 0 that pond alone, and with `batch_id` >
// 0 as well only the medications of that batch and those given to the pond
// without a batch. The sale check and the dashboard both read this.
Result<std::vector<ActiveWithdrawal>> PondWithdrawals(db::Querier& q, const std::string& since,
                                                      int64_t pond_id = 0, int64_t batch_id = 0);

// PondWithdrawals of every pond on `today`.
Result<std::vector<ActiveWithdrawal>> ActiveWithdrawals(db::Querier& q, const std::string& today);

}  // namespace tidemarsh::domain
