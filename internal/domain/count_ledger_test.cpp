// The count ledger and the growth curve on small cases worked out by hand.
#include "internal/domain/count_ledger.h"

#include <gtest/gtest.h>

#include "internal/domain/growth_curve.h"

namespace tidemarsh::domain {
namespace {

TEST(GrowthCurve, InterpolatesBetweenWeighingsAndHoldsOrGrowsOutside) {
  // 50 g on 03-01, 100 g on 03-11, 80 g on 03-21 (a sample may weigh less).
  const std::vector<WeightPoint> pts = {
      {"2031-03-11", 100}, {"2031-03-01", 50}, {"2031-03-21", 80}, {"not a date", 999}};
  struct Case {
    const char* date;
    double daily_gain;
    double grams;
    WeightBasis basis;
  };
  for (const Case& c : {
           Case{"2031-02-20", 0, 50, WeightBasis::kHeld},  // before the first
           Case{"2031-03-01", 0, 50, WeightBasis::kMeasured},
           Case{"2031-03-06", 0, 75, WeightBasis::kInterpolated},  // 50 + 50 × 5/10
           Case{"2031-03-04", 0, 65, WeightBasis::kInterpolated},  // 50 + 50 × 3/10
           Case{"2031-03-14", 0, 94, WeightBasis::kInterpolated},  // 100 − 20 × 3/10
           Case{"2031-03-21", 3, 80, WeightBasis::kMeasured},
           Case{"2031-03-31", 0, 80, WeightBasis::kHeld},            // after the last
           Case{"2031-03-31", 2.5, 105, WeightBasis::kGrown},        // 80 + 2.5 × 10
           Case{"2031-04-01", 1.0 / 3, 83.67, WeightBasis::kGrown},  // 80 + 11/3, two decimals
       }) {
    const WeightAt w = GrowthCurve(pts, c.daily_gain).At(c.date);
    EXPECT_DOUBLE_EQ(w.grams, c.grams) << c.date << " gain " << c.daily_gain;
    EXPECT_EQ(w.basis, c.basis) << c.date << " gain " << c.daily_gain;
  }
  // Of two weighings on one day the later in the list wins; nothing weighed
  // gives no weight at all.
  EXPECT_DOUBLE_EQ(GrowthCurve({{"2031-03-01", 50}, {"2031-03-01", 60}}, 0).At("2031-03-02").grams,
                   60);
  const WeightAt none = GrowthCurve({}, 3).At("2031-03-02");
  EXPECT_EQ(none.grams, 0);
  EXPECT_EQ(none.basis, WeightBasis::kUnknown);
}

// 10000 fish of 50 g stocked on 03-01, weighed at 100 g on 03-11:
//   03-03  200 die (缺氧浮头)                       9800
//   03-06  100 die (病害); an order of 150 kg without a count:
//          the curve's 75 g that day → 2000 fish    7700
//   03-08  an order of 45 kg counted at 500 fish    7200
//   03-11  the sample: 7200 × 100 g = 720 kg
//   03-12  a stocktake counts 7000 at 110 g: the book said 7200 at the
//          held 100 g = 720 kg, the count 770 kg; variance −200 fish,
//          +50 kg, at 8 yuan/kg +400 yuan                7000
//   03-20  7000 × 110 g (held) = 770 kg; survival 70 %; the batch put on
//          770 + 195 sold − 500 stocked = 465 kg.
LedgerInput Pond() {
  LedgerInput in;
  in.batch = {1, "B2031-001", "草鱼", "2031-03-01", 10000, 50, true};
  in.deaths = {{1, "2031-03-06", 100, "病害", 7}, {2, "2031-03-03", 200, "缺氧浮头", 0}};
  in.harvests = {{1, "2031-03-06", "XS1", 150, 0}, {2, "2031-03-08", "XS2", 45, 500}};
  in.samples = {{1, "2031-03-11", 100, 0}};
  in.stocktakes = {{1, "2031-03-12", 7000, 110, 8, "清点", "", "张三"}};
  return in;
}

TEST(CountLedger, DeathsHarvestsWithAndWithoutACountAStocktakeAndASample) {
  const CountLedger l = ComputeLedger(Pond(), "2031-03-20");
  EXPECT_EQ(l.stocked, 10000);
  EXPECT_EQ(l.deaths, 300);
  EXPECT_EQ(l.harvested, 2500);
  EXPECT_EQ(l.stocktake_adjusted, -200);
  EXPECT_EQ(l.standing, 7000);
  EXPECT_EQ(l.stocked + -l.deaths - l.harvested + l.stocktake_adjusted, l.standing);
  ASSERT_EQ(l.deaths_by_cause.size(), 2u);
  EXPECT_EQ(l.deaths_by_cause[0].cause, "缺氧浮头");
  EXPECT_EQ(l.deaths_by_cause[0].qty, 200);
  EXPECT_EQ(l.deaths_by_cause[1].cause, "病害");

  ASSERT_EQ(l.harvests.size(), 2u);
  EXPECT_TRUE(l.harvests[0].estimated);
  EXPECT_DOUBLE_EQ(l.harvests[0].grams, 75);
  EXPECT_EQ(l.harvests[0].fish, 2000);
  EXPECT_FALSE(l.harvests[1].estimated);
  EXPECT_EQ(l.harvests[1].fish, 500);
  EXPECT_TRUE(l.harvest_estimated);
  EXPECT_DOUBLE_EQ(l.harvested_kg, 195);

  ASSERT_EQ(l.stocktakes.size(), 1u);
  const StocktakeResult& t = l.stocktakes[0];
  EXPECT_EQ(t.book_qty, 7200);
  EXPECT_DOUBLE_EQ(t.book_grams, 100);
  EXPECT_DOUBLE_EQ(t.book_kg, 720);
  EXPECT_DOUBLE_EQ(t.counted_kg, 770);
  EXPECT_EQ(t.qty_variance, -200);
  EXPECT_DOUBLE_EQ(t.kg_variance, 50);
  EXPECT_DOUBLE_EQ(t.value, 400);
  EXPECT_EQ(l.count_basis, CountBasis::kStocktake);
  EXPECT_EQ(l.count_date, "2031-03-12");

  EXPECT_DOUBLE_EQ(l.weight.grams, 110);
  EXPECT_EQ(l.weight.basis, WeightBasis::kHeld);
  EXPECT_DOUBLE_EQ(l.biomass, 770);
  EXPECT_DOUBLE_EQ(l.survival, 70);
  EXPECT_DOUBLE_EQ(l.stocked_kg, 500);
  EXPECT_DOUBLE_EQ(l.Gain(), 465);
  ASSERT_EQ(l.samples.size(), 1u);
  EXPECT_EQ(l.samples[0].standing, 7200);
  EXPECT_DOUBLE_EQ(l.samples[0].biomass, 720);

  // The chart's days: each with a record, and the day asked for.
  std::vector<std::string> days;
  std::vector<int64_t> standing;
  for (const LedgerPoint& p : l.series) {
    days.push_back(p.date);
    standing.push_back(p.standing);
  }
  EXPECT_EQ(days, (std::vector<std::string>{"2031-03-01", "2031-03-03", "2031-03-06", "2031-03-08",
                                            "2031-03-11", "2031-03-12", "2031-03-20"}));
  EXPECT_EQ(standing, (std::vector<int64_t>{10000, 9800, 7700, 7200, 7200, 7000, 7000}));
  EXPECT_DOUBLE_EQ(l.series[2].biomass, 577.5);  // 7700 × 75 g
}

TEST(CountLedger, OnlyRecordsUpToTheDayAskedCountAndTheDailyGainGrowsTheWeight) {
  // On 03-07 the counted order, the sample and the stocktake are still to
  // come: the weight known then is the stocking size, so the uncounted order
  // of 150 kg was 3000 fish of 50 g.
  const CountLedger before = ComputeLedger(Pond(), "2031-03-07");
  EXPECT_EQ(before.harvested, 3000);
  EXPECT_EQ(before.standing, 6700);
  EXPECT_TRUE(before.stocktakes.empty());
  EXPECT_DOUBLE_EQ(before.weight.grams, 50);
  EXPECT_EQ(before.weight.basis, WeightBasis::kHeld);
  EXPECT_DOUBLE_EQ(before.biomass, 335);

  LedgerInput grown = Pond();
  grown.daily_gain = 2;
  const CountLedger l = ComputeLedger(grown, "2031-03-20");
  EXPECT_DOUBLE_EQ(l.weight.grams, 126);  // 110 + 2 × 8 days
  EXPECT_EQ(l.weight.basis, WeightBasis::kGrown);
  EXPECT_DOUBLE_EQ(l.biomass, 882);
  // The stocktake's book weight grew from the sample too: 100 + 2 = 102 g.
  EXPECT_DOUBLE_EQ(l.stocktakes[0].book_kg, 734.4);

  // A closed batch stands at 0 kg whatever its count says.
  LedgerInput closed = Pond();
  closed.batch.farming = false;
  EXPECT_DOUBLE_EQ(ComputeLedger(closed, "2031-03-20").biomass, 0);
}

TEST(CountLedger, ATypedSurvivalSetsTheCountAndAnUncountedOrderTakesAtMostWhatStands) {
  LedgerInput in = Pond();
  in.stocktakes.clear();
  in.samples[0].survival_rate = 80;  // 8000 fish on 03-11, whatever the book said (7200)
  in.deaths.push_back({3, "2031-03-15", 50, "", 0});
  CountLedger l = ComputeLedger(in, "2031-03-20");
  EXPECT_EQ(l.count_basis, CountBasis::kSurvival);
  EXPECT_DOUBLE_EQ(l.survival_override, 80);
  EXPECT_EQ(l.survival_adjusted, 800);
  EXPECT_EQ(l.standing, 7950);
  EXPECT_DOUBLE_EQ(l.survival, 79.5);
  EXPECT_EQ(l.deaths_by_cause.back().cause, "未注明");

  // 900 kg at 100 g would be 9000 fish; 7950 stand, and they all leave.
  in.harvests.push_back({3, "2031-03-18", "XS3", 900, 0});
  l = ComputeLedger(in, "2031-03-20");
  EXPECT_EQ(l.harvests.back().fish, 7950);
  EXPECT_EQ(l.standing, 0);
  EXPECT_FALSE(FirstNegative(l).has_value());

  // Counted fish are taken as counted: more than stand shows on its day.
  in.harvests.back().fish_count = 8000;
  l = ComputeLedger(in, "2031-03-20");
  ASSERT_TRUE(FirstNegative(l).has_value());
  EXPECT_EQ(FirstNegative(l)->date, "2031-03-18");
  EXPECT_EQ(FirstNegative(l)->standing, -50);
}

TEST(CountLedger, DailyGainTableReadsPositiveNumbersOnly) {
  const char* table = R"({"草鱼": 3.5, "鲫鱼": "1.2", "鲈鱼": -1, "虾": "x", "鲢": 5000})";
  for (auto [species, gain] : {std::pair{"草鱼", 3.5},
                               {"鲫鱼", 1.2},
                               {"鲈鱼", 0.0},
                               {"虾", 0.0},
                               {"鲢", 0.0},
                               {"罗非鱼", 0.0}})
    EXPECT_DOUBLE_EQ(DailyGainOf(table, species), gain) << species;
  EXPECT_EQ(DailyGainOf("not json", "草鱼"), 0);
  EXPECT_EQ(DailyGainOf("", "草鱼"), 0);
}

}  // namespace
}  // namespace tidemarsh::domain
