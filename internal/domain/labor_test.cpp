/*
 * Checks the pay calculation and the handling of identity card numbers: masking, the key path, and
 * what an edit stores. The codec tests use a real key file in a temporary directory, so sealing
 * and opening run for real.
 */
#include "internal/domain/labor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

// The total is built from rounded parts: 180.5 × 0.5 × 1.5 = 135.375 gives a bonus of 135.38, and
// with the base of 90.25 that makes 225.63. A deduction of 500 from 150 stops at 0.
TEST(ComputePay, RoundsEachStepAndNeverGoesNegative) {
  struct Case {
    double wage, days, overtime, deduct;
    double base, bonus, total;
  };
  const Case cases[] = {
      {150, 22, 2, 100, 3300, 450, 3650},
      {150, 1, 0, 500, 150, 0, 0},
      {13.33, 21.5, 0, 0, 286.6, 0, 286.6},  // 286.595 rounds half away from zero
      {180.5, 0.5, 0.5, 0, 90.25, 135.38, 225.63},
      {0, 31, 3, 0, 0, 0, 0},
      {150, 0, 0, 0, 0, 0, 0},
      {150, 10, 0, 1500, 1500, 0, 0},
  };
  for (const Case& c : cases) {
    PayLine p = ComputePay(c.wage, c.days, c.overtime, c.deduct);
    EXPECT_DOUBLE_EQ(p.base, c.base) << c.wage << "×" << c.days;
    EXPECT_DOUBLE_EQ(p.bonus, c.bonus) << c.wage << "×" << c.overtime;
    EXPECT_DOUBLE_EQ(p.total, c.total) << c.wage << " " << c.days << " " << c.deduct;
    // EXPECT_DOUBLE_EQ takes -0 and 0 as equal, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(p.total));
  }
}

TEST(IdCard, MaskKeepsFirstThreeAndLastFour) {
  EXPECT_EQ(MaskIdCard("440301199001011234"), "440***********1234");
  EXPECT_EQ(MaskIdCard("12345678"), "123*5678");
  EXPECT_EQ(MaskIdCard("1234567"), "*******");
  EXPECT_EQ(MaskIdCard(""), "");
  // Characters, not bytes: no multi-byte character is cut.
  EXPECT_EQ(MaskIdCard("甲乙丙丁戊己庚辛"), "甲乙丙*戊己庚辛");
}

TEST(IdCard, KeyFileSitsInTheDataDirectory) {
  EXPECT_EQ(IdCardKeyPath("/home/u/.config/Tidemarsh/data"), "/home/u/.config/Tidemarsh/field.key");
}

TEST(IdCard, EditKeepsReplacesOrClears) {
  testing::TempDir dir;
  IdCardCodec codec((std::filesystem::path(dir.path()) / "field.key").string());
  auto stored = codec.ForCreate("440301199001011234");
  ASSERT_TRUE(stored.ok()) << stored.message();
  EXPECT_EQ(stored->rfind("v1:", 0), 0u);
  EXPECT_EQ(codec.Listed(*stored), "440***********1234");

  // The form sends the masked text back: the stored number stays.
  EXPECT_EQ(*codec.ForEdit(*stored, "440***********1234"), *stored);
  // Anything else replaces it.
  auto replaced = codec.ForEdit(*stored, "110105194912310021");
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(codec.Listed(*replaced), "110***********0021");
  // An empty text clears it.
  EXPECT_EQ(*codec.ForEdit(*stored, ""), "");
  EXPECT_EQ(*codec.ForCreate(""), "");
}

TEST(IdCard, UnreadableStoredValueListsEmptyAndIsKept) {
  testing::TempDir dir;
  IdCardCodec codec((std::filesystem::path(dir.path()) / "field.key").string());
  // One value has the prefix of a sealed text but does not open, the other is a bare number that
  // was never sealed. Both list as "".
  for (const std::string& foreign : {std::string("v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
                                     std::string("440301199001011234")}) {
    EXPECT_EQ(codec.Listed(foreign), "");
    // An edit of the member that leaves the field as shown keeps the value.
    EXPECT_EQ(*codec.ForEdit(foreign, ""), foreign);
  }
}

TEST(IdCard, NoKeyFileUntilANumberIsStored) {
  testing::TempDir dir;
  const std::string key = (std::filesystem::path(dir.path()) / "field.key").string();
  IdCardCodec codec(key);
  // Both calls return before they need the cipher, so neither may create the key file; the first
  // number sealed below does.
  EXPECT_EQ(codec.Listed(""), "");
  EXPECT_EQ(*codec.ForEdit("", ""), "");
  EXPECT_FALSE(std::filesystem::exists(key));
  ASSERT_TRUE(codec.ForCreate("440301199001011234").ok());
  EXPECT_TRUE(std::filesystem::exists(key));
}

}  // namespace
}  // namespace tidemarsh::domain
