#include "internal/domain/withdrawal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace tidemarsh::domain {
namespace {

// Runs a test body under the zone `tz` and puts the previous zone back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Seconds between local midnights of two days, as the machine's clock sees them.
long long LocalDaySeconds(int year, int month, int day) {
  std::tm a{};
  a.tm_year = year - 1900;
  a.tm_mon = month - 1;
  a.tm_mday = day;
  a.tm_isdst = -1;
  std::tm b = a;
  b.tm_mday += 1;
  return static_cast<long long>(std::mktime(&b) - std::mktime(&a));
}

const char* const kZones[] = {"Asia/Shanghai", "UTC", "America/New_York"};

TEST(Withdrawal, ZonesUnderTestReallyDiffer) {
  // Guards the tests below against a machine without zone data, where every
  // zone would silently behave as UTC.
  ZoneGuard ny("America/New_York");
  EXPECT_EQ(LocalDaySeconds(2025, 3, 9), 23 * 3600);
  EXPECT_EQ(LocalDaySeconds(2025, 11, 2), 25 * 3600);
}

TEST(Withdrawal, EndDateInEveryZone) {
  struct Case {
    const char* start;
    int64_t days, withdraw;
    const char* until;
  } cases[] = {
      {"2025-03-01", 3, 7, "2025-03-10"},   {"2025-03-01", 1, 0, "2025-03-01"},
      {"2025-03-01", 0, 0, "2025-03-01"},    // days below 1 count as 1
      {"2025-03-01", -5, -3, "2025-03-01"},  // negative withdrawal counts as 0
      {"2025-03-08", 1, 1, "2025-03-09"},    // into New York's short day
      {"2025-03-08", 2, 1, "2025-03-10"},    // across it
      {"2025-11-01", 1, 1, "2025-11-02"},    // into the long day
      {"2025-10-30", 3, 3, "2025-11-04"},    // across it
      {"2025-05-01", 3, 7, "2025-05-10"},   {"2024-02-27", 2, 1, "2024-02-29"},  // leap day
      {"2024-12-30", 3, 5, "2025-01-06"},                                        // year end
      {"2025/03/01", 3, 7, "2025/03/01"},  // not a date: unchanged
      {"2025-02-30", 3, 7, "2025-02-30"},   {"", 3, 7, ""},
      {"2025-03-01", 366, 0, "2026-03-01"},
  };
  for (const char* tz : kZones) {
    ZoneGuard zone(tz);
    for (const Case& c : cases)
      EXPECT_EQ(WithdrawUntil(c.start, c.days, c.withdraw), c.until)
          << tz << " " << c.start << " " << c.days << " " << c.withdraw;
  }
}

TEST(Withdrawal, RemainingDaysCountCalendarDaysInEveryZone) {
  struct Case {
    const char* until;
    const char* today;
    long long remaining;
  } cases[] = {
      {"2025-03-10", "2025-03-02", 8},
      {"2025-03-10", "2025-03-10", 0},
      {"2025-03-10", "2025-03-11", 0},
      {"2025-03-10", "2025-03-09", 1},  // the short day itself counts whole
      {"2025-03-11", "2025-03-08", 3},  // across the short day
      {"2025-11-03", "2025-11-01", 2},  // across the long day
      {"2026-01-01", "2025-12-31", 1},
      {"2025-04-01", "2025-03-01", 31},
      {"2025-03-01", "2025-04-01", 0},  // never below 0
      {"bad", "2025-03-01", 0},
      {"2025-03-10", "", 0},
      {"2025-03-01 00:00:00", "2025-03-01", 0},
  };
  for (const char* tz : kZones) {
    ZoneGuard zone(tz);
    for (const Case& c : cases)
      EXPECT_EQ(WithdrawRemaining(c.until, c.today), c.remaining)
          << tz << " " << c.until << " " << c.today;
  }
}

}  // namespace
}  // namespace tidemarsh::domain
