#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidemarsh {

// A calendar date without a time zone. All day arithmetic in the program is
// done on these, never on elapsed seconds, so daylight-saving days and time
// zones never change a day count.
struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;

  // Days since 1970-01-01 (negative before it).
  long long Serial() const;
  static CivilDate FromSerial(long long days);
  std::string ToString() const;  // "YYYY-MM-DD"
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Reads exactly "YYYY-MM-DD" naming a real calendar day (year 1000 to 9999).
std::optional<CivilDate> ParseDate(std::string_view s);
// True for exactly "YYYY-MM-DD HH:MM:SS" with a real date and time.
bool IsDateTime(std::string_view s);
// True for exactly "YYYY-MM" with month 01 to 12.
bool IsMonth(std::string_view s);
inline bool IsDate(std::string_view s) { return ParseDate(s).has_value(); }

int DaysInMonth(int year, int month);

// The date `n` days after `date` ("YYYY-MM-DD"); nullopt for an invalid date.
std::optional<std::string> AddDays(std::string_view date, long long n);
// Whole days from `from` to `to` (to − from); nullopt if either is invalid.
std::optional<long long> DaysBetween(std::string_view from, std::string_view to);

// The machine's current local time "YYYY-MM-DD HH:MM:SS", date and month.
std::string Now();
std::string Today();
std::string CurrentMonth();

}  // namespace tidemarsh
