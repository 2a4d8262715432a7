#include "internal/domain/water.h"

#include <gtest/gtest.h>

namespace tidemarsh::domain {
namespace {

WaterValues Values(double ph, double d, double nh3, double no2) {
  WaterValues v;
  v.temp = 25;
  v.ph = ph;
  v.do_ = d;
  v.nh3 = nh3;
  v.no2 = no2;
  v.transparency = 30;
  return v;
}

TEST(WaterEvaluation, FindingsInFixedOrder) {
  const WaterLimits pond;  // 6.5 to 8.8, DO at least 4, NH3 at most 0.5
  struct Case {
    double ph, d, nh3, no2;
    const char* result;
  } cases[] = {
      {9.0, 3.5, 0.6, 0.2, "pH偏高；溶氧偏低；氨氮偏高；亚硝酸盐偏高"},
      {7.2, 5, 0.2, 0.05, "正常"},
      {6.5, 4, 0.5, 0.15, "正常"},  // equal to a limit is normal
      {8.8, 4, 0.5, 0.16, "亚硝酸盐偏高"},
      {6.4, 5, 0.2, 0.05, "pH偏低"},
      {0, 0, 0, 0, "正常"},  // 0 is "not measured"
      {14.5, 5, 0.2, 0.05, "pH偏高"},
      {7, 3.99, 0.51, 0, "溶氧偏低；氨氮偏高"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(evaluateWater(pond, Values(c.ph, c.d, c.nh3, c.no2)), c.result)
        << c.ph << " " << c.d << " " << c.nh3 << " " << c.no2;
}

TEST(WaterEvaluation, UsesThePondsOwnLimits) {
  WaterLimits strict{7.0, 8.0, 5.0, 0.2};
  EXPECT_EQ(evaluateWater(strict, Values(6.9, 4.5, 0.3, 0.1)), "pH偏低；溶氧偏低；氨氮偏高");
  EXPECT_EQ(evaluateWater(strict, Values(8.1, 5, 0.2, 0.1)), "pH偏高");
}

TEST(WaterEvaluation, ValueRules) {
  struct Case {
    WaterValues v;
    const char* error;
  } cases[] = {
      {Values(7, 5, 0.2, 0.05), ""},
      {Values(0, 0, 0, 0), ""},
      {Values(14, 30, 20, 20), ""},
      {Values(14.01, 5, 0.2, 0.05), "pH 值应在 0—14 之间"},
      {Values(-0.1, 5, 0.2, 0.05), "pH 值应在 0—14 之间"},
      {Values(7, -1, 0.2, 0.05), "检测指标不能为负数"},
      {Values(7, 5, -0.2, 0.05), "检测指标不能为负数"},
      {Values(7, 5, 0.2, -0.05), "检测指标不能为负数"},
      {Values(7, 1e308, 0.2, 0.05), "检测指标超出可录入范围"},
      {Values(7, 5, 0.2, 21), "检测指标超出可录入范围"},
  };
  for (const Case& c : cases) EXPECT_EQ(waterValuesError(c.v), c.error);
  WaterValues v = Values(7, 5, 0.2, 0.05);
  v.transparency = -1;
  EXPECT_EQ(waterValuesError(v), "检测指标不能为负数");
  v.transparency = 30;
  v.temp = 1e308;
  EXPECT_EQ(waterValuesError(v), "水温应在 -10—60℃ 之间");
  v.temp = -12;
  EXPECT_EQ(waterValuesError(v), "水温应在 -10—60℃ 之间");
}

}  // namespace
}  // namespace tidemarsh::domain
