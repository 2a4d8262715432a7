#include "internal/base/dates.h"

#include <gtest/gtest.h>

namespace tidemarsh {

TEST(Dates, AcceptsOnlyRealDatesInTheExactForm) {
  for (const char* ok : {"2025-01-31", "2024-02-29", "2000-02-29", "1999-12-31"})
    EXPECT_TRUE(IsDate(ok)) << ok;
  for (const char* bad : {"2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-1-5",
                          "2025/01/05", "2025-01-05 ", " 2025-01-05", "20250105", "", "2025-04-31",
                          "abcd-ef-gh", "2025-01-05T00:00:00"})
    EXPECT_FALSE(IsDate(bad)) << bad;
}

TEST(Dates, DateTimesAndMonths) {
  EXPECT_TRUE(IsDateTime("2025-03-01 23:59:59"));
  EXPECT_FALSE(IsDateTime("2025-03-01 24:00:00"));
  EXPECT_FALSE(IsDateTime("2025-03-01 08:30"));
  EXPECT_FALSE(IsDateTime("2025-02-30 08:30:00"));
  EXPECT_TRUE(IsMonth("2025-12"));
  EXPECT_FALSE(IsMonth("2025-13"));
  EXPECT_FALSE(IsMonth("2025-1"));
}

TEST(Dates, DayArithmeticIsOnCivilDates) {
  EXPECT_EQ(AddDays("2025-06-15", -193), "2024-12-04");
  EXPECT_EQ(AddDays("2025-06-15", -95), "2025-03-12");
  EXPECT_EQ(AddDays("2024-02-28", 1), "2024-02-29");
  EXPECT_EQ(AddDays("2024-12-31", 1), "2025-01-01");
  EXPECT_EQ(AddDays("2025-03-09", 1), "2025-03-10");  // a DST change in New York
  EXPECT_EQ(DaysBetween("2025-03-08", "2025-03-10"), 2);
  EXPECT_EQ(DaysBetween("2025-01-10", "2025-01-01"), -9);
  EXPECT_EQ(AddDays("2025-02-30", 1), std::nullopt);
  EXPECT_EQ(DaysBetween("x", "2025-01-01"), std::nullopt);
}

TEST(Dates, NowAndTodayAreLocalTexts) {
  std::string now = Now();
  EXPECT_TRUE(IsDateTime(now)) << now;
  EXPECT_EQ(Today(), now.substr(0, 10));
  EXPECT_TRUE(IsMonth(CurrentMonth()));
}

}  // namespace tidemarsh
