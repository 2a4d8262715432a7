#include "internal/base/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tidemarsh {

TEST(Round2, HalvesAwayFromZeroOnTheDecimalText) {
  struct Case {
    double in, want;
  } cases[] = {
      {18.525, 18.53},  // binary 18.52499999... still reads 18.525
      {1.005, 1.01},    {2.675, 2.68},
      {-2.675, -2.68},  {0.125, 0.13},
      {0.004, 0.0},     {0.005, 0.01},
      {-0.005, -0.01},  {100.0005, 100.0},
      {12.3449, 12.34}, {1e15 + 0.25, 1e15 + 0.25},
      {0, 0},           {123456.785, 123456.79},
      {99.995, 100.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Round2(c.in), c.want) << c.in;
}

TEST(Round2, WhatRoundsToNothingIsPlainZero) {
  // Below half a fen both signs give +0: a negative zero prints as "-0.0" in
  // JSON and "-0.00" on the page.
  for (double v :
       {0.0004, -0.0004, 0.004, -0.004, -0.0049999, 1e-300, -1e-300, -0.0, 0.3 - 0.1 - 0.2}) {
    EXPECT_EQ(Round2(v), 0.0) << v;
    EXPECT_FALSE(std::signbit(Round2(v))) << v;
    EXPECT_EQ(nlohmann::json(Round2(v)).dump(), "0.0") << v;
  }
  EXPECT_FALSE(std::signbit(RoundDecimal(-0.4, 0)));
  EXPECT_DOUBLE_EQ(RoundDecimal(0.0005, 3), 0.001);
  EXPECT_DOUBLE_EQ(RoundDecimal(-0.0005, 3), -0.001);
}

TEST(Round2, ProductsOfMoneyRoundAsPeopleExpect) {
  EXPECT_DOUBLE_EQ(Round2(0.6 * 8500), 5100.0);
  EXPECT_DOUBLE_EQ(Round2(6.5 * 55), 357.5);
  EXPECT_DOUBLE_EQ(Round2(1.15 * 3), 3.45);  // 3.4499999999999997 reads 3.45
}

TEST(DropFloatNoise, RemovesTheBinaryRemainderAndKeepsEveryEnteredDigit) {
  struct Case {
    double in;
    double want;
  } cases[] = {
      {0.1 + 0.2, 0.3}, {0.8 * 3, 2.4},  // 2.4000000000000004
      {1 - 0.9, 0.1},   {5.00625, 5.00625}, {0.015, 0.015}, {123456789.12, 123456789.12},
      {-2.675, -2.675}, {1e-7, 1e-7},       {-0.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DropFloatNoise(c.in), c.want) << c.in;
    EXPECT_FALSE(std::signbit(DropFloatNoise(c.in)) && c.want == 0);
  }
  EXPECT_TRUE(std::isinf(DropFloatNoise(HUGE_VAL)));
  EXPECT_TRUE(std::isnan(DropFloatNoise(std::nan(""))));
}

}  // namespace tidemarsh
