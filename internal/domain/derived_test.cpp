// The month and day summaries and batch feed totals on a farm written through the
// services: kept equal to the records by every write, the reports read from
// them equal to the reports read from the records over random ranges, the
// check that finds a damaged row, the rebuild, and the start-up self-check.
#include "internal/domain/derived.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/database/summaries.h"
#include "internal/domain/costing.h"
#include "internal/domain/disease.h"
#include "internal/domain/feed.h"
#include "internal/domain/harvest.h"
#include "internal/domain/payment.h"
#include "internal/domain/reports.h"
#include "internal/domain/sales_testing.h"
#include "internal/domain/water.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

using db::Json;
using sales_testing::kNow;

constexpr const char* kFeed = "汇总测试饲料";
constexpr const char* kDrug = "汇总测试渔药";
constexpr const char* kToday = "2026-12-21";

// Two years of a small farm (four ponds, a batch each, a second batch in one
// pond) written by the services in random order: feedings, water readings,
// harvest orders and payments, disease cases with medications; and edits and
// deletions that move records across months, ponds and batches, and voids of
// payments and medications. Refusals of
// the services (stock, withdrawal, retention) are skipped: what counts is
// what they wrote.
class GeneratedFarm : public ::testing::Test {
 protected:
  void SetUp() override {
    db::Store& s = store();
    Exec(
        "INSERT INTO stock_item(code, name, category, unit, stock_qty, avg_price) VALUES "
        "('T-F', ?, '饵料', 'kg', 100000000, 4.37), ('T-D', ?, '渔药', '瓶', 100000000, 23.9)",
        {std::string(kFeed), std::string(kDrug)});
    for (int i = 0; i < 4; ++i) {
      int64_t pond = sales_testing::MakePond(s, Format("S%02d", i));
      ponds_.push_back(pond);
      batches_.push_back(
          {pond, sales_testing::MakeBatch(
                     s, sales_testing::Stocking(pond, 20000, "50 g", 0.3, "2024-01-01"))});
    }
    batches_.push_back(
        {ponds_[0], sales_testing::MakeBatch(
                        s, sales_testing::Stocking(ponds_[0], 5000, "20 g", 0.5, "2024-06-01"))});
    Exec("UPDATE batch SET est_weight = 30000 WHERE id IN (SELECT id FROM batch)");
    customer_ = sales_testing::MakeCustomer(s, "汇总测试客户");
    Generate(1400);
  }

  db::Store& store() { return t_.store(); }
  void Exec(const std::string& sql, const db::Params& p = {}) {
    auto r = store().Exec(sql, p);
    ASSERT_TRUE(r.ok()) << r.message() << " in " << sql;
  }
  int64_t Int(const std::string& sql, const db::Params& p = {}) {
    auto r = store().QueryInt(sql, p);
    EXPECT_TRUE(r.ok()) << r.message() << " in " << sql;
    return r.ok() ? *r : -1;
  }

  // Runs `fn` in a transaction, committed when it succeeds.
  bool Write(const std::function<Status(db::Store::Tx&)>& fn) {
    auto tx = store().Begin();
    EXPECT_TRUE(tx.ok());
    if (!tx.ok() || !fn(*tx).ok()) return false;
    return tx->Commit().ok();
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  double Amount(int cents_max) { return Pick(cents_max) / 100.0 + 0.01; }
  std::string Day() {
    return *AddDays("2024-01-01", Pick(731));  // 2024-01-01 .. 2025-12-31, a leap year first
  }
  std::string Time() { return Day() + Format(" %02d:%02d:%02d", Pick(24), Pick(60), Pick(60)); }
  // A live record id of `table`, or 0.
  int64_t Live(const char* table, const char* standing = "is_deleted = 0") {
    const std::string live = std::string(" FROM ") + table + " WHERE " + standing;
    auto n = store().QueryInt("SELECT COUNT(*)" + live);
    if (!n.ok() || *n == 0) return 0;
    auto id = store().QueryInt("SELECT id" + live + " ORDER BY id LIMIT 1 OFFSET ?",
                               {static_cast<int64_t>(Pick(static_cast<int>(*n)))});
    return id.ok() ? *id : 0;
  }

  FeedingInput NewFeeding() {
    FeedingInput in;
    const auto& [pond, batch] = batches_[Pick(batches_.size())];
    in.pond_id = pond;
    in.batch_id = Pick(6) == 0 ? 0 : batch;
    in.log_date = Day();
    in.feed_name = Pick(8) == 0 ? "未入库的饲料" : kFeed;
    in.qty = Amount(30000);
    return in;
  }
  WaterInput NewWater() {
    WaterInput in;
    in.pond_id = ponds_[Pick(ponds_.size())];
    in.log_time = Time();
    in.values.temp = 20 + Pick(100) / 10.0;
    in.values.ph = 6 + Pick(350) / 100.0;
    // Now and then the oxygen is not measured.
    if (Pick(5) > 0) in.values.do_ = 2.5 + Pick(600) / 100.0;
    in.values.nh3 = Pick(90) / 100.0;
    in.values.no2 = Pick(30) / 1000.0;
    return in;
  }
  HarvestInput NewOrder() {
    HarvestInput in;
    const auto& [pond, batch] = batches_[Pick(batches_.size())];
    in.pond_id = pond;
    in.batch_id = batch;
    in.net = Amount(20000);
    in.price = 8 + Pick(1500) / 100.0;
    in.customer_id = customer_;
    in.harvest_date = Day();
    return in;
  }

  void Generate(int steps) {
    for (int i = 0; i < steps; ++i) {
      const int roll = Pick(100);
      if (roll < 40) {
        Write([&](auto& tx) { return CreateFeeding(tx, NewFeeding(), "测试", kNow).status(); });
      } else if (roll < 48) {
        int64_t id = Live("feed_log");
        Write([&](auto& tx) { return UpdateFeeding(tx, id, NewFeeding(), "测试", kNow).status(); });
      } else if (roll < 52) {
        int64_t id = Live("feed_log");
        Write([&](auto& tx) { return DeleteFeeding(tx, id, "测试", kToday, kNow).status(); });
      } else if (roll < 72) {
        Write([&](auto& tx) { return CreateWater(tx, NewWater(), kNow).status(); });
      } else if (roll < 77) {
        int64_t id = Live("water_log");
        Write([&](auto& tx) { return UpdateWater(tx, id, NewWater(), kNow).status(); });
      } else if (roll < 80) {
        int64_t id = Live("water_log");
        Write([&](auto& tx) { return DeleteWater(tx, id, kNow).status(); });
      } else if (roll < 88) {
        Write([&](auto& tx) { return CreateHarvest(tx, NewOrder(), "测试", kNow).status(); });
      } else if (roll < 91) {
        int64_t id = Live("harvest");
        Write([&](auto& tx) {
          auto found = FindHarvest(tx, id);
          if (!found.ok() || !*found) return Status::NotFound("");
          HarvestInput in = NewOrder();
          in.net = std::max(in.net, (**found).paid_amount);  // stays above what was paid
          in.price = std::max(in.price, 1.0);
          return UpdateHarvest(tx, id, in, kNow).status();
        });
      } else if (roll < 92) {
        int64_t id = Live("harvest");
        Write([&](auto& tx) { return DeleteHarvest(tx, id, kNow).status(); });
      } else if (roll < 96) {
        int64_t id = Live("harvest");
        Write([&](auto& tx) {
          auto found = FindHarvest(tx, id);
          if (!found.ok() || !*found) return Status::NotFound("");
          PaymentInput in;
          in.amount = Round2(((**found).amount - (**found).paid_amount) / (1 + Pick(3)));
          in.paid_at = (**found).harvest_date;
          return BookPayment(tx, id, in, "测试", kNow).status();
        });
      } else if (roll < 97) {
        // A payment or a medication booked by mistake is voided.
        const bool payment = Pick(2) == 0;
        int64_t id = Live(payment ? "payment" : "medication", "voided_at = ''");
        Write([&](auto& tx) {
          return payment ? VoidPayment(tx, id, "测试", kNow).status()
                         : VoidMedication(tx, id, "测试", kNow).status();
        });
      } else {
        Write([&](auto& tx) {
          DiseaseInput d;
          d.pond_id = ponds_[Pick(ponds_.size())];
          d.symptom = "烂鳃";
          d.found_time = Time();
          auto c = CreateDisease(tx, d, "测试", d.found_time.substr(0, 10), kNow);
          if (!c.ok()) return c.status();
          MedicationInput m;
          m.drug_name = kDrug;
          m.start_date = d.found_time.substr(0, 10);
          m.qty = 1 + Pick(5);
          m.withdraw_days = Pick(3);
          return CreateMedication(tx, c->id, m, "测试", kNow).status();
        });
      }
    }
  }

  std::vector<std::string> Check() {
    auto conn = store().Acquire();
    auto found = CheckDerived(conn);
    EXPECT_TRUE(found.ok()) << found.message();
    return found.ok() ? *found : std::vector<std::string>{"?"};
  }

  testing::TempStore t_;
  std::mt19937 rng_{20261221};
  std::vector<int64_t> ponds_;
  std::vector<std::pair<int64_t, int64_t>> batches_;  // pond, batch
  int64_t customer_ = 0;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST_F(GeneratedFarm, EveryWriteKeepsTheSummariesEqualToTheRecords) {
  // A farm worth checking: each kind of record, edits across months, deletions.
  EXPECT_GT(Int("SELECT COUNT(*) FROM feed_log WHERE is_deleted = 0 AND pond_id IN (" +
                Format("%lld", static_cast<long long>(ponds_[0])) + ", " +
                Format("%lld", static_cast<long long>(ponds_[1])) + ")"),
            100);
  EXPECT_GT(Int("SELECT COUNT(*) FROM feed_log WHERE is_deleted = 1"), 20);
  EXPECT_GT(Int("SELECT COUNT(*) FROM water_log WHERE is_deleted = 1"), 10);
  EXPECT_GT(Int("SELECT COUNT(*) FROM harvest WHERE paid_amount > 0 AND is_deleted = 0"), 10);
  EXPECT_GT(Int("SELECT COUNT(*) FROM medication m JOIN pond p ON p.id = m.pond_id "
                "WHERE p.pond_no LIKE 'S%'"),
            10);
  EXPECT_GT(Int("SELECT COUNT(*) FROM medication WHERE voided_at <> ''"), 3);
  EXPECT_GT(Int("SELECT COUNT(*) FROM payment WHERE voided_at <> ''"), 3);
  EXPECT_GT(Int("SELECT COUNT(*) FROM water_log WHERE do IS NULL AND is_deleted = 0"), 20);
  EXPECT_EQ(Joined(Check()), "");
  // The coefficient divides the kept total, which is the live feedings' kg.
  for (const auto& [pond, batch] : batches_) {
    auto conn = store().Acquire();
    auto coef = BatchFeedCoef(conn, batch);
    ASSERT_TRUE(coef.ok());
    auto sum = conn.QueryFloat(
        "SELECT COALESCE(SUM(qty), 0) FROM feed_log WHERE batch_id = ? AND is_deleted = 0",
        {batch});
    auto row = conn.QueryOne("SELECT est_weight, qty, size FROM batch WHERE id = ?", {batch});
    // The fish sold grew on the feed as those still standing did.
    auto sold = conn.QueryFloat(
        "SELECT COALESCE(SUM(net), 0) FROM harvest WHERE batch_id = ? AND is_deleted = 0", {batch});
    ASSERT_TRUE(sum.ok() && row.ok() && sold.ok());
    EXPECT_GT(*sum, 0);
    EXPECT_EQ(*coef, FeedCoef(*sum, (*row)["est_weight"].get<double>() + *sold,
                              (*row)["qty"].get<double>(), (*row)["size"].get<std::string>()))
        << batch;
  }
}

TEST_F(GeneratedFarm, TheCheckFindsEachKindOfDamageAndTheRebuildRepairsIt) {
  ASSERT_EQ(Joined(Check()), "");
  const std::string pond = Format("%lld", static_cast<long long>(ponds_[1]));
  const std::string batch = Format("%lld", static_cast<long long>(batches_[2].second));
  // A changed sum, a lost row, a row without records, a wrong feed total.
  Exec("UPDATE month_summary SET feed_qty = feed_qty + 0.01 WHERE feed_count > 0 AND pond_id = " +
       pond +
       " AND month = (SELECT MIN(month) FROM month_summary WHERE feed_count > 0 AND "
       "pond_id = " +
       pond + ")");
  Exec(
      "DELETE FROM month_summary WHERE water_count > 0 AND feed_count = 0 AND month = "
      "(SELECT MAX(month) FROM month_summary WHERE water_count > 0 AND feed_count = 0)");
  Exec(
      "INSERT INTO month_summary(pond_id, batch_id, month, harvest_count, harvest_amount) "
      "VALUES (" +
      pond + ", 0, '2019-01', 1, 100)");
  Exec("UPDATE batch SET feed_total = feed_total + 5 WHERE id = " + batch);
  // The same kinds of damage to the day rows, which the edges of a range read.
  Exec(
      "UPDATE day_summary SET harvest_amount = harvest_amount - 0.01 WHERE day = (SELECT "
      "MIN(day) FROM day_summary WHERE harvest_count > 0)");
  Exec(
      "DELETE FROM day_summary WHERE water_count > 0 AND day = (SELECT MAX(day) FROM "
      "day_summary WHERE water_count > 0)");
  Exec(
      "INSERT INTO day_summary(day, pond_id, batch_id, feed_count, feed_qty) VALUES "
      "('2019-01-02', " +
      pond + ", 0, 1, 3)");
  const std::vector<std::string> lines = Check();
  const std::string found = Joined(lines);
  auto line_with = [&](const char* a, const char* b) {
    for (const std::string& l : lines)
      if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(line_with("月份", "投喂量")) << found;
  EXPECT_TRUE(line_with("月份", "缺少汇总行")) << found;
  EXPECT_TRUE(line_with("日期", "销售额")) << found;
  EXPECT_TRUE(line_with("日期", "缺少汇总行")) << found;
  EXPECT_NE(found.find("月份 2019-01：多出的汇总行"), std::string::npos) << found;
  EXPECT_NE(found.find("批次 " + batch + " 累计投喂"), std::string::npos) << found;
  EXPECT_NE(found.find("日期 2019-01-02：多出的汇总行"), std::string::npos) << found;

  auto tx = store().Begin();
  ASSERT_TRUE(tx.ok());
  auto n = RebuildDerived(*tx);
  ASSERT_TRUE(n.ok()) << n.message();
  ASSERT_TRUE(tx->Commit().ok());
  EXPECT_EQ(n->summary_rows, Int("SELECT COUNT(*) FROM month_summary"));
  EXPECT_EQ(n->day_rows, Int("SELECT COUNT(*) FROM day_summary"));
  EXPECT_EQ(Joined(Check()), "");
}

// The answer of a report with the averages taken out and returned apart: the
// two paths add a pond's readings in a different order, so an average exactly
// halfway between two hundredths may round either way. Every other figure
// must be equal to the last digit.
Json WithoutAverages(Json data, std::vector<double>* averages) {
  for (Json& row : data["rows"])
    for (const char* k : {"avg_ph", "avg_do", "avg_nh3", "avg_no2"})
      if (row.contains(k)) {
        // No reading of the kind: null on both paths.
        averages->push_back(row[k].is_null() ? -1 : row[k].get<double>());
        row.erase(k);
      }
  return data;
}

TEST_F(GeneratedFarm, ReportsFromTheSummariesEqualReportsFromTheRecords) {
  std::vector<ReportRange> ranges = {
      {"", ""},
      {"2024-01-01", "2024-01-31"},  // one whole month
      {"2024-02-29", "2024-03-01"},  // two edges, no month
      {"2024-02-01", "2024-02-29"},  // a leap February
      {"2024-03-15", "2024-03-15"},  // one day
      {"2024-03-31", "2025-01-01"},  // a day at both edges
      {"2024-05-10", ""},            // open end
      {"", "2025-06-20"},            // open start
      {"2025-12-01", ""},            // the last month, open
      {"2025-07-20", "2025-03-02"},  // reversed: nothing
      {"2023-01-01", "2023-12-31"},  // before any record
      {"2024-01-01", "2025-12-31"},  // everything, bounded
  };
  for (int i = 0; i < 150; ++i) {
    std::string a = Day(), b = Day();
    if (a > b) std::swap(a, b);
    if (Pick(5) == 0) a = a.substr(0, 8) + "01";  // month starts
    if (Pick(10) == 0) a.clear();
    if (Pick(10) == 0) b.clear();
    ranges.push_back({a, b});
  }
  auto conn = store().Acquire();
  for (const ReportRange& r : ranges) {
    SCOPED_TRACE(r.from + " .. " + r.to);
    for (const char* type : {"pond", "feed", "water", "sales"}) {
      SCOPED_TRACE(type);
      auto kept = BuildReport(conn, *FindReport(type), r, kToday, ReportSource::kSummaries);
      auto logs = BuildReport(conn, *FindReport(type), r, kToday, ReportSource::kRecords);
      ASSERT_TRUE(kept.ok() && logs.ok());
      std::vector<double> kept_avg, logs_avg;
      EXPECT_EQ(WithoutAverages(*kept, &kept_avg).dump(), WithoutAverages(*logs, &logs_avg).dump());
      ASSERT_EQ(kept_avg.size(), logs_avg.size());
      for (size_t k = 0; k < kept_avg.size(); ++k)
        EXPECT_LE(std::fabs(kept_avg[k] - logs_avg[k]), 0.0100001) << k;
    }
  }
  // The reports found something to show.
  auto all = BuildReport(conn, *FindReport("sales"), {"", ""}, kToday);
  ASSERT_TRUE(all.ok());
  EXPECT_GE((*all)["rows"].size(), 20u);

  // The costing's feed, drug and revenue sums per batch, to the fen.
  auto costs = ComputeBatchCosts(conn, {}, kToday);
  ASSERT_TRUE(costs.ok()) << costs.message();
  int checked = 0;
  for (const BatchCost& c : *costs) {
    auto sum = [&](const char* sql) {
      auto v = conn.QueryFloat(sql, {c.batch_id});
      EXPECT_TRUE(v.ok()) << v.message();
      return v.ok() ? Round2(*v) : -1;
    };
    EXPECT_EQ(c.feed_cost, sum("SELECT COALESCE(SUM(amount), 0) FROM feed_log WHERE "
                               "is_deleted = 0 AND batch_id = ?"));
    EXPECT_EQ(c.drug_cost,
              sum("SELECT COALESCE(SUM(amount), 0) FROM medication WHERE voided_at = '' AND "
                  "batch_id = ?"));
    EXPECT_EQ(c.revenue, sum("SELECT COALESCE(SUM(amount), 0) FROM harvest WHERE "
                             "is_deleted = 0 AND batch_id = ?"));
    checked += c.feed_cost > 0 && c.revenue > 0;
  }
  EXPECT_GE(checked, 5);
}

// What the self-check wrote.
std::string SelfCheckOutput(db::Store& s) {
  auto q = s.Acquire();
  char* text = nullptr;
  size_t size = 0;
  std::FILE* log = open_memstream(&text, &size);
  RunDerivedSelfCheck(q, log);
  std::fclose(log);
  std::string out(text, size);
  std::free(text);
  return out;
}

TEST_F(GeneratedFarm, TheStartUpSelfCheckRunsOnlyWhenTurnedOnAndNamesEveryDifference) {
  EXPECT_EQ(SelfCheckOutput(store()), "");  // off unless set
  struct Case {
    const char* value;
    bool damaged;
    const char* wanted;  // nullptr: nothing written
  } cases[] = {
      {"0", true, nullptr},
      {" 1 ", false, "汇总自检: 汇总数据与记录一致\n"},
      {"1", true, "汇总自检: 请退出程序后运行 tidemarsh --rebuild-derived 重建\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Exec("INSERT OR REPLACE INTO sys_config(key, value, \"group\") VALUES (?, ?, 'business')",
         {std::string(kDerivedSelfCheck), std::string(c.value)});
    if (c.damaged) Exec("UPDATE month_summary SET water_warnings = water_warnings + 1");
    const std::string out = SelfCheckOutput(store());
    if (!c.wanted) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(c.wanted), std::string::npos) << out;
      if (c.damaged) {
        EXPECT_NE(out.find("水质异常次数"), std::string::npos) << out;
      }
    }
    if (c.damaged) Exec("UPDATE month_summary SET water_warnings = water_warnings - 1");
  }
}

TEST(RebuildDerivedFile, RefusesAFileInUseRepairsAStoppedOneAndNamesAMissingOne) {
  testing::TempDir dir;
  const std::string path = dir.Join("data/tidemarsh.db");
  {
    auto store = db::Store::Open(path);
    ASSERT_TRUE(store.ok()) << store.message();
    // A file changed behind the program's back.
    ASSERT_TRUE((*store)->Exec("UPDATE month_summary SET feed_qty = 0").ok());
    ASSERT_TRUE((*store)->Exec("UPDATE batch SET feed_total = 0").ok());
    auto refused = RebuildDerivedFile(path);
    EXPECT_EQ(refused.kind(), ErrorKind::kConflict);
    EXPECT_EQ(refused.message(), "程序正在使用该数据文件，请先退出程序");
  }
  auto n = RebuildDerivedFile(path);
  ASSERT_TRUE(n.ok()) << n.message();
  EXPECT_GT(n->summary_rows, 0);
  EXPECT_GT(n->batches, 0);
  auto store = db::Store::Open(path);  // the program starts again afterwards
  ASSERT_TRUE(store.ok()) << store.message();
  auto conn = (*store)->Acquire();
  auto found = CheckDerived(conn);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(Joined(*found), "");

  auto missing = RebuildDerivedFile(dir.Join("none/tidemarsh.db"));
  EXPECT_EQ(missing.kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace tidemarsh::domain
