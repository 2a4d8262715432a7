// Stocking sizes, standing-weight estimates and the feed coefficient.
#include "internal/domain/batch.h"

#include <gtest/gtest.h>

#include "internal/domain/feed.h"

namespace tidemarsh::domain {
namespace {

TEST(ParseSizeGram, WeightsLengthsAndCounts) {
  struct Case {
    const char* size;
    double grams;
  } cases[] = {
      {"50 g / 8 cm", 50},
      {"8 cm", 0},
      {"8cm", 0},
      {"50", 50},
      {"0.5g", 0.5},
      {"", 0},
      {"规格待定", 0},
      {"50克", 50},
      {"12.5 g", 12.5},
      {"3.", 3},
      {"10-15尾/斤", 40},
      {"20尾/公斤", 50},
      {"20 尾/kg", 50},
      {"10~15尾/斤", 40},
      {"每斤 25 尾", 20},
      {"8尾/斤", 62.5},
      {"0尾/斤", 0},
      {"30尾/千克", 33.33},
      {"5 cm 10-20尾/斤", 33.33},
      {"每斤10-20尾", 33.33},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseSizeGram(c.size), c.grams) << c.size;
}

TEST(EstimateWeight, RoundsToTwoDecimals) {
  EXPECT_DOUBLE_EQ(EstimateWeight(10000, 90, 250), 2250);
  EXPECT_DOUBLE_EQ(EstimateWeight(10000, 100, 0.5), 5);
  EXPECT_DOUBLE_EQ(EstimateWeight(333, 100, 1.005), 0.33);
}

TEST(FeedCoef, GainSinceStockingAndAlert) {
  // 10000 fish stocked at 50 g (500 kg) now estimated at 2250 kg: 1750 kg gained.
  EXPECT_DOUBLE_EQ(FeedCoef(2800, 2250, 10000, "50 g"), 1.6);
  EXPECT_DOUBLE_EQ(FeedCoef(3200, 2250, 10000, "50 g"), 1.83);
  // Never sampled: the estimate is the stocked weight, no gain.
  EXPECT_DOUBLE_EQ(FeedCoef(100, 500, 10000, "50 g"), 0);
  // A harvest took the estimate below the stocked weight.
  EXPECT_DOUBLE_EQ(FeedCoef(100, 400, 10000, "50 g"), 0);
  // Stocked weights that are not exact in binary still give no gain when unsampled.
  EXPECT_DOUBLE_EQ(FeedCoef(60, 2.55, 8500, "0.3g"), 0);
  EXPECT_DOUBLE_EQ(FeedCoef(90, 7.15, 11000, "0.65"), 0);
  // Counts per jin are sizes too: 20 fish/kg → 50 g.
  EXPECT_DOUBLE_EQ(FeedCoef(2800, 2250, 10000, "20尾/公斤"), 1.6);

  EXPECT_STREQ(FeedStatus(1.83, 1.8), "饵料系数偏高");
  EXPECT_STREQ(FeedStatus(1.8, 1.8), "正常");
  EXPECT_STREQ(FeedStatus(0, 1.8), "正常");
}

}  // namespace
}  // namespace tidemarsh::domain
