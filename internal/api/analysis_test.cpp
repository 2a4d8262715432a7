// The cost list, the dashboard and the eight reports through the real server,
// on one small farm built by hand. Dates are placed relative to the day the
// test runs (months m2, m1 and m0 = the current month; T = today), so every
// figure below holds whatever that day is.
#include <gtest/gtest.h>

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/summaries.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

// Counts months from year 0 so that a shift can cross a year: "2025-01" by -1 gives 2025 * 12 + 0
// - 1 = 24299, which is year 2024 with remainder 11, so "2024-12".
std::string ShiftMonth(const std::string& month, int n) {
  int serial = std::stoi(month.substr(0, 4)) * 12 + std::stoi(month.substr(5, 2)) - 1 + n;
  return Format("%04d-%02d", serial / 12, serial % 12 + 1);
}

// Compares the keys of `want` only; numbers compare across integer and real.
void ExpectRow(const Json& row, const Json& want, const std::string& where) {
  ASSERT_TRUE(row.is_object()) << where << ": " << row.dump();
  for (const auto& [k, v] : want.items()) EXPECT_EQ(row[k], v) << where << " ." << k;
}

// Order matters, since rows are compared by position. The size is asserted first, so a short list
// stops here with its contents printed instead of being indexed past its end.
void ExpectRows(const Json& rows, const Json& want, const std::string& where) {
  ASSERT_EQ(rows.size(), want.size()) << where << ": " << rows.dump();
  for (size_t i = 0; i < want.size(); ++i)
    ExpectRow(rows[i], want[i], where + "[" + std::to_string(i) + "]");
}

// GoogleTest builds a new object for each TEST_F, so each test has its own server and farm, and
// changes such as the role edit in DashboardScopesAndFinanceRight do not reach the others.
class HandFarm : public ::testing::Test {
 protected:
  // The order counts: the tables are emptied, the records inserted, the summaries rebuilt from
  // them, and only then does the owner sign in. A record added after the rebuild would be missing
  // from the summaries.
  void SetUp() override {
    // A new TestServer already holds the demonstration farm, so its records are cleared first.
    // Accounts, roles and parameters are not in the list and stay, which the logins rely on.
    for (const char* t :
         {"pond",       "batch",          "growth_sample", "mortality",     "stocktake",
          "feed_log",   "water_log",      "disease",       "medication",    "stock_item",
          "stock_flow", "customer",       "harvest",       "harvest_grade", "payment",
          "device",     "device_service", "staff",         "attendance",    "payroll",
          "cost_alloc"})
      Exec(std::string("DELETE FROM ") + t);
    // Month prefixes with the dash, so that m2_ + "01" is a full date.
    const std::string m2_ = m2 + "-", m1_ = m1 + "-";
    Exec(
        "INSERT INTO pond(id, pond_no, name, area, status) VALUES "
        "(1, 'T01', '东塘', 10, '养殖中'), (2, 'T02', '西塘', 5, '养殖中')");
    // Batch 1 is closed; its last order is dated m1-15, so it accrues Jan..m1.
    Exec(
        "INSERT INTO batch(id, batch_no, pond_id, species, stock_date, qty, size, est_weight, "
        "survival_rate, seed_cost, status, updated_at) VALUES "
        "(1, 'B1', 1, '草鱼', ?, 10000, '100 g', 1000, 80, 2000, '已出完', ?), "
        "(2, 'B2', 1, '鲫鱼', ?, 5000, '100 g', 500, 90, 1000, '养殖中', ''), "
        "(3, 'B3', 2, '草鱼', ?, 8000, '100 g', 800, 85, 1500, '养殖中', '')",
        {m2_ + "01", m1_ + "20 10:00:00", m1_ + "10", m2_ + "05"});
    // Row 4 is deleted and carries far larger figures than the rest (999 kg, 9999), so a query
    // that forgets is_deleted misses its expected value by a wide margin. Row 1 lies two months
    // back and tests the period limits.
    Exec(
        "INSERT INTO feed_log(id, log_date, pond_id, batch_id, feed_name, qty, amount, feed_coef, "
        "status, operator, created_at, is_deleted) VALUES "
        "(1, ?, 1, 1, '草鱼料', 100, 650, 1.2, '正常', '张三', ?, 0), "
        "(2, ?, 1, 2, '鲫鱼料', 50, 330.5, 2.1, '饵料系数偏高', '张三', ?, 0), "
        "(3, ?, 2, 3, '草鱼料', 40, 260, 1.5, '正常', '李四', ?, 0), "
        "(4, ?, 2, 3, '草鱼料', 999, 9999, 9.9, '饵料系数偏高', '李四', ?, 1)",
        {m2_ + "10", m2_ + "10 09:00:00", T, T + " 08:00:00", T, T + " 08:10:00", T,
         T + " 08:20:00"});
    // Pond 1's newest record is normal, its earlier one today is not.
    Exec(
        "INSERT INTO water_log(id, log_time, pond_id, ph, do, nh3, no2, result, operator, "
        "created_at) VALUES "
        "(1, ?, 1, 7.0, 5.0, 0.2, 0.02, '预警', '张三', ?), "
        "(2, ?, 1, 8.0, 6.0, 0.3, 0.04, '正常', '张三', ?), "
        "(3, ?, 2, 7.5, 4.0, 0.6, 0.1, '异常', '李四', ?)",
        {T + " 07:00:00", T + " 07:05:00", T + " 09:00:00", T + " 09:05:00", m1_ + "05 08:00:00",
         m1_ + "05 08:05:00"});
    // D-2 is found in the last second of today, so the disease report must take its end date
    // through to the end of the day. Its created_at of 06:00 is what places it among the
    // activities.
    Exec(
        "INSERT INTO disease(id, disease_no, pond_id, batch_id, species, symptom, deaths, "
        "found_time, status, reporter, created_at) VALUES "
        "(1, 'D-1', 1, 1, '草鱼', '烂鳃', 12, ?, '已处理', '张三', ?), "
        "(2, 'D-2', 2, 3, '草鱼', '白点', 5, ?, '观察中', '李四', ?)",
        {m2_ + "11 08:00:00", m2_ + "11 08:30:00", T + " 23:59:59", T + " 06:00:00"});
    // Disease 2 has two medications with different ends. The later end, T + 3, belongs to the
    // lower id, so picking the newest row and picking the latest end give different answers: the
    // report expects the first, the dashboard the second.
    Exec(
        "INSERT INTO medication(id, disease_id, pond_id, batch_id, drug_name, start_date, amount, "
        "withdraw_until) VALUES (1, 1, 1, 1, '氟苯尼考粉', ?, 120.40, ?), "
        "(2, 2, 2, 3, '聚维酮碘溶液', ?, 80, ?), (3, 2, 2, 3, '维生素C', ?, 19.60, ?)",
        {m2_ + "12", m2_ + "20", T, *AddDays(T, 3), T, T});
    // Item 1 is below its safety stock (50 of 100), item 2 sits exactly on it (0 of 0), item 3 is
    // well above. The first two count as low, so the limit itself is included.
    Exec(
        "INSERT INTO stock_item(id, code, name, category, spec, unit, safety_stock, stock_qty, "
        "avg_price) VALUES (1, 'SL-1', '饲料A', '饵料', '20kg', 'kg', 100, 50, 6.5), "
        "(2, 'YY-1', '渔药B', '渔药', '1L', '件', 0, 0, 30), "
        "(3, 'HC-1', '网具C', '耗材', '套', '套', 100, 500, 10)");
    Exec(
        "INSERT INTO stock_flow(id, item_id, flow_no, type, qty, flow_date, operator, "
        "created_at) VALUES (1, 1, 'RK-1', '入库', 50, ?, '王五', ?)",
        {T, T + " 10:00:00"});
    Exec("INSERT INTO customer(id, name) VALUES (1, '鲜鱼坊'), (2, '批发市场')");
    // C-4 is deleted and would add 5000 to today's sales. C-3 is unpaid and dated the 25th of m2;
    // even with a 28-day February in between, that is at least 35 days ago, so it is overdue on
    // whatever day the test runs.
    Exec(
        "INSERT INTO harvest(id, order_no, pond_id, batch_id, net, price, amount, customer_id, "
        "harvest_date, settle_status, paid_amount, operator, created_at, is_deleted) VALUES "
        "(1, 'C-1', 1, 1, 800, 20, 16000, 1, ?, '已结算', 16000, '王五', ?, 0), "
        "(2, 'C-2', 2, 3, 200.5, 18, 3609, 2, ?, '部分回款', 1000, '王五', ?, 0), "
        "(3, 'C-3', 1, 1, 100, 20, 2000, 1, ?, '待回款', 0, '王五', ?, 0), "
        "(4, 'C-4', 1, 2, 250, 20, 5000, 1, ?, '待回款', 0, '王五', ?, 1), "
        "(5, 'C-5', 1, 2, 100, 21.5, 2150, 2, ?, '待回款', 0, '王五', ?, 0)",
        {m1_ + "15", m1_ + "15 12:00:00", T, T + " 11:00:00", m2_ + "25", m2_ + "25 12:00:00", T,
         T + " 12:00:00", T, T + " 11:30:00"});
    // The sums repeat paid_amount of orders 1 and 2, so the payments and the orders tell the same
    // story.
    Exec("INSERT INTO payment(harvest_id, amount, paid_at) VALUES (1, 16000, ?), (2, 1000, ?)",
         {m1_ + "16", T});
    // Puts the edge of the service window between the first two devices: T + 7 is due and T + 8 is
    // not. The blank date and the deleted device, which shares the due date, must not count.
    Exec(
        "INSERT INTO device(id, code, name, next_service, is_deleted) VALUES "
        "(1, 'SB-001', '增氧机1', ?, 0), (2, 'SB-002', '增氧机2', ?, 0), "
        "(3, 'SB-003', '投料机', '', 0), (4, 'SB-004', '水泵', ?, 1)",
        {*AddDays(T, 7), *AddDays(T, 8), *AddDays(T, 7)});
    // 张三 works both ponds at 200.01 a day; 李四 worked pond 1 and has left.
    Exec(
        "INSERT INTO staff(id, staff_no, name, post, pond_ids, daily_wage, status) VALUES "
        "(1, 'YG-001', '张三', '养殖工', '[1,2]', 200.01, 1), "
        "(2, 'YG-002', '李四', '技术员', '[1]', 150, 0)");
    Exec(
        "INSERT INTO attendance(staff_id, month, days) VALUES "
        "(1, ?, 10), (1, ?, 20), (1, ?, 5), (2, ?, 20), (2, ?, 10)",
        {m2, m1, m0, m2, m1});
    // Only 张三's m1 row has extras: 4000.20 + 100 - 50 = 4050.20. The batch costs are built on the
    // wage times the days (4000.20), while the labour report shows the payroll total, so the two
    // figures are meant to differ.
    Exec(
        "INSERT INTO payroll(staff_id, month, days, base, bonus, deduct, total) VALUES "
        "(1, ?, 10, 2000.10, 0, 0, 2000.10), (1, ?, 20, 4000.20, 100, 50, 4050.20), "
        "(1, ?, 5, 1000.05, 0, 0, 1000.05), (2, ?, 20, 3000, 0, 0, 3000), "
        "(2, ?, 10, 1500, 0, 0, 1500)",
        {m2, m1, m0, m2, m1});
    // The batch figures add up these rows whatever their period, while the dashboard takes only
    // those of m0. The rent of 450.55, dated m1, therefore appears in batch 3's other costs but
    // not in the month's cost.
    Exec(
        "INSERT INTO cost_alloc(batch_id, item, amount, period) VALUES "
        "(1, '苗种', 2000, ?), (2, '苗种', 1000, ?), (3, '苗种', 1500, ?), (1, '饲料', 650, ?), "
        "(2, '饲料', 330.5, ?), (3, '饲料', 260, ?), (1, '渔药', 120.40, ?), (3, '渔药', 80, ?), "
        "(3, '渔药', 19.60, ?), (2, '其他', 300, ?), (3, '塘租', 450.55, ?)",
        {m2, m1, m2, m2, m0, m0, m2, m0, m0, m0, m1});
    // The records went in directly: their summaries are built from them.
    {
      // The inner block gives the connection back before the login below.
      auto conn = t.store().Acquire();
      ASSERT_TRUE(db::RebuildSummaries(conn).ok());
    }
    owner = t.Login();
  }

  // A failed statement is reported with its SQL. The assertion leaves only this helper, so the
  // rest of SetUp still runs, but GoogleTest then skips the test body.
  void Exec(const std::string& sql, const db::Params& p = {}) {
    auto r = t.store().Exec(sql, p);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.message();
  }

  // EXPECT is used because ASSERT needs a function returning void. After a wrong status the caller
  // still gets a.data(), and the failure above names the path.
  Json Data(const std::string& path, const std::string& token) {
    Answer a = t.Get(path, token);
    EXPECT_EQ(a.status, 200) << path << ": " << a.raw;
    return a.data();
  }

  TestServer t;
  // Members are initialised in the order they are declared: m1 and m2 are computed from m0 and
  // must stay below it.
  const std::string T = Today();
  const std::string m0 = CurrentMonth();
  const std::string m1 = ShiftMonth(m0, -1);
  const std::string m2 = ShiftMonth(m0, -2);
  std::string owner;
};

// Labour, month by month (fen split evenly, the odd fen to the first part):
//   张三 m2 10 × 200.01 = 2000.10 → pond 1 1000.05, pond 2 1000.05
//   张三 m1 20 × 200.01 = 4000.20 → 2000.10 each
//   张三 m0  5 × 200.01 = 1000.05 → pond 1 500.03, pond 2 500.02
//   李四 m2 20 × 150 = 3000 → pond 1;  m1 10 × 150 = 1500 → pond 1
// Pond 1: m2 4000.05 → B1 alone; m1 3500.10 → B1 and B2 1750.05 each;
// m0 500.03 → B2 (B1 ended in m1). Pond 2: B3 takes 1000.05 + 2000.10 + 500.02.
// B1 5750.10 + B2 2250.08 + B3 3500.17 = 11500.35, all the labour worked.
//
// Utility at 120 a mu and month: B1 m2..m1 2 × 10 = 2400; B2 m1..m0 2 × 10 =
// 2400; B3 m2..m0 3 × 5 = 1800.
// Unit costs are over the weight produced: the count ledger's standing
// (fish stocked at 100 g that do not grow, less what the orders took) + the
// net sold on live orders.
//   B1 2000 + 650 + 120.40 + 5750.10 + 2400 + 0 = 10920.50; closed, so
//      /(0 + 900) kg = 12.13; per jin 6.07; revenue 16000 + 2000 = 18000;
//      profit 7079.50
//   B2 1000 + 330.50 + 0 + 2250.08 + 2400 + 300 = 6280.58; /(400 + 100) kg
//      = 12.56; 6.28; revenue 2150 (C-4 is deleted); profit −4130.58
//   B3 1500 + 260 + 99.60 + 3500.17 + 1800 + 450.55 = 7610.32; /(599.5 +
//      200.5) kg = 9.51; 4.76; revenue 3609; profit −4001.32
TEST_F(HandFarm, CostsToTheFen) {
  // The list runs from the highest batch id down, not by stocking date: batch 2 was stocked in m1,
  // after batch 3, yet comes second.
  Json d = Data("/costs", owner);
  // Only the first row spells out the full set of columns; the others give what differs.
  // est_weight here is what still swims, 800 - 200.5 = 599.5, and produced_weight adds the net
  // sold back to reach 800.
  Json want = Json::array({
      {{"batch_id", 3},
       {"batch_no", "B3"},
       {"pond_name", "西塘"},
       {"species", "草鱼"},
       {"status", "养殖中"},
       {"stock_date", m2 + "-05"},
       {"est_weight", 599.5},
       {"produced_weight", 800},
       {"seed_cost", 1500},
       {"feed_cost", 260},
       {"drug_cost", 99.6},
       {"labor_cost", 3500.17},
       {"utility_cost", 1800},
       {"other_cost", 450.55},
       {"total_cost", 7610.32},
       {"unit_cost", 9.51},
       {"revenue", 3609},
       {"profit", -4001.32}},
      {{"batch_id", 2},
       {"seed_cost", 1000},
       {"feed_cost", 330.5},
       {"drug_cost", 0},
       {"labor_cost", 2250.08},
       {"utility_cost", 2400},
       {"other_cost", 300},
       {"total_cost", 6280.58},
       {"produced_weight", 500},
       {"unit_cost", 12.56},
       {"revenue", 2150},
       {"profit", -4130.58}},
      {{"batch_id", 1},
       {"status", "已出完"},
       {"seed_cost", 2000},
       {"feed_cost", 650},
       {"drug_cost", 120.4},
       {"labor_cost", 5750.1},
       {"utility_cost", 2400},
       {"other_cost", 0},
       {"total_cost", 10920.5},
       {"produced_weight", 900},
       {"unit_cost", 12.13},
       {"revenue", 18000},
       {"profit", 7079.5}},
  });
  ExpectRows(d["list"], want, "costs");
  // The totals are the sums of the rows: 7610.32 + 6280.58 + 10920.50 = 24811.40 of cost against
  // 3609 + 2150 + 18000 = 23759 of revenue.
  EXPECT_EQ(d["total"], 24811.4);
  EXPECT_EQ(d["revenue"], 23759);
  EXPECT_EQ(d["profit"], -1052.4);
  // The keys of a row, in order.
  std::string keys;
  for (const auto& [k, v] : d["list"][0].items()) keys += k + ",";
  EXPECT_EQ(keys,
            "batch_id,batch_no,pond_name,species,status,stock_date,est_weight,produced_weight,"
            "seed_cost,feed_cost,drug_cost,labor_cost,utility_cost,other_cost,total_cost,unit_cost,"
            "revenue,profit,");

  // Filters keep each batch's figures; odd ids mean no filter.
  Json one = Data("/costs?pond_id=1", owner);
  ExpectRows(one["list"],
             Json::array({{{"batch_id", 2}, {"labor_cost", 2250.08}},
                          {{"batch_id", 1}, {"labor_cost", 5750.1}}}),
             "pond 1");
  // 6280.58 + 10920.50. The labour in it is still the share worked out over both ponds: filtering
  // by pond 1 must not hand 张三's whole wage to that pond.
  EXPECT_EQ(one["total"], 17201.08);
  EXPECT_EQ(one["profit"], 2948.92);  // (2150 + 18000) − (6280.58 + 10920.50)
  EXPECT_EQ(Data("/costs?batch_id=2", owner)["list"].size(), 1u);
  // A readable id that matches no batch gives an empty list with a zero total, unlike the
  // unreadable ids below, which are ignored and give the three batches.
  EXPECT_EQ(Data("/costs?batch_id=999", owner)["list"].size(), 0u);
  EXPECT_EQ(Data("/costs?batch_id=999", owner)["total"], 0);
  for (const char* odd : {"abc", "-1", "1e30", "99999999999999999999", "%20", "1.5"})
    EXPECT_EQ(Data(std::string("/costs?batch_id=") + odd + "&pond_id=" + odd, owner)["list"].size(),
              3u)
        << odd;
}

// Checks the owner's view block by block, with no pond limit. The order of the top-level keys is
// part of the expectation.
TEST_F(HandFarm, DashboardOfTheOwner) {
  Json d = Data("/dashboard", owner);
  std::string keys;
  for (const auto& [k, v] : d.items()) keys += k + ",";
  EXPECT_EQ(keys,
            "ponds,batch,feed,water,alerts,finance,ponds_stock,trend,todos,activities,updated_at,");
  ExpectRow(d["ponds"], {{"total", 2}, {"farming", 2}, {"empty", 0}, {"area", 15}}, "ponds");
  // Only the two open batches count: 500 + 800 = 1300 and (90 + 85) / 2 = 87.5. The weight is the
  // stored estimate, not the 599.5 left in batch 3 that the cost list shows.
  ExpectRow(d["batch"], {{"count", 2}, {"stock_weight", 1300}, {"avg_survival", 87.5}}, "batch");
  // Today's live feedings: 50 + 40 (the deleted 999 kg does not count).
  ExpectRow(d["feed"], {{"today_qty", 90}, {"fed_ponds", 2}, {"total_ponds", 2}}, "feed");
  // The warning at 07:00 today counts although the pond's 09:00 record is normal. Pond 2's
  // abnormal record is from last month and does not.
  EXPECT_EQ(d["water"]["warnings"], 1);
  // The service date T + 7 is the one device due, and pond 2 is the one pond in withdrawal
  // although two of its medications are still listed for today or later.
  ExpectRow(d["alerts"], {{"low_stock", 2}, {"withdraw_ponds", 1}, {"device_due", 1}, {"sku", 3}},
            "alerts");
  // This month: orders C-2 and C-5; stock 50 × 6.5 + 0 + 500 × 10 = 5325.
  // Costs of m0: 饲料 330.50 + 260 = 590.50, 渔药 80 + 19.60 = 99.60, 人工 the
  // payroll 1000.05, 其他 300 ("塘租" is of m1): 1990.15 in all.
  ExpectRow(d["finance"],
            {{"month_net", 300.5},
             {"month_amount", 5759},
             {"month_paid", 1000},
             {"stock_value", 5325},
             {"month_orders", 2},
             {"cost", 1990.15}},
            "finance");
  // The six categories are listed even at zero, in a fixed order. Each percentage is rounded by
  // itself: 590.50 / 1990.15 = 29.67, 99.60 gives 5.00, 1000.05 gives 50.25 and 300 gives 15.07,
  // so they add up to 99.99.
  ExpectRows(d["finance"]["cost_structure"],
             Json::array({{{"name", "饲料"}, {"amount", 590.5}, {"percent", 29.67}},
                          {{"name", "苗种"}, {"amount", 0}, {"percent", 0}},
                          {{"name", "渔药"}, {"amount", 99.6}, {"percent", 5}},
                          {{"name", "人工"}, {"amount", 1000.05}, {"percent", 50.25}},
                          {{"name", "水电"}, {"amount", 0}, {"percent", 0}},
                          {{"name", "其他"}, {"amount", 300}, {"percent", 15.07}}}),
             "cost_structure");
  ExpectRows(
      d["ponds_stock"],
      Json::array(
          {{{"id", 2}, {"name", "西塘"}, {"pond_no", "T02"}, {"stock_weight", 800}, {"area", 5}},
           {{"id", 1}, {"name", "东塘"}, {"stock_weight", 500}, {"area", 10}}}),
      "ponds_stock");
  // Six months, oldest first, with zeros for the months without orders. The current month is 3609
  // + 2150 = 5759; the deleted C-4 would have made it 10759.
  Json trend = Json::array();
  for (int i = -5; i <= 0; ++i) {
    const std::string m = ShiftMonth(m0, i);
    double amount = i == 0 ? 5759 : i == -1 ? 16000 : i == -2 ? 2000 : 0;
    double net = i == 0 ? 300.5 : i == -1 ? 800 : i == -2 ? 100 : 0;
    trend.push_back({{"month", m}, {"amount", amount}, {"net", net}});
  }
  ExpectRows(d["trend"], trend, "trend");
  // The to-dos are grouped by kind in this order. For water only a pond's newest record decides:
  // pond 1 recovered at 09:00 and is absent, while pond 2's last record stays open although it is
  // a month old.
  ExpectRows(d["todos"],
             Json::array({
                 {{"type", "水质异常"},
                  {"level", "high"},
                  {"title", "西塘 异常"},
                  {"desc", "最新检测 " + m1 + "-05 08:00:00"},
                  {"page", "/water"}},
                 {{"type", "饵料系数"},
                  {"level", "medium"},
                  {"title", "东塘 饵料系数 2.10"},
                  {"desc", "已超过预警值，请检查投喂量"},
                  {"page", "/feed"}},
                 {{"type", "库存不足"},
                  {"level", "high"},
                  {"title", "饲料A 库存不足"},
                  {"desc", "当前 50.00 kg，安全库存 100.00"},
                  {"page", "/stock"}},
                 {{"type", "库存不足"},
                  {"title", "渔药B 库存不足"},
                  {"desc", "当前 0.00 件，安全库存 0.00"}},
                 // One row for the pond, by its latest end (the vitamin
                 // ending today does not hide the later one).
                 {{"type", "休药期"},
                  {"level", "high"},
                  {"title", "西塘 休药期至 " + *AddDays(T, 3)},
                  {"desc", "聚维酮碘溶液，剩余 3 天，" + *AddDays(T, 3) + " 起可出鱼"},
                  {"page", "/harvest"}},
                 {{"type", "设备保养"},
                  {"level", "medium"},
                  {"title", "增氧机1 待保养"},
                  {"desc", "计划日期 " + *AddDays(T, 7)},
                  {"page", "/device"}},
                 {{"type", "回款逾期"},
                  {"level", "medium"},
                  {"title", "鲜鱼坊 回款逾期"},
                  {"desc", "出鱼单 C-3 已超过 30 天"},
                  {"page", "/harvest"}},
             }),
             "todos");
  // Newest first by the time a record was created, eight at most: older records such as C-1 exist
  // but fall off the end. The deleted order of 12:00 and the deleted feeding of 08:20 would both
  // have ranked among these.
  ExpectRows(d["activities"],
             Json::array({
                 {{"t", T + " 11:30:00"},
                  {"module", "捕捞销售"},
                  {"title", "C-5 出鱼 100.0 kg"},
                  {"who", "王五"}},
                 {{"t", T + " 11:00:00"}, {"title", "C-2 出鱼 200.5 kg"}},
                 {{"t", T + " 10:00:00"}, {"module", "库存管理"}, {"title", "入库 饲料A"}},
                 {{"t", T + " 09:05:00"},
                  {"module", "水质监测"},
                  {"title", "东塘 检测：正常"},
                  {"who", "张三"}},
                 {{"t", T + " 08:10:00"},
                  {"module", "投喂管理"},
                  {"title", "草鱼料 投喂 40.0 kg"},
                  {"who", "李四"}},
                 {{"t", T + " 08:00:00"}, {"title", "鲫鱼料 投喂 50.0 kg"}},
                 {{"t", T + " 07:05:00"}, {"title", "东塘 检测：预警"}},
                 {{"t", T + " 06:00:00"},
                  {"module", "病害与用药"},
                  {"title", "D-2 白点"},
                  {"who", "李四"}},
             }),
             "activities");
  // The clock moves between the request and the check, so only the form of the value is tested.
  EXPECT_TRUE(IsDateTime(d["updated_at"].get<std::string>()));
}

TEST_F(HandFarm, DashboardScopesAndFinanceRight) {
  // A worker of pond 2 sees pond 2's figures, the unscoped alerts, no money
  // and only pond 2's activities (no stock movements).
  const std::string worker = t.LoginAs("worker", "[2]");
  // `w` is fetched before the role is changed below, and the later checks on to-dos and activities
  // still read this first answer.
  Json w = Data("/dashboard", worker);
  ExpectRow(w["ponds"], {{"total", 1}, {"farming", 1}, {"empty", 0}, {"area", 5}}, "ponds");
  ExpectRow(w["batch"], {{"count", 1}, {"stock_weight", 800}, {"avg_survival", 85}}, "batch");
  // Pond 2's feeding alone; the 50 kg went to pond 1, and the deleted 999 kg is left out for the
  // worker too.
  ExpectRow(w["feed"], {{"today_qty", 40}, {"fed_ponds", 1}, {"total_ponds", 1}}, "feed");
  EXPECT_EQ(w["water"]["warnings"], 0);
  ExpectRow(w["alerts"], {{"low_stock", 2}, {"withdraw_ponds", 1}, {"device_due", 1}, {"sku", 3}},
            "alerts");
  // The block is an empty object, not null and not missing, so a page can read it the same way for
  // each role.
  EXPECT_EQ(w["finance"], Json::object());
  ExpectRows(w["ponds_stock"], Json::array({{{"id", 2}}}), "ponds_stock");
  EXPECT_EQ(w["trend"], Json::array());  // sales figures, like the finance block
  // With the sales menu the trend comes, holding pond 2's sales alone.
  ASSERT_EQ(
      t.Put("/roles/worker", R"({"menus":["dashboard","harvest"],"actions":[]})", t.Login()).status,
      200);
  // The same token is used as before the role change, so the new menu must have reached the
  // running session without a new login.
  Json sales = Data("/dashboard", worker);
  ASSERT_EQ(sales["trend"].size(), 6u);
  // Index 5 is the current month and holds C-2 alone, since C-5 was caught in pond 1. For the same
  // reason index 4 is zero: last month's 16000 is pond 1's.
  EXPECT_EQ(sales["trend"][5]["amount"], 3609);
  EXPECT_EQ(sales["trend"][4]["amount"], 0);
  // Compared with the owner's list, the feed coefficient and the overdue payment are gone, as
  // batch 2 and order C-3 belong to pond 1.
  std::string types;
  for (const Json& todo : w["todos"]) types += todo["type"].get<std::string>() + ",";
  EXPECT_EQ(types, "水质异常,库存不足,库存不足,休药期,设备保养,");  // one withdrawal row a pond
  ExpectRows(w["activities"],
             Json::array({{{"title", "C-2 出鱼 200.5 kg"}},
                          {{"title", "草鱼料 投喂 40.0 kg"}},
                          {{"title", "D-2 白点"}},
                          {{"title", "西塘 检测：异常"}, {"t", m1 + "-05 08:05:00"}}}),
             "worker activities");

  // A worker without ponds (the role holding the sales menu now): zeros, six
  // empty months, only unscoped to-dos.
  Json none = Data("/dashboard", t.LoginAs("worker", "[]"));
  // An empty pond list means no pond at all, not all ponds. The averages must come out as 0 even
  // though there is nothing to divide by.
  ExpectRow(none["ponds"], {{"total", 0}, {"farming", 0}, {"area", 0}}, "ponds");
  ExpectRow(none["batch"], {{"count", 0}, {"stock_weight", 0}, {"avg_survival", 0}}, "batch");
  EXPECT_EQ(none["feed"]["today_qty"], 0);
  EXPECT_EQ(none["ponds_stock"], Json::array());
  ASSERT_EQ(none["trend"].size(), 6u);
  for (const Json& m : none["trend"]) EXPECT_EQ(m["amount"], 0);
  types.clear();
  for (const Json& todo : none["todos"]) types += todo["type"].get<std::string>() + ",";
  // Stock and device reminders are tied to no pond, so they remain.
  EXPECT_EQ(types, "库存不足,库存不足,设备保养,");
  EXPECT_EQ(none["activities"], Json::array());

  // Money goes to those who may see sales or costs.
  EXPECT_EQ(Data("/dashboard", t.LoginAs("sales"))["finance"]["cost"], 1990.15);
  EXPECT_EQ(Data("/dashboard", t.LoginAs("finance"))["finance"]["month_orders"], 2);
  EXPECT_EQ(Data("/dashboard", t.LoginAs("tech"))["finance"], Json::object());
  EXPECT_EQ(t.Get("/dashboard").status, 401);
}

TEST_F(HandFarm, EightReports) {
  // Without a query the report covers its default period, from the first of the current month to
  // today, and several expectations below depend on that.
  auto report = [&](const std::string& type, const std::string& query = "") {
    return Data("/reports/" + type + query, owner);
  };
  const std::string first = m0 + "-01";

  Json pond = report("pond");
  EXPECT_EQ(pond["title"], "塘口存塘报表");
  EXPECT_EQ(pond["date_from"], first);
  EXPECT_EQ(pond["date_to"], T);
  // Compared as text, so the order of the keys inside a column counts too.
  EXPECT_EQ(pond["columns"][0].dump(), R"({"key":"pond_no","label":"塘口编号","width":110})");
  EXPECT_EQ(pond["columns"].size(), 9u);
  // Pond 1 is described by its open batch B2, but feed_total is 150, the pond's 100 kg for the
  // closed B1 plus 50 kg for B2. The 100 kg dates from m2, so this total is not cut to the
  // report's period.
  ExpectRows(pond["rows"],
             Json::array({{{"pond_no", "T01"},
                           {"pond_name", "东塘"},
                           {"area", 10},
                           {"species", "鲫鱼"},
                           {"batch_no", "B2"},
                           {"qty", 5000},
                           {"est_weight", 500},
                           {"survival_rate", 90},
                           {"feed_total", 150}},
                          {{"pond_no", "T02"}, {"batch_no", "B3"}, {"feed_total", 40}}}),
             "pond");
  EXPECT_EQ(pond["summary"].dump(), R"({"count":2})");

  // Here the feed is cut to the period: B1 was last fed in m2 and shows 0 kg, yet keeps its row
  // and its last coefficient of 1.2.
  ExpectRows(
      report("feed")["rows"],
      Json::array(
          {{{"batch_no", "B3"},
            {"pond_name", "西塘"},
            {"species", "草鱼"},
            {"feed_total", 40},
            {"feed_amount", 260},
            {"feed_coef", 1.5},
            {"est_weight", 800},
            {"stock_date", m2 + "-05"}},
           {{"batch_no", "B2"}, {"feed_total", 50}, {"feed_amount", 330.5}, {"feed_coef", 2.1}},
           {{"batch_no", "B1"}, {"feed_total", 0}, {"feed_amount", 0}, {"feed_coef", 1.2}}}),
      "feed");

  // The averages are over today's two records, for example (7.0 + 8.0) / 2 = 7.5. Pond 2 has no
  // record in the period and gets no row.
  ExpectRows(report("water")["rows"],
             Json::array({{{"pond_name", "东塘"},
                           {"cnt", 2},
                           {"avg_ph", 7.5},
                           {"avg_do", 5.5},
                           {"avg_nh3", 0.25},
                           {"avg_no2", 0.03},
                           {"warnings", 1},
                           {"last_time", T + " 09:00:00"}}}),
             "water");
  // Starting from m1, with the end left open, takes in pond 2's record of the 5th.
  EXPECT_EQ(report("water", "?date_from=" + m1 + "&date_to=")["rows"].size(), 2u);

  // The disease appears once although it has two medications, and the drug shown is the one with
  // the highest id, even though the other has the later withdrawal end.
  ExpectRows(report("disease")["rows"],
             Json::array({{{"disease_no", "D-2"},
                           {"pond_name", "西塘"},
                           {"species", "草鱼"},
                           {"symptom", "白点"},
                           {"deaths", 5},
                           {"status", "观察中"},
                           {"drug_name", "维生素C"},
                           {"withdraw_until", T}}}),
             "disease");

  // The rows are neither in id order nor by amount. The expected order agrees with the categories
  // sorted as text (渔药, 耗材, 饵料). The amount is quantity times average price, 50 * 6.5 = 325.
  ExpectRows(report("stock")["rows"],
             Json::array({{{"code", "YY-1"}, {"amount", 0}},
                          {{"code", "HC-1"},
                           {"name", "网具C"},
                           {"category", "耗材"},
                           {"spec", "套"},
                           {"stock_qty", 500},
                           {"unit", "套"},
                           {"avg_price", 10},
                           {"amount", 5000},
                           {"safety_stock", 100}},
                          {{"code", "SL-1"}, {"amount", 325}}}),
             "stock");

  Json sales = report("sales");
  ExpectRows(sales["rows"],
             Json::array({{{"month", m0},
                           {"orders", 2},
                           {"net", 300.5},
                           {"amount", 5759},
                           {"paid", 1000},
                           {"unpaid", 4759}}}),
             "sales");
  // The text form also fixes the number types: the count is an integer and the amount a real.
  EXPECT_EQ(sales["summary"].dump(), R"({"count":1,"amount":5759.0})");
  // From m2 with no end: every month; m1 as a month reaches its last day.
  Json all = report("sales", "?date_from=" + m2 + "&date_to=");
  ExpectRows(all["rows"],
             Json::array({{{"month", m0}},
                          {{"month", m1}, {"orders", 1}, {"amount", 16000}, {"unpaid", 0}},
                          {{"month", m2}, {"orders", 1}, {"amount", 2000}, {"unpaid", 2000}}}),
             "sales all");
  EXPECT_EQ(all["summary"]["amount"], 23759);
  // A month given as the start becomes its first day, and an empty end comes back empty rather
  // than being replaced by today.
  EXPECT_EQ(all["date_from"], m2 + "-01");
  EXPECT_EQ(all["date_to"], "");
  Json just_m1 = report("sales", "?date_from=" + m1 + "&date_to=" + m1);
  ExpectRows(just_m1["rows"], Json::array({{{"month", m1}}}), "sales m1");
  // The last day depends on the length of the month, so only the "YYYY-MM-" part is compared.
  EXPECT_EQ(just_m1["date_to"].get<std::string>().substr(0, 8), m1 + "-");

  Json cost = report("cost");
  // Same batch totals as the cost list, including costs from before the default period. Only
  // unit_cost differs: it is per jin, half a kilogram, and halved before rounding, so 10920.50 /
  // 900 / 2 gives 6.07.
  ExpectRows(cost["rows"],
             Json::array({{{"batch_no", "B3"},
                           {"pond_name", "西塘"},
                           {"species", "草鱼"},
                           {"seed_cost", 1500},
                           {"feed_cost", 260},
                           {"drug_cost", 99.6},
                           {"labor_cost", 3500.17},
                           {"utility_cost", 1800},
                           {"total_cost", 7610.32},
                           {"unit_cost", 4.76},
                           {"revenue", 3609},
                           {"profit", -4001.32}},
                          {{"batch_no", "B2"}, {"unit_cost", 6.28}},
                          {{"batch_no", "B1"}, {"unit_cost", 6.07}, {"profit", 7079.5}}}),
             "cost");
  EXPECT_EQ(cost["summary"].dump(), R"({"count":3,"total":24811.4})");

  ExpectRows(report("labor")["rows"],
             Json::array({{{"month", m0},
                           {"staff_name", "张三"},
                           {"post", "养殖工"},
                           {"days", 5},
                           {"base", 1000.05},
                           {"bonus", 0},
                           {"deduct", 0},
                           {"total", 1000.05}}}),
             "labor");
  Json labor = report("labor", "?date_from=" + m2 + "-01&date_to=" + T);
  // Newest month first, then 张三 before 李四. 李四 has left, but his payroll of the months he worked is
  // still reported.
  ExpectRows(labor["rows"],
             Json::array({{{"month", m0}, {"staff_name", "张三"}},
                          {{"month", m1}, {"staff_name", "张三"}, {"total", 4050.2}},
                          {{"month", m1}, {"staff_name", "李四"}},
                          {{"month", m2}, {"staff_name", "张三"}},
                          {{"month", m2}, {"staff_name", "李四"}, {"total", 3000}}}),
             "labor range");
}

// Covers the two kinds of refusal, 403 for a signed-in role without the right and 401 for no
// token, and then input that is refused with a message.
TEST_F(HandFarm, RefusalsAndBadInput) {
  const std::string worker = t.LoginAs("worker", "[1]");
  EXPECT_EQ(t.Get("/costs", worker).status, 403);
  EXPECT_EQ(t.Get("/reports/pond", worker).status, 403);
  EXPECT_EQ(t.Get("/costs").status, 401);
  EXPECT_EQ(t.Get("/reports/pond").status, 401);

  // The fourth path is wrong twice and must name the type, so the type is checked before the
  // dates. The date cases include a day that does not exist, month 13, bytes that are not UTF-8,
  // and a valid date with text after it.
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"/reports/abc", "报表类型不存在"},
      {"/reports/Sales", "报表类型不存在"},
      {"/reports/%E5%A1%98", "报表类型不存在"},
      {"/reports/abc?date_from=bad", "报表类型不存在"},
      {"/reports/sales?date_from=2026-02-30", "日期格式不正确，应为 YYYY-MM-DD 或 YYYY-MM"},
      {"/reports/sales?date_to=2026-13", "日期格式不正确，应为 YYYY-MM-DD 或 YYYY-MM"},
      {"/reports/water?date_to=20260301", "日期格式不正确，应为 YYYY-MM-DD 或 YYYY-MM"},
      {"/reports/pond?date_from=%FF%FE", "日期格式不正确，应为 YYYY-MM-DD 或 YYYY-MM"},
      {"/reports/labor?date_from=2026-01-01%27%20OR%201%3D1",
       "日期格式不正确，应为 YYYY-MM-DD 或 YYYY-MM"},
  };
  for (const Case& c : cases) {
    Answer a = t.Get(c.path, owner);
    EXPECT_EQ(a.status, 400) << c.path;
    // The expected code carries its own quotes because a.code() returns the value as JSON text.
    EXPECT_EQ(a.code(), "\"INVALID_INPUT\"") << c.path;
    EXPECT_EQ(a.message(), c.message) << c.path;
  }
}

// Uses TestServer without the fixture, so the demonstration data is still in place. It checks that
// the routes answer on a fuller farm and pins row counts, not amounts.
TEST(AnalysisDemo, DemonstrationFarmAnswersEveryRoute) {
  TestServer t;
  const std::string owner = t.Login();
  Answer d = t.Get("/dashboard", owner);
  ASSERT_EQ(d.status, 200) << d.raw;
  EXPECT_EQ(d.data()["ponds"]["total"], 15);
  EXPECT_EQ(d.data()["activities"].size(), 8u);
  EXPECT_EQ(d.data()["ponds_stock"].size(), 8u);
  Answer costs = t.Get("/costs", owner);
  ASSERT_EQ(costs.status, 200) << costs.raw;
  EXPECT_EQ(costs.data()["list"].size(), 15u);
  for (const char* type : {"pond", "feed", "water", "disease", "stock", "sales", "cost", "labor"}) {
    Answer r = t.Get(std::string("/reports/") + type, owner);
    EXPECT_EQ(r.status, 200) << type << r.raw;
    // The summary's count must equal the number of rows sent, whichever report it is.
    EXPECT_EQ(r.data()["summary"]["count"], r.data()["rows"].size()) << type;
  }
}

}  // namespace
}  // namespace tidemarsh::api
