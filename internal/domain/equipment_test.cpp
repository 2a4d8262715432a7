#include "internal/domain/equipment.h"

#include <gtest/gtest.h>

namespace tidemarsh::domain {
namespace {

TEST(ServiceRecordEffect, StatusAndNextServiceByRecordType) {
  struct Case {
    const char* type;
    const char* date;
    long long cycle;
    const char* status;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {"保养", "2026-03-01", 90, "正常", "2026-05-30"},
      {"保养", "2024-02-28", 1, "正常", "2024-02-29"},  // leap day
      {"保养", "2026-12-31", 1, "正常", "2027-01-01"},
      {"保养", "2026-03-29", 1, "正常", "2026-03-30"},  // a daylight-saving change elsewhere
      {"保养", "2026-03-01", 0, "正常", std::nullopt},
      {"维修", "2026-03-01", 90, "维修中", std::nullopt},
      {"巡检", "2026-03-01", 90, "正常", std::nullopt},
      {"保养 ", "2026-03-01", 90, "正常", std::nullopt},  // only the exact word moves the date
      {"其他", "2026-03-01", 30, "正常", std::nullopt},
  };
  for (const Case& c : cases) {
    auto e = ServiceRecordEffect(c.type, c.date, c.cycle);
    ASSERT_TRUE(e.ok()) << c.type << " " << c.date;
    EXPECT_EQ(e->status, c.status) << c.type;
    EXPECT_EQ(e->next_service, c.next) << c.type << " " << c.date << " +" << c.cycle;
  }
}

TEST(ServiceRecordEffect, RefusesUnreadableDatesAndDatesOutOfRange) {
  for (const char* d : {"", "2026-3-1", "2026-02-30", "2026/03/01", "2026-03-01 08:00:00"})
    EXPECT_FALSE(ServiceRecordEffect("巡检", d, 90).ok()) << d;
  EXPECT_FALSE(ServiceRecordEffect("保养", "9999-12-01", 90).ok());
  EXPECT_FALSE(ServiceRecordEffect("保养", "2026-03-01", kMaxServiceCycle + 1).ok());
  // A repair never computes a date, so the far end of the calendar is fine.
  EXPECT_TRUE(ServiceRecordEffect("维修", "9999-12-31", 90).ok());
}

}  // namespace
}  // namespace tidemarsh::domain
