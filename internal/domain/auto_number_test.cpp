#include "internal/domain/auto_number.h"

#include <gtest/gtest.h>

#include "internal/database/store.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

TEST(AutoNumber, ReadsOnlyTheAutomaticForm) {
  EXPECT_EQ(AutoNumberOf("SB-", "SB-001"), 1);
  EXPECT_EQ(AutoNumberOf("SB-", "SB-042"), 42);
  EXPECT_EQ(AutoNumberOf("SB-", "SB-1000"), 1000);
  for (const char* t : {"SB-", "SB-7", "SB-0042", "SB-12a", "sb-001", "SB-+01", "SB- 01", "DEV-001",
                        "SB-99999999999999999999"})
    EXPECT_EQ(AutoNumberOf("SB-", t), std::nullopt) << t;
}

TEST(AutoNumber, NextFollowsTheHighestUsed) {
  EXPECT_EQ(*NextAutoNumber("YG-", {}), "YG-001");
  EXPECT_EQ(*NextAutoNumber("YG-", {"YG-003", "自定义", "YG-010", "YG-7"}), "YG-011");
  EXPECT_EQ(*NextAutoNumber("YG-", {"YG-999"}), "YG-1000");
  EXPECT_FALSE(NextAutoNumber("YG-", {"YG-9223372036854775807"}).ok());
}

TEST(AutoNumber, AllocationCountsDeletedRows) {
  testing::TempDir dir;
  auto store = db::Store::Open(dir.Join("data/tidemarsh.db"));
  ASSERT_TRUE(store.ok()) << store.message();
  db::Store& s = **store;
  ASSERT_TRUE(s.Exec("DELETE FROM device").ok());
  auto tx = s.Begin();
  ASSERT_TRUE(tx.ok());
  EXPECT_EQ(*AllocateAutoNumber(*tx, "device", "code", "SB-"), "SB-001");
  for (const char* code : {"SB-004", "sb-009", "SB_010", "XSB-020"})
    ASSERT_TRUE(tx->Exec("INSERT INTO device(code, name, is_deleted) VALUES (?, 'x', 1)",
                         {std::string(code)})
                    .ok());
  EXPECT_EQ(*AllocateAutoNumber(*tx, "device", "code", "SB-"), "SB-005");
}

}  // namespace
}  // namespace tidemarsh::domain
