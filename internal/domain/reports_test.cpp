// Report ranges and the row builders' edges: range ends, nulls, deletion.
#include "internal/domain/reports.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "internal/database/store.h"
#include "internal/database/summaries.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

using db::Json;

// Every case runs with today as 2026-03-17, so the defaults are fixed dates. The flag and the text
// are separate inputs: false with "" is an absent parameter and takes the default, true with "" or
// " " is an open side.
TEST(ReportRange, DefaultsMonthsEmptyBoundsAndRefusals) {
  struct Case {
    bool has_from;
    const char* from;
    bool has_to;
    const char* to;
    const char* want_from;  // nullptr: refused
    const char* want_to;
  } cases[] = {
      {false, "", false, "", "2026-03-01", "2026-03-17"},
      {true, "2026-01", true, "2026-02", "2026-01-01", "2026-02-28"},
      {true, "2024-02", true, "2024-02", "2024-02-01", "2024-02-29"},
      {true, "2026-01-05", true, "2026-01-20", "2026-01-05", "2026-01-20"},
      {true, "", true, "", "", ""},
      {true, " ", false, "", "", "2026-03-17"},
      {false, "", true, "", "2026-03-01", ""},
      {true, " 2026-01-05 ", true, "2026-12", "2026-01-05", "2026-12-31"},
      {true, "2026-02-30", true, "", nullptr, nullptr},
      {true, "2026-13", true, "", nullptr, nullptr},
      {true, "", true, "2026/03/01", nullptr, nullptr},
      {true, "", true, "2026-03-01 12:00:00", nullptr, nullptr},
      {true, "abc", true, "", nullptr, nullptr},
      {true, "' OR 1=1 --", true, "", nullptr, nullptr},
  };
  // The refused cases include 2026-02-30 and month 13, which have the right shape but do not
  // exist, and a date followed by a time.
  for (const Case& c : cases) {
    auto r = ParseReportRange(c.has_from, c.from, c.has_to, c.to, "2026-03-17");
    const std::string label = std::string(c.from) + " | " + c.to;
    if (!c.want_from) {
      EXPECT_FALSE(r.ok()) << label;
      EXPECT_EQ(r.message(), "日期格式不正确，应为 YYYY-MM-DD 或 YYYY-MM") << label;
      // A refused range has no value, so the checks below must not read it.
      continue;
    }
    ASSERT_TRUE(r.ok()) << label;
    EXPECT_EQ(r->from, c.want_from) << label;
    EXPECT_EQ(r->to, c.want_to) << label;
  }
}

// Pins the order of the catalogue as well as its types, since the loop compares by position.
TEST(ReportCatalogue, TypesTitlesAndColumns) {
  const char* types[] = {"pond",  "feed", "water", "disease",  "stock",
                         "sales", "cost", "labor", "stocktake"};
  // Fatal on purpose: with fewer reports the loop below would read past the end.
  ASSERT_EQ(Reports().size(), std::size(types));
  for (size_t i = 0; i < std::size(types); ++i) EXPECT_STREQ(Reports()[i].type, types[i]);
  // The lookup is case-sensitive, and an empty type matches nothing.
  EXPECT_EQ(FindReport("Sales"), nullptr);
  EXPECT_EQ(FindReport(""), nullptr);
  const ReportDef* cost = FindReport("cost");
  ASSERT_NE(cost, nullptr);
  EXPECT_STREQ(cost->title, "养殖成本报表");
  // Index 9 is the tenth cost column, after the three naming columns, the five cost parts and
  // total_cost.
  EXPECT_STREQ(cost->columns[9].key, "unit_cost");
  EXPECT_STREQ(cost->columns[9].label, "斤成本(元)");
  EXPECT_EQ(FindReport("water")->columns.back().width, 170);
}

// Gives each test a store of its own in a temporary directory. Tests insert rows with Exec and
// read a report with Build, which rebuilds the summaries first, so rows added between two Build
// calls are seen by the second.
class ReportFarm : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("data/tidemarsh.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
    // Starting from empty tables makes the expected counts depend only on the rows a test inserts.
    for (const char* t : {"pond", "batch", "feed_log", "water_log", "disease", "medication",
                          "stock_item", "harvest", "staff", "payroll", "cost_alloc", "attendance"})
      Exec(std::string("DELETE FROM ") + t);
  }
  // A fatal failure here leaves only this helper; the calling test goes on and fails again on its
  // own checks.
  void Exec(const std::string& sql) {
    auto r = store_->Exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.message();
  }
  // `type` must be a known report, as the pointer from FindReport is used unchecked. No source is
  // passed, so pond, feed, water and sales are answered from the summaries and not from the
  // records. A failed report comes back as a null Json after the failure is noted.
  Json Build(const char* type, const ReportRange& r) {
    auto conn = store_->Acquire();
    // The rows were written straight into the tables: their summaries are
    // built from them, as a rebuild would.
    Status built = db::RebuildSummaries(conn);
    EXPECT_TRUE(built.ok()) << built.message();
    auto data = BuildReport(conn, *FindReport(type), r, "2026-03-17");
    EXPECT_TRUE(data.ok()) << data.message();
    return data.ok() ? *data : Json();
  }

  // Declared before the store and so destroyed after it: the database is closed before its
  // directory object goes away.
  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
};

TEST_F(ReportFarm, RangeEndsTakeTheWholeLastDayAndEmptyBoundsTakeEverything) {
  Exec(
      "INSERT INTO pond(id, pond_no, name, area, is_deleted) VALUES (1, 'T01', '旧塘', 3, 1), "
      "(2, 'T02', '新塘', 4, 0)");
  // Pond 1 has one reading at the last second of the 17th and one at the first second of the 18th.
  // If the later one got in, the count would be 3 and the warnings 2.
  Exec(
      "INSERT INTO water_log(pond_id, log_time, ph, do, nh3, no2, result) VALUES "
      "(1, '2026-03-17 14:00:00', 7.125, 5, 0.2, 0.01, '正常'), "
      "(1, '2026-03-17 23:59:59', 7.13, 6, 0.3, 0.02, '预警'), "
      "(1, '2026-03-18 00:00:00', 9, 9, 9, 9, '预警'), "
      "(2, '2026-02-28 08:00:00', 7, 5, 0.1, 0.01, '正常')");
  Exec(
      "INSERT INTO disease(id, disease_no, pond_id, found_time, symptom) VALUES "
      "(1, 'D-1', 1, '2026-03-17 23:59:59', '烂鳃'), (2, 'D-2', 2, '2026-02-01 08:00:00', '白点')");
  // Two medications for the same case: the second has the higher id and must be the one shown.
  // Case D-2 gets none, to show the null columns.
  Exec(
      "INSERT INTO medication(disease_id, pond_id, drug_name, start_date, withdraw_until) VALUES "
      "(1, 1, '旧药', '2026-03-17', '2026-03-20'), (1, 1, '新药', '2026-03-17', '2026-03-25')");
  // February's two orders add up to net 11.125, amount 110.125 and paid 60, which leaves 50.125
  // unpaid; each sum ends on a half cent that must round up.
  Exec(
      "INSERT INTO harvest(order_no, pond_id, net, amount, paid_amount, harvest_date) VALUES "
      "('C1', 2, 10.125, 100.125, 50, '2026-02-05'), ('C2', 2, 1, 10, 10, '2026-02-28'), "
      "('C3', 2, 1, 7, 0, '2026-03-01')");

  // The range starts on a first day but ends mid-month, so it holds no whole month and is read
  // from the day rows.
  Json water = Build("water", {"2026-03-01", "2026-03-17"});
  ASSERT_EQ(water["rows"].size(), 1u);
  const Json& w = water["rows"][0];
  EXPECT_EQ(w["pond_name"], "旧塘");  // a deleted pond's name still shows
  EXPECT_EQ(w["cnt"], 2);
  EXPECT_EQ(w["avg_ph"], 7.13);  // 7.1275 → 7.13
  EXPECT_EQ(w["avg_do"], 5.5);
  EXPECT_EQ(w["warnings"], 1);
  EXPECT_EQ(w["last_time"], "2026-03-17 23:59:59");
  // With both sides open the month rows are used, and pond 2's February reading adds the second
  // row.
  EXPECT_EQ(Build("water", {"", ""})["rows"].size(), 2u);

  // Start and end on the same day still cover that day up to 23:59:59.
  Json disease = Build("disease", {"2026-03-17", "2026-03-17"});
  ASSERT_EQ(disease["rows"].size(), 1u);
  EXPECT_EQ(disease["rows"][0]["drug_name"], "新药");
  EXPECT_EQ(disease["rows"][0]["withdraw_until"], "2026-03-25");
  Json both = Build("disease", {"", "2026-03-17"});
  ASSERT_EQ(both["rows"].size(), 2u);
  // D-2 was found earlier than D-1 but has the higher id, which is what the order follows.
  EXPECT_EQ(both["rows"][0]["disease_no"], "D-2");  // newest case first
  EXPECT_TRUE(both["rows"][0]["drug_name"].is_null());

  // February as a month reaches its last day.
  auto feb = ParseReportRange(true, "2026-02", true, "2026-02", "2026-03-17");
  // Exactly one whole month, so the figures come from the month rows with no edges.
  Json sales = Build("sales", *feb);
  ASSERT_EQ(sales["rows"].size(), 1u);
  EXPECT_EQ(sales["rows"][0]["month"], "2026-02");
  EXPECT_EQ(sales["rows"][0]["orders"], 2);
  EXPECT_EQ(sales["rows"][0]["net"], 11.13);      // 11.125 → 11.13
  EXPECT_EQ(sales["rows"][0]["amount"], 110.13);  // 110.125 → 110.13
  EXPECT_EQ(sales["rows"][0]["unpaid"], 50.13);
  EXPECT_EQ(sales["summary"]["amount"], 110.13);
  EXPECT_EQ(sales["date_to"], "2026-02-28");
  Json all = Build("sales", {"", ""});
  // The count is of rows, here two months, and not of the three orders.
  EXPECT_EQ(all["summary"]["count"], 2);
  EXPECT_EQ(all["rows"][0]["month"], "2026-03");
  EXPECT_EQ(all["date_from"], "");
}

TEST_F(ReportFarm, PondFeedAndLabourRows) {
  Exec(
      "INSERT INTO pond(id, pond_no, name, area) VALUES (1, 'T02', '乙塘', 4), (2, 'T01', '甲塘', "
      "3)");
  // Pond 1 has two live batches in farming, B1 and B2, and a newer one that is deleted, so B2 must
  // win. Pond 2 has only a finished batch.
  Exec(
      "INSERT INTO batch(id, batch_no, pond_id, species, stock_date, qty, est_weight, "
      "survival_rate, status, is_deleted) VALUES "
      "(1, 'B1', 1, '草鱼', '2026-01-01', 1000, 300, 90, '养殖中', 0), "
      "(2, 'B2', 1, '鲫鱼', '2026-02-01', 2000, 400, 95, '养殖中', 0), "
      "(3, 'B3', 1, '鲤鱼', '2026-03-01', 3000, 500, 99, '养殖中', 1), "
      "(4, 'B4', 2, '鲈鱼', '2025-01-01', 500, 100, 80, '已出完', 0)");
  // The deleted row has the largest quantity and coefficient, so it would show at once in any sum
  // or maximum that let it in. B4's only feed is from 2025, outside the range used below.
  Exec(
      "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, amount, feed_coef, "
      "is_deleted) VALUES ('2026-03-01', 1, 2, '料', 10.1, 65.65, 1.5, 0), "
      "('2026-02-01', 1, 2, '料', 20.2, 131.3, 1.9, 0), "
      "('2026-03-02', 1, 2, '料', 99, 99, 3.5, 1), ('2025-06-01', 2, 4, '料', 5, 30, 1.2, 0)");
  Exec(
      "INSERT INTO staff(id, staff_no, name, post, is_deleted) VALUES (1, 'YG-001', '甲', "
      "'养殖工', 1), "
      "(2, 'YG-002', '乙', '技术员', 0)");
  // Member 2 is inserted before member 1 to show that rows are ordered by staff id, and the row of
  // member 9 has no staff entry to join.
  Exec(
      "INSERT INTO payroll(staff_id, month, days, base, bonus, deduct, total) VALUES "
      "(2, '2026-03', 20, 4000, 0, 0, 4000), (1, '2026-03', 10, 2000, 150, 50, 2100), "
      "(1, '2026-01', 10, 2000, 0, 0, 2000), (9, '2026-03', 1, 1, 1, 1, 1)");

  Json pond = Build("pond", {"", ""})["rows"];
  ASSERT_EQ(pond.size(), 2u);
  // Ordered by pond number; T01 has no batch in farming.
  EXPECT_EQ(pond[0]["pond_no"], "T01");
  // A finished batch leaves the batch columns null, while the pond's feed total below still counts
  // what that batch was fed.
  EXPECT_TRUE(pond[0]["batch_no"].is_null());
  EXPECT_TRUE(pond[0]["est_weight"].is_null());
  EXPECT_EQ(pond[0]["feed_total"], 5);
  EXPECT_EQ(pond[1]["batch_no"], "B2");  // the newest live batch in farming
  EXPECT_EQ(pond[1]["survival_rate"], 95);
  // 10.1 + 20.2 over all dates. The column is rounded, so an inexact binary sum still compares
  // equal to 30.3.
  EXPECT_EQ(pond[1]["feed_total"], 30.3);

  Json feed = Build("feed", {"2026-03-01", "2026-03-17"})["rows"];
  // B4, B2 and B1, by falling id; the deleted B3 has no row, and B1, which was never fed, shows
  // zeros and not nulls.
  ASSERT_EQ(feed.size(), 3u);
  EXPECT_EQ(feed[0]["batch_no"], "B4");
  EXPECT_EQ(feed[0]["feed_total"], 0);
  EXPECT_EQ(feed[0]["feed_coef"], 1.2);  // the coefficient is over all dates
  EXPECT_EQ(feed[1]["batch_no"], "B2");
  EXPECT_EQ(feed[1]["feed_total"], 10.1);
  EXPECT_EQ(feed[1]["feed_amount"], 65.65);
  // The highest live coefficient is from February, outside the range, while the quantity above is
  // March's alone.
  EXPECT_EQ(feed[1]["feed_coef"], 1.9);
  EXPECT_EQ(feed[2]["feed_total"], 0);
  EXPECT_EQ(feed[2]["feed_coef"], 0);

  // Labour by month of the range; a deleted member still shows, a payroll row
  // without a member does not.
  Json labor = Build("labor", {"2026-03-01", "2026-03-17"})["rows"];
  ASSERT_EQ(labor.size(), 2u);
  EXPECT_EQ(labor[0]["staff_name"], "甲");
  EXPECT_EQ(labor[0]["total"], 2100);
  EXPECT_EQ(labor[1]["post"], "技术员");
  // The open start lets in the January row of member 1.
  EXPECT_EQ(Build("labor", {"", "2026-03-17"})["rows"].size(), 3u);
  // The start is cut to 2026-02, which leaves January out and keeps both March rows.
  Json from_feb = Build("labor", {"2026-02-15", ""})["rows"];
  EXPECT_EQ(from_feb.size(), 2u);
}

}  // namespace
}  // namespace tidemarsh::domain
