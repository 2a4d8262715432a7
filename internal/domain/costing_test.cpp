// Batch costing: parameters, month counts, the labour allocation and the
// per-batch figures, on small farms whose figures are worked out by hand.
#include "internal/domain/costing.h"

#include <gtest/gtest.h>

#include <memory>

#include "internal/database/store.h"
#include "internal/database/summaries.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

using db::Json;
using db::Store;

// A store whose production, sales and labour tables are empty (the seed's
// parameters stay).
class EmptyFarm {
 public:
  EmptyFarm() {
    auto s = Store::Open(dir_.Join("data/tidemarsh.db"));
    EXPECT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
    for (const char* t :
         {"pond", "batch", "growth_sample", "feed_log", "water_log", "disease", "medication",
          "stock_item", "stock_flow", "customer", "harvest", "harvest_grade", "payment", "device",
          "device_service", "staff", "attendance", "payroll", "cost_alloc"})
      Exec(std::string("DELETE FROM ") + t);
  }
  Store& store() { return *store_; }
  void Exec(const std::string& sql, const db::Params& p = {}) {
    auto r = store_->Exec(sql, p);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.message();
  }
  void Pond(int64_t id, double area) {
    Exec("INSERT INTO pond(id, pond_no, name, area, status) VALUES (?, ?, ?, ?, '养殖中')",
         {id, "T" + std::to_string(id), std::to_string(id) + "号塘", area});
  }
  // A batch of `qty` fish stocked at 100 g, whose count ledger stands at
  // qty × 0.1 kg less what its orders took while it farms, 0 once closed.
  void Batch(int64_t id, int64_t pond, const std::string& stocked, const std::string& status,
             int64_t qty, double seed, const std::string& updated = "") {
    Exec(
        "INSERT INTO batch(id, batch_no, pond_id, species, stock_date, status, qty, size, "
        "seed_cost, updated_at) VALUES (?, ?, ?, '草鱼', ?, ?, ?, '100 g', ?, ?)",
        {id, "B" + std::to_string(id), pond, stocked, status, qty, seed, updated});
  }
  void Staff(int64_t id, const std::string& ponds, double wage, int64_t status = 1,
             int64_t deleted = 0) {
    Exec(
        "INSERT INTO staff(id, staff_no, name, pond_ids, daily_wage, status, is_deleted) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, "YG-" + std::to_string(id), "员工" + std::to_string(id), ponds, wage, status,
         deleted});
  }
  void Attend(int64_t staff, const std::string& month, double days) {
    Exec("INSERT INTO attendance(staff_id, month, days) VALUES (?, ?, ?)", {staff, month, days});
  }
  std::vector<BatchCost> Costs(const std::string& today, int64_t batch = 0, int64_t pond = 0) {
    auto conn = store_->Acquire();
    // The records went in directly: their summaries are built from them.
    Status built = db::RebuildSummaries(conn);
    EXPECT_TRUE(built.ok()) << built.message();
    auto r = ComputeBatchCosts(conn, BatchCostFilter{batch, pond}, today);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? *r : std::vector<BatchCost>{};
  }

 private:
  testing::TempDir dir_;
  std::unique_ptr<Store> store_;
};

TEST(ConfigFloat, FallsBackForEveryUnusableValue) {
  EmptyFarm f;
  struct Case {
    const char* value;  // nullptr: no row
    double want;
  } cases[] = {{nullptr, 120}, {"0", 120},  {"-5", 120},      {"abc", 120},
               {"", 120},      {"  ", 120}, {"nan", 120},     {"inf", 120},
               {"1e400", 120}, {"80", 80},  {" 80.5 ", 80.5}, {"12abc", 120}};
  for (const Case& c : cases) {
    f.Exec("DELETE FROM sys_config WHERE key = 'utility_per_mu_month'");
    if (c.value)
      f.Exec(
          "INSERT INTO sys_config(key, value, \"group\") VALUES ('utility_per_mu_month', ?, "
          "'business')",
          {std::string(c.value)});
    auto conn = f.store().Acquire();
    EXPECT_EQ(ConfigFloat(conn, "utility_per_mu_month", 120), c.want)
        << (c.value ? c.value : "(no row)");
  }
}

TEST(MonthsBetween, CountsCalendarMonthsInclusively) {
  struct Case {
    const char* from;
    const char* to;
    int want;
  } cases[] = {
      {"2026-01-15", "2026-03-02", 3},
      {"2026-01-31", "2026-02-01", 2},
      {"2026-03-01", "2026-03-31", 1},
      {"2025-11-30", "2026-02-01", 4},
      {"2026-05-01", "2026-03-01", 1},  // backwards is at least 1
      {"2026-02-30", "2026-03-01", 1},  // not a real date
      {"", "2026-03-01", 1},
      {"2026-03", "2026-05-01", 1},
      {"2016-01-01", "2026-01-01", 121},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MonthsBetween(c.from, c.to), c.want) << c.from << " .. " << c.to;
}

TEST(LaborAllocation, SplitsEachMonthOverPondsThenOverTheBatchesPresent) {
  EXPECT_EQ(SplitFen(100, 3), (std::vector<int64_t>{34, 33, 33}));
  EXPECT_EQ(SplitFen(-1, 1), (std::vector<int64_t>{-1}));
  EXPECT_EQ(SplitFen(6, 2), (std::vector<int64_t>{3, 3}));

  // Pond 1 holds batch 10 (Jan to mid-Feb) and batch 11 (from 10 Feb);
  // pond 2 holds batch 20 throughout; pond 3 holds nothing.
  const std::vector<BatchSpan> batches = {
      {11, 1, "2026-02-10", "2026-03-20"},
      {10, 1, "2026-01-01", "2026-02-15"},
      {20, 2, "2025-12-01", "2026-03-20"},
  };
  const std::vector<LaborMonth> work = {
      // 10 × 150 = 1500: 750 to pond 1 (batch 10 alone in January), 750 to pond 2.
      {"2026-01", 10, 150, {1, 2}},
      // 20 × 100.01 = 2000.20: 1000.10 per pond; pond 1's share over 10 and 11
      // = 500.05 each.
      {"2026-02", 20, 100.01, {1, 2}},
      // 1 × 100 over three entries = 33.34 / 33.33 / 33.33: pond 1 (batch 11,
      // batch 10 ended in February) 33.34, pond 3 (no batch) 33.33 lost,
      // pond 2 33.33.
      {"2026-03", 1, 100, {1, 3, 2}},
      // Pond 1 twice in the list: two thirds of 300 go to pond 1.
      {"2026-03", 3, 100, {1, 1, 2}},
      {"2026-13", 5, 100, {1}},  // not a month
      {"2026-03", 5, 100, {}},   // no ponds
      {"2026-03", 0, 100, {1}},  // nothing worked
      {"2026-04", 5, 100, {1}},  // after every batch ended
  };
  auto got = AllocateLabor(work, batches);
  EXPECT_EQ(got[10], 75000 + 50005);
  EXPECT_EQ(got[11], 50005 + 3334 + 20000);
  EXPECT_EQ(got[20], 75000 + 100010 + 3333 + 10000);
  EXPECT_EQ(got.size(), 3u);
}

TEST(BatchEndDate, ClosedBatchesStopAtTheirLastHarvestOrClosing) {
  EXPECT_EQ(BatchEndDate("养殖中", "2026-01-05", "2026-01-09 10:00:00", "2026-03-01"),
            "2026-03-01");
  EXPECT_EQ(BatchEndDate("已出完", "2026-01-05", "2026-01-09 10:00:00", "2026-03-01"),
            "2026-01-05");
  EXPECT_EQ(BatchEndDate("已出完", "", "2026-01-09 10:00:00", "2026-03-01"), "2026-01-09");
  EXPECT_EQ(BatchEndDate("已出完", "", "", "2026-03-01"), "2026-03-01");
}

// Costs with today fixed at 2026-03-02 and the default rate of 120.
TEST(ComputeBatchCosts, HandWorkedFarm) {
  EmptyFarm f;
  f.Pond(1, 10);
  f.Pond(2, 2.5);
  // Batch 1: closed, last harvest 2026-02-10, so its months are Jan and Feb.
  f.Batch(1, 1, "2026-01-15", "已出完", 10000, 2000, "2026-02-20 09:00:00");
  // Batch 2: pond 1, in farming since 2026-02-01 (Feb, Mar).
  f.Batch(2, 1, "2026-02-01", "养殖中", 0, 500);
  // Batch 3: pond 2, in farming since 2026-01-15 (Jan to Mar); a deleted
  // batch beside it takes no labour and is not listed.
  f.Batch(3, 2, "2026-01-15", "养殖中", 3430, 1000.01);
  f.Exec(
      "INSERT INTO batch(id, batch_no, pond_id, species, stock_date, is_deleted) "
      "VALUES (4, 'B4', 2, '草鱼', '2026-01-01', 1)");

  f.Exec(
      "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, amount, is_deleted) "
      "VALUES ('2026-01-20', 1, 1, '料', 100, 650.10, 0), ('2026-01-21', 1, 1, '料', 10, 99, 1), "
      "('2026-02-05', 1, 2, '料', 20, 130.2, 0), ('2026-02-06', 2, 3, '料', 30, 195.35, 0)");
  f.Exec(
      "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, start_date, amount) "
      "VALUES (1, 1, 1, '药', '2026-01-25', 45.5), (2, 2, 3, '药', '2026-02-25', 10.05)");
  f.Exec(
      "INSERT INTO cost_alloc(batch_id, item, amount, period) VALUES "
      "(1, '其他', 100, '2026-01'), (1, '饲料', 650.10, '2026-01'), (1, '苗种', 2000, '2026-01'), "
      "(2, '塘租', 66.66, '2026-02'), (2, '人工', 999, '2026-02'), (3, '水电', 999, '2026-02'), "
      "(3, '渔药', 10.05, '2026-02')");
  f.Exec(
      "INSERT INTO harvest(order_no, pond_id, batch_id, net, amount, harvest_date, is_deleted) "
      "VALUES ('C1', 1, 1, 500, 9000, '2026-02-10', 0), ('C2', 1, 1, 100, 2000, '2026-01-30', 0), "
      "('C3', 1, 1, 100, 7777, '2026-02-28', 1), ('C4', 2, 3, 10, 250.5, '2026-03-01', 0)");
  // Member 1: ponds 1 and 2, 200 a day: Jan 10 days = 2000 (1000 per pond),
  // Feb 10 days = 2000, Mar 1 day = 200.
  f.Staff(1, "[1,2]", 200);
  f.Attend(1, "2026-01", 10);
  f.Attend(1, "2026-02", 10);
  f.Attend(1, "2026-03", 1);
  // Member 2 has left but keeps January: 5 × 100 = 500 to pond 1.
  f.Staff(2, "[1]", 100, 0);
  f.Attend(2, "2026-01", 5);
  // A deleted member and one whose pond list does not decode take nothing.
  f.Staff(3, "[1]", 100, 1, 1);
  f.Attend(3, "2026-01", 5);
  f.Staff(4, "1,2", 100);
  f.Attend(4, "2026-01", 5);

  // Pond 1 labour: Jan 1000 + 500 → batch 1 alone = 1500; Feb 1000 over
  // batches 1 and 2 = 500 each; Mar 100 → batch 2 (batch 1 ended in Feb).
  // Pond 2 labour (batch 3): 1000 + 1000 + 100 = 2100.
  auto rows = f.Costs("2026-03-02");
  ASSERT_EQ(rows.size(), 3u);
  const BatchCost& b3 = rows[0];
  const BatchCost& b2 = rows[1];
  const BatchCost& b1 = rows[2];
  EXPECT_EQ(b1.batch_id, 1);
  EXPECT_EQ(b1.pond_name, "1号塘");
  // Batch 1: 2000 + 650.10 + 45.50 + 2000 labour + 2 months × 10 × 120 + 100
  // = 7195.60 over what it produced: closed, nothing stands in the pond, so
  // the 600 kg sold on its live orders (the deleted one not counted); per kg
  // 11.99266… → 11.99; per jin 5.99633… → 6.00; revenue 11000.
  EXPECT_EQ(b1.seed_cost, 2000);
  EXPECT_EQ(b1.feed_cost, 650.10);
  EXPECT_EQ(b1.drug_cost, 45.5);
  EXPECT_EQ(b1.labor_cost, 2000);
  EXPECT_EQ(b1.utility_cost, 2400);
  EXPECT_EQ(b1.other_cost, 100);
  EXPECT_EQ(b1.total_cost, 7195.6);
  EXPECT_EQ(b1.est_weight, 0);
  EXPECT_EQ(b1.produced_weight, 600);
  EXPECT_EQ(b1.unit_cost, 11.99);
  EXPECT_EQ(b1.CostPerJin(), 6);
  EXPECT_EQ(b1.revenue, 11000);
  EXPECT_EQ(b1.profit, 3804.4);
  // Batch 2: 500 + 130.20 + 0 + 600 + 2 × 10 × 120 + 66.66 = 3696.86;
  // nothing produced (no standing weight, no sale), so no unit cost: null in
  // its JSON row, not 0.
  EXPECT_EQ(b2.labor_cost, 600);
  EXPECT_EQ(b2.utility_cost, 2400);
  EXPECT_EQ(b2.other_cost, 66.66);
  EXPECT_EQ(b2.total_cost, 3696.86);
  EXPECT_EQ(b2.produced_weight, 0);
  EXPECT_FALSE(b2.HasUnitCost());
  EXPECT_TRUE(b2.ToJson()["unit_cost"].is_null());
  EXPECT_EQ(b2.profit, -3696.86);
  // Batch 3: 1000.01 + 195.35 + 10.05 + 2100 + 3 × 2.5 × 120 + 0 = 4205.41;
  // over the ledger's 333 kg standing (3430 fish at 100 g, less the 100 the
  // 10 kg order took) + 10 kg sold: per kg 12.2606... → 12.26; per jin
  // 6.1303... → 6.13; profit −3954.91.
  EXPECT_EQ(b3.utility_cost, 900);
  EXPECT_EQ(b3.labor_cost, 2100);
  EXPECT_EQ(b3.total_cost, 4205.41);
  EXPECT_EQ(b3.est_weight, 333);
  EXPECT_EQ(b3.produced_weight, 343);
  EXPECT_EQ(b3.unit_cost, 12.26);
  EXPECT_EQ(b3.CostPerJin(), 6.13);
  EXPECT_EQ(b3.ToJson()["unit_cost"], 12.26);
  EXPECT_EQ(b3.revenue, 250.5);
  EXPECT_EQ(b3.profit, -3954.91);
  // The labour of the batches adds up to the labour of the members with
  // ponds: 2000 + 2000 + 200 + 500.
  EXPECT_EQ(b1.labor_cost + b2.labor_cost + b3.labor_cost, 4700);

  Json list = CostListJson(rows);
  EXPECT_EQ(list["total"], 15097.87);
  EXPECT_EQ(list["revenue"], 11250.5);
  EXPECT_EQ(list["profit"], -3847.37);

  // Filters: one batch, one pond, and a pond of nothing.
  EXPECT_EQ(f.Costs("2026-03-02", 2).size(), 1u);
  auto pond1 = f.Costs("2026-03-02", 0, 1);
  ASSERT_EQ(pond1.size(), 2u);
  EXPECT_EQ(pond1[0].batch_id, 2);
  EXPECT_EQ(pond1[0].labor_cost, 600);  // the same share as in the full list
  EXPECT_TRUE(f.Costs("2026-03-02", 0, 99).empty());

  // The rate comes from the parameter.
  f.Exec("UPDATE sys_config SET value = '80' WHERE key = 'utility_per_mu_month'");
  EXPECT_EQ(f.Costs("2026-03-02", 3)[0].utility_cost, 600);
}

TEST(ComputeBatchCosts, ClosedWithoutHarvestStopsAtClosingAndListIsCapped) {
  EmptyFarm f;
  f.Pond(1, 1);
  // Closed on 2026-02-03 without any order: Jan and Feb only.
  f.Batch(1, 1, "2026-01-15", "已出完", 10, 0, "2026-02-03 10:00:00");
  auto rows = f.Costs("2026-06-30");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].utility_cost, 240);

  for (int64_t id = 2; id <= 305; ++id) f.Batch(id, 1, "2026-06-01", "养殖中", 0, 1);
  rows = f.Costs("2026-06-30");
  ASSERT_EQ(rows.size(), 300u);
  EXPECT_EQ(rows.front().batch_id, 305);
  EXPECT_EQ(rows.back().batch_id, 6);
}

}  // namespace
}  // namespace tidemarsh::domain
