#include "internal/base/text.h"

#include <gtest/gtest.h>

namespace tidemarsh {

TEST(Text, TrimAndNumbers) {
  EXPECT_EQ(Trim("  admin \t\n"), "admin");
  EXPECT_EQ(Trim("\xE3\x80\x80名\xE3\x80\x80"), "名");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(ParseInt64(" 5"), std::nullopt);
  EXPECT_EQ(ParseInt64("-12"), -12);
  EXPECT_EQ(ParseInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseInt64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(ParseInt64("1e3"), std::nullopt);
  EXPECT_EQ(ParseDouble("12.5"), 12.5);
  EXPECT_EQ(ParseDouble("nan"), std::nullopt);
  EXPECT_EQ(ParseDouble("1e999"), std::nullopt);
  EXPECT_EQ(ParseDouble("3kg"), std::nullopt);
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("塘口 P01"));
  EXPECT_FALSE(IsValidUtf8("\xff"));
  EXPECT_FALSE(IsValidUtf8("\xe5\xa1"));      // cut short
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));      // overlong
}

}  // namespace tidemarsh
