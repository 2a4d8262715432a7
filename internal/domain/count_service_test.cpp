// The services that change a batch's count, on a real database: each writes
// the batch's figures in its transaction and refuses a count below 0.
#include <gtest/gtest.h>

#include "internal/domain/batch.h"
#include "internal/domain/count_ledger.h"
#include "internal/domain/disease.h"
#include "internal/domain/harvest.h"
#include "internal/domain/mortality.h"
#include "internal/domain/sales_testing.h"
#include "internal/domain/stocktake.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

using namespace sales_testing;  // NOLINT

// 10000 fish of 50 g stocked on 2031-03-08 (500 kg); kNow is 2031-05-06.
struct Farm {
  // Members are initialised in the order they are declared, and each one here uses those above it:
  // the store needs the temp store, the batch needs the pond. Reordering them would read members
  // before they exist.
  testing::TempStore t;
  db::Store& s = t.store();
  int64_t pond = MakePond(s, "B01");
  int64_t batch = MakeBatch(s, Stocking(pond, 10000, "50 g"));
  int64_t customer = MakeCustomer(s, "王老板");

  // Reads the figures stored on the batch row, as kilograms, percent and grams. Standing() works
  // the count out from the records instead, so the two together show whether a write kept the row
  // in step.
  std::tuple<double, double, double> Figures() {
    auto row =
        s.QueryOne("SELECT est_weight, survival_rate, avg_weight FROM batch WHERE id = ?", {batch});
    EXPECT_TRUE(row.ok()) << row.message();
    return {(*row)["est_weight"].get<double>(), (*row)["survival_rate"].get<double>(),
            (*row)["avg_weight"].get<double>()};
  }
  int64_t Standing() {
    auto conn = s.Acquire();
    auto l = BatchLedger(conn, batch, "2031-05-06");
    EXPECT_TRUE(l.ok()) << l.message();
    // A ledger that fails gives -1, which matches none of the counts the tests expect.
    return l.ok() ? l->standing : -1;
  }
  Result<Mortality> Die(const std::string& date, int64_t qty) {
    MortalityInput in;
    in.pond_id = pond;
    in.death_date = date;
    in.qty = qty;
    in.cause = "缺氧浮头";
    // The result starts as an error and is replaced inside the transaction, so a body that never
    // ran cannot pass for success. Returning it rather than the commit status gives callers the
    // service's own error kind and message.
    Result<Mortality> out = Status::Error("not run");
    Status st = CommitAfter(s, [&](db::Store::Tx& tx) {
      out = CreateMortality(tx, in, "张三", kNow);
      return out.status();
    });
    return out;
  }
  // A fish of 0 sells by weight alone, and the service works the number out from net and the
  // weight of the fish that day.
  Status Sell(const std::string& date, double net, int64_t fish) {
    HarvestInput in;
    in.pond_id = pond;
    in.customer_id = customer;
    in.harvest_date = date;
    in.net = net;
    in.price = 20;
    in.fish_count = fish;
    return CommitAfter(
        s, [&](db::Store::Tx& tx) { return CreateHarvest(tx, in, "张三", kNow).status(); });
  }
};

TEST(CountServices, EveryWriteMovesTheFiguresAndACountBelowZeroIsRefusedWritingNothing) {
  Farm f;
  EXPECT_EQ(f.Figures(), std::make_tuple(500.0, 100.0, 50.0));
  ASSERT_TRUE(f.Die("2031-03-10", 1000).ok());
  // 9000 fish × 50 g = 450 kg, and 9000 of 10000 is 90 %.
  EXPECT_EQ(f.Figures(), std::make_tuple(450.0, 90.0, 50.0));

  // A sample without survival bends the weight, the count stays counted.
  Status st = CommitAfter(f.s, [&](db::Store::Tx& tx) {
    SampleInput in;
    in.sample_date = "2031-04-08";
    in.avg_weight = 200;
    return AddGrowthSample(tx, f.batch, in, kNow).status();
  });
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(f.Figures(), std::make_tuple(1800.0, 90.0, 200.0));  // 9000 × 200 g
  // The sample row keeps the standing weight too, not only the batch.
  EXPECT_EQ(*f.s.QueryFloat("SELECT est_weight FROM growth_sample WHERE batch_id = ?", {f.batch}),
            1800);

  // Sold by count, then by weight: 200 kg at 200 g is 1000 fish.
  ASSERT_TRUE(f.Sell("2031-04-20", 100, 400).ok());
  ASSERT_TRUE(f.Sell("2031-04-21", 200, 0).ok());
  EXPECT_EQ(f.Standing(), 7600);
  // 9000 − 400 − 1000 = 7600 fish; at 200 g that is 1520 kg, and 76 % of those stocked.
  EXPECT_EQ(f.Figures(), std::make_tuple(1520.0, 76.0, 200.0));

  // More counted fish out than stand: refused, and nothing of it written.
  const std::string before = Snapshot(f.s, {"batch", "harvest", "mortality"});
  // One more than the 7600 that stand, so the message names the day and the count of −1.
  auto died = f.Die("2031-04-22", 7601);
  EXPECT_EQ(died.kind(), ErrorKind::kConflict);
  EXPECT_NE(died.message().find("2031-04-22 存塘将为 -1 尾"), std::string::npos) << died.message();
  EXPECT_EQ(f.Sell("2031-04-22", 10, 7601).kind(), ErrorKind::kConflict);
  // An old death that the later records cannot carry is refused too.
  EXPECT_EQ(f.Die("2031-03-09", 8700).kind(), ErrorKind::kConflict);
  EXPECT_EQ(Snapshot(f.s, {"batch", "harvest", "mortality"}), before);
  // Reaching 0 is allowed; only a count below it is refused.
  ASSERT_TRUE(f.Die("2031-04-22", 7600).ok());  // exactly what stands
  EXPECT_EQ(f.Standing(), 0);
}

TEST(CountServices, AStocktakeResetsTheCountAndItsDeletionIsCheckedLikeAnyWrite) {
  Farm f;
  ASSERT_TRUE(f.Die("2031-03-10", 1000).ok());
  auto take = [&](const std::string& date, int64_t qty, double grams) {
    Result<RecordedStocktake> out = Status::Error("not run");
    const Status committed = CommitAfter(f.s, [&](db::Store::Tx& tx) {
      StocktakeInput in;
      in.take_date = date;
      in.qty = qty;
      in.avg_weight = grams;
      out = CreateStocktake(tx, f.batch, in, "张三", kNow);
      return out.status();
    });
    // The transaction must commit exactly when the service succeeded, so a refused stocktake
    // cannot leave anything behind.
    EXPECT_EQ(committed.ok(), out.ok());
    return out;
  };
  // The book holds 9000 fish at 50 g, 450 kg. The count of 8000 at 60 g makes 480 kg, which
  // becomes the new weight, and survival falls to 80 %.
  auto made = take("2031-04-01", 8000, 60);
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(made->variance.book_qty, 9000);
  EXPECT_EQ(made->variance.qty_variance, -1000);
  EXPECT_DOUBLE_EQ(made->variance.kg_variance, 30);  // 480 kg counted − 450 kg booked
  EXPECT_EQ(f.Figures(), std::make_tuple(480.0, 80.0, 60.0));
  EXPECT_EQ(take("2031-04-01", 7000, 0).kind(), ErrorKind::kConflict);  // one a day
  // In turn: a day before the stocking on 03-08, a day after kNow, a negative count and a negative
  // weight.
  for (auto [date, qty, grams] : {std::tuple{"2031-03-01", 1, 1.0},
                                  {"2031-05-07", 1, 1.0},
                                  {"2031-04-02", -1, 1.0},
                                  {"2031-04-02", 1, -1.0}})
    EXPECT_EQ(take(date, qty, grams).kind(), ErrorKind::kInvalidInput) << date << qty << grams;

  // Deaths after the stocktake count from its number.
  ASSERT_TRUE(f.Die("2031-04-10", 7500).ok());
  EXPECT_EQ(f.Standing(), 500);
  {
    auto conn = f.s.Acquire();
    auto listed = StocktakeVarianceRows(conn, PondScope::Every(), "", "", "2031-05-06");
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["qty_variance"], -1000);
    // The scope names a pond id other than the farm's, so its stocktake must not be listed.
    auto none = StocktakeVarianceRows(conn, PondScope::Only({f.pond + 1}), "", "", "2031-05-06");
    EXPECT_TRUE(none.ok() && none->empty());
  }
  // A second stocktake finds 1500 where the book said 500; 1200 die after
  // it. Without it the count would run 500 − 1200: its deletion is refused.
  auto second = take("2031-04-15", 1500, 0);
  ASSERT_TRUE(second.ok()) << second.message();
  ASSERT_TRUE(f.Die("2031-04-20", 1200).ok());
  Status gone = CommitAfter(
      f.s, [&](db::Store::Tx& tx) { return DeleteStocktake(tx, second->take.id, kNow).status(); });
  EXPECT_EQ(gone.kind(), ErrorKind::kConflict);
  // 1500 − 1200 = 300 shows that the refused deletion left the second stocktake in force.
  EXPECT_EQ(f.Standing(), 300);
}

TEST(CountServices, ACaseDeathsCountOnceAndFollowTheCase) {
  Farm f;
  // Sums the live death rows directly, so the rows a case writes are checked apart from the
  // ledger.
  auto deaths = [&] {
    return *f.s.QueryInt(
        "SELECT COALESCE(SUM(qty), 0) FROM mortality WHERE batch_id = ? AND is_deleted = 0",
        {f.batch});
  };
  DiseaseInput in;
  in.pond_id = f.pond;
  in.symptom = "烂鳃";
  in.deaths = 300;
  in.found_time = "2031-04-01 08:00:00";
  Result<Disease> made = Status::Error("not run");
  ASSERT_TRUE(CommitAfter(f.s, [&](db::Store::Tx& tx) {
                made = CreateDisease(tx, in, "张三", "2031-05-06", kNow);
                return made.status();
              }).ok());
  EXPECT_EQ(deaths(), 300);
  EXPECT_EQ(f.Standing(), 9700);
  const int64_t row = *f.s.QueryInt("SELECT id FROM mortality WHERE disease_id = ?", {made->id});
  // Joining both columns checks in one go that the row takes the day from found_time, without the
  // hour, and gets the cause 病害.
  EXPECT_EQ(*f.s.QueryText("SELECT death_date || cause FROM mortality WHERE id = ?", {row}),
            "2031-04-01病害");

  // The linked row is the case's: edited through the case only.
  MortalityInput edit;
  edit.death_date = "2031-04-01";
  edit.qty = 1;
  // One death instead of 300 would fit the count easily, so the conflict comes from the link to
  // the case.
  EXPECT_EQ(
      CommitAfter(f.s, [&](auto& tx) { return UpdateMortality(tx, row, edit, kNow).status(); })
          .kind(),
      ErrorKind::kConflict);
  EXPECT_EQ(
      CommitAfter(f.s, [&](auto& tx) { return DeleteMortality(tx, row, kNow).status(); }).kind(),
      ErrorKind::kConflict);

  in.deaths = 500;
  ASSERT_TRUE(CommitAfter(f.s, [&](auto& tx) {
                return UpdateDisease(tx, made->id, in, kNow).status();
              }).ok());
  EXPECT_EQ(deaths(), 500);
  // Deleted rows are counted here as well, so the result of 1 proves the row was changed in place
  // and not replaced.
  EXPECT_EQ(*f.s.QueryInt("SELECT COUNT(*) FROM mortality WHERE batch_id = ?", {f.batch}), 1);
  in.deaths = 20000;  // more than stand
  EXPECT_EQ(
      CommitAfter(f.s, [&](auto& tx) { return UpdateDisease(tx, made->id, in, kNow).status(); })
          .kind(),
      ErrorKind::kConflict);
  // The refused edit leaves the last accepted number standing.
  EXPECT_EQ(deaths(), 500);
  ASSERT_TRUE(CommitAfter(f.s, [&](auto& tx) { return DeleteDisease(tx, made->id, kNow); }).ok());
  EXPECT_EQ(deaths(), 0);
  // Deleting the case takes its deaths with it, and the full stocking stands again.
  EXPECT_EQ(f.Standing(), 10000);
}

TEST(CountServices, TheListsSumsAgreeWithTheFullLedger) {
  Farm f;
  ASSERT_TRUE(f.Die("2031-03-10", 100).ok());
  ASSERT_TRUE(CommitAfter(f.s, [&](db::Store::Tx& tx) {
                StocktakeInput in;
                in.take_date = "2031-03-20";
                in.qty = 9500;
                return CreateStocktake(tx, f.batch, in, "张三", kNow).status();
              }).ok());
  ASSERT_TRUE(f.Die("2031-03-25", 40).ok());
  ASSERT_TRUE(f.Die("2031-04-25", 60).ok());
  auto conn = f.s.Acquire();
  // The days fall on each side of the reset: 9900 before the stocktake, 9500 on its day, 9460
  // after the 40 deaths and 9400 after the 60. On 03-20 itself the earlier 100 deaths must not be
  // subtracted from the counted 9500.
  for (const char* day : {"2031-03-15", "2031-03-20", "2031-04-01", "2031-05-06"}) {
    auto full = BatchLedger(conn, f.batch, day);
    auto bulk = StandingOf(conn, {f.batch, 999}, day);
    ASSERT_TRUE(full.ok() && bulk.ok());
    ASSERT_EQ(bulk->size(), 1u) << "an id that is no batch is left out";
    EXPECT_EQ(bulk->at(f.batch).standing, full->standing) << day;
    EXPECT_DOUBLE_EQ(bulk->at(f.batch).biomass, full->biomass) << day;
  }
  EXPECT_EQ(BatchLedger(conn, f.batch, "2031-05-06")->standing, 9400);
  // Asked for alone, an unknown id is an error, while the bulk read just leaves it out.
  EXPECT_EQ(BatchLedger(conn, 999, "2031-05-06").kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace tidemarsh::domain
