/*
 * Fills an empty store with fifteen linked sets of demo rows, from ponds and batches to sales,
 * wages and log entries. One loop derives the figures of a set from its number i and runs a list
 * of parameterised inserts, parents before the rows that refer to them. Everything goes through
 * one transaction, which then rebuilds the summaries from the new rows and commits. Dates are
 * offsets from today, so the data looks current whenever it is seeded. A store that already has a
 * pond is left as it is.
 */
#include <string>

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/store.h"
#include "internal/database/summaries.h"

namespace tidemarsh::db {

namespace {

// This and the lists below are indexed with (i - 1) % length, the length written as a plain number
// at each use. Shortening a list without changing that number would read past its end.
const char* const kSpecies[] = {"草鱼", "罗非鱼", "鲫鱼", "南美白对虾", "加州鲈"};
const char* const kWaterSources[] = {"河水", "水库水", "井水", "循环水"};
const char* const kPondTypes[] = {"土塘", "高位池", "大棚"};
const char* const kFeeds[] = {"草鱼成鱼料 2#", "罗非鱼料 3#", "对虾料 2#", "加州鲈膨化料"};
const char* const kDrugs[] = {"氟苯尼考粉", "聚维酮碘溶液", "维生素C应激灵", "敌百虫"};
// Runs parallel to kDrugs: both are read at (i - 1) % 4, so entry n here belongs to drug n.
// Reorder or extend the two together.
const int kWithdrawDays[] = {7, 15, 0, 10};
const char* const kDeviceTypes[] = {"增氧机", "投料机", "水泵", "发电机"};
const char* const kPosts[] = {"养殖工", "技术员", "仓管", "销售", "机修"};
const char* const kCostItems[] = {"苗种", "饵料", "渔药", "人工", "水电"};
const char* const kLogModules[] = {"塘口管理", "投喂管理", "水质监测",
                                   "库存管理", "捕捞销售", "设备管理"};
const char* const kCustomers[] = {"鑫源水产批发行", "绿洲水产收购站", "渔家乐餐厅", "鲜鱼坊零售店",
                                  "江南水产批发市场"};
// Read at i - 1 with no modulo, so it needs at least as many names as the loop has rounds, now 15.
const char* const kStaffNames[] = {"王强", "李娜", "张伟", "刘洋", "陈静", "杨帆", "赵磊", "黄敏",
                                   "周杰", "吴婷", "徐涛", "孙丽", "马超", "朱琳", "胡斌"};
constexpr const char* kSupplier = "海大饲料有限公司";
constexpr const char* kFeedOperator = "投喂员";
constexpr const char* kTechnician = "技术员";
constexpr const char* kPlate = "粤A·12345";
constexpr const char* kDriver = "押车员";

}  // namespace

Status Store::SeedDemo() {
  {
    // The pond table alone decides whether to seed. One existing row makes the call succeed
    // without writing, so a second call adds nothing.
    auto n = QueryInt("SELECT COUNT(*) FROM pond");
    if (!n.ok()) return n.status();
    if (*n > 0) return Status::OK();
  }
  auto tx = Begin();
  if (!tx.ok()) return tx.status();
  // Clock values are taken once, so all rows share the same stamp and the same base day for their
  // offsets.
  const std::string stamp = Now();
  const std::string today = Today();
  const std::string month = CurrentMonth();
  // Negative offsets lie in the past: day(i - 15) is 14 days ago for i = 1 and today for i = 15.
  // The result is dereferenced unchecked, so today must be a valid date.
  auto day = [&](long long n) { return *AddDays(today, n); };
  auto at0830 = [&](long long n) { return day(n) + " 08:30:00"; };

  for (int i = 1; i <= 15; ++i) {
    // Used as pond, batch, disease, harvest and other foreign key without reading back the ids the
    // inserts produce. The rows of each parent table must therefore get ids 1 to 15 in loop order.
    const int64_t id = i;
    const double q = 8000 + 500.0 * i;
    // For i = 1, w is 0.35 kg and q 8500, so avg_weight is stored as 350 and est_weight as 0.92 *
    // 8500 * 0.35 = 2737. The 0.92 must agree with the survival_rate of 92 written beside it.
    const double w = 0.3 + 0.05 * i;  // kg a fish; the records keep grams
    const char* species = kSpecies[(i - 1) % 5];
    const double feed_qty = 50 + 5.0 * i;
    const double med_qty = 5 + (i % 5);
    // Days to wait after treatment. The medication starts on day i - 18 and lasts 3 days, so
    // withdraw_until is day i - 15 + k. For i = 2, k is 15: it starts 16 days ago and the wait
    // ends 2 days from now.
    const int k = kWithdrawDays[(i - 1) % 4];
    const double net = 400 + 25.0 * i;
    const double price = 12 + (i % 5);
    const double amount = price * net;
    const char* settle = i % 3 == 0 ? "已结算" : (i % 3 == 1 ? "部分回款" : "待回款");
    // Must follow the same i % 3 cases as settle. For i = 1, 425 at price 13 makes 5525, of which
    // half, 2762.5, is paid; i = 2 has paid nothing and i = 3 the full 7125. The harvest and
    // payment rows both take this value, so they agree.
    const double paid = i % 3 == 0 ? amount : (i % 3 == 1 ? 0.5 * amount : 0.0);
    const char* category = i % 3 == 1 ? "渔药" : (i % 3 == 2 ? "耗材" : "饵料");
    // Every fifth item is stocked at 0.4 of this level, the others at 200 above it. Item 5 has a
    // level of 200 and a stock of 80, so the demo includes items that are running low.
    const double safety = 100 + 50.0 * (i % 3);
    // Daily rate. For i = 1 it is 200, so payroll stores a base of 22 * 200 = 4400 and a total of
    // 4600 with the bonus of 200. The 22 must match the days in the attendance and payroll rows.
    const double wage = 180 + 20.0 * (i % 4);
    const char* device_type = kDeviceTypes[(i - 1) % 4];
    const std::string batch_no = Format("B2026-%03d", i);

    // Values are bound by position, so params must follow the order of the question marks in sql;
    // columns with a literal in the statement take none.
    struct Insert {
      const char* sql;
      Params params;
    };
    // Run from top to bottom, so a row must come after those it refers to: pond before batch,
    // disease before mortality and medication, customer before harvest, harvest before its grades
    // and payment, staff before payroll. The mortality row repeats the day and the count of i + 5
    // from the disease row so that the two records match.
    const Insert inserts[] = {
        {"INSERT INTO pond(pond_no, name, area, depth, water_source, type, aerator, ph_min, "
         "ph_max, "
         "do_min, nh3_max, status, remark, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, ?, '增氧机', 6.5, 8.8, 4.0, 0.5, ?, '', ?, ?)",
         {Format("P%02d", i), Format("%d号塘", i), 5 + 0.5 * i, 1.8 + 0.2 * (i % 4),
          kWaterSources[(i - 1) % 4], kPondTypes[(i - 1) % 3], i == 15 ? "空塘" : "养殖中", stamp,
          stamp}},
        {"INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, size, unit_price, "
         "seed_cost, supplier, expect_date, survival_rate, avg_weight, est_weight, status, "
         "created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, '10-15尾/斤', 0.6, ?, ?, ?, 92, ?, ?, '养殖中', ?, ?)",
         {batch_no, id, species, day(7 * i - 200), q, 0.6 * q, kSupplier, day(3 * i + 90), 1000 * w,
          0.92 * q * w, stamp, stamp}},
        {"INSERT INTO growth_sample(batch_id, sample_date, sample_qty, avg_weight, est_weight, "
         "survival_rate, remark, created_at) VALUES (?, ?, 50, ?, ?, 92, '例行抽样', ?)",
         {id, day(i - 15), 1000 * w, 0.92 * q * w, stamp}},
        {"INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, method, "
         "operator, unit_price, amount, feed_coef, status, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, 3, '投料机', ?, 6.5, ?, 1.45, '正常', ?, ?)",
         {day(i - 15), id, id, kFeeds[(i - 1) % 4], feed_qty, kFeedOperator, 6.5 * feed_qty, stamp,
          stamp}},
        {"INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2, transparency, result, "
         "remark, operator, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, ?, 0.05, ?, ?, '日常巡塘检测', ?, ?, ?)",
         {at0830(i - 15), id, 24.0 + (i % 6), 7 + 0.2 * (i % 4), 4.5 + 0.4 * (i % 3),
          0.1 + 0.05 * (i % 3), 30.0 + i, i % 5 == 0 ? "预警" : "正常", kTechnician, stamp, stamp}},
        {"INSERT INTO disease(disease_no, pond_id, batch_id, species, symptom, diagnosis, deaths, "
         "found_time, status, remark, reporter, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, '摄食下降、游动异常', '疑似细菌性感染', ?, ?, ?, '已取样送检', ?, ?, "
         "?)",
         {Format("DIS2026-%03d", i), id, id, species, static_cast<int64_t>(i + 5), at0830(i - 20),
          i % 3 == 0 ? "已处理" : (i % 3 == 1 ? "观察中" : "待处理"), kTechnician, stamp, stamp}},
        {"INSERT INTO mortality(batch_id, pond_id, death_date, qty, cause, remark, disease_id, "
         "operator, created_at, updated_at) VALUES (?, ?, ?, ?, '病害', ?, ?, ?, ?, ?)",
         {id, id, day(i - 20), static_cast<int64_t>(i + 5), Format("病害单 DIS2026-%03d", i), id,
          kTechnician, stamp, stamp}},
        {"INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, dose, method, "
         "start_date, days, qty, amount, withdraw_days, withdraw_until, operator, created_at) "
         "VALUES (?, ?, ?, ?, '按说明书', '全池泼洒', ?, 3, ?, ?, ?, ?, ?, ?)",
         {id, id, id, kDrugs[(i - 1) % 4], day(i - 18), med_qty, 35 * med_qty,
          static_cast<int64_t>(k), day(i + k - 15), kTechnician, stamp}},
        {"INSERT INTO stock_item(code, name, category, spec, unit, safety_stock, stock_qty, "
         "avg_price, location, supplier, expire_date, status, created_at, updated_at) "
         "VALUES (?, ?, ?, '标准包装', '件', ?, ?, ?, 'A区仓库', ?, ?, '正常', ?, ?)",
         {Format("STK%03d", i), Format("%s-%02d", category, i), category, safety,
          i % 5 == 0 ? 0.4 * safety : 200 + safety, 45.0 + i, kSupplier,
          i % 4 == 0 ? day(20) : day(365), stamp, stamp}},
        {"INSERT INTO stock_flow(item_id, flow_no, type, qty, price, amount, batch_no, pond_id, "
         "supplier, operator, flow_date, created_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '仓管员', ?, ?)",
         {id, Format("FL2026-%03d", i), i % 3 == 0 ? "出库" : "入库", 20.0 + i, 45.0 + i,
          (20.0 + i) * (45.0 + i), batch_no, id, kSupplier, day(i - 15), stamp}},
        {"INSERT INTO supplier(name, contact, phone, license_expire, remark, created_at, "
         "updated_at) VALUES (?, ?, ?, ?, '长期合作供应商', ?, ?)",
         {Format("供应商%02d", i), Format("联系人%02d", i), Format("1380000%04d", i), day(300),
          stamp, stamp}},
        {"INSERT INTO customer(name, type, contact, phone, settle_type, credit_days, created_at, "
         "updated_at) VALUES (?, '批发市场', ?, ?, '月结', 15, ?, ?)",
         {kCustomers[(i - 1) % 5], Format("客户%02d", i), Format("1390000%04d", i), stamp, stamp}},
        {"INSERT INTO harvest(order_no, pond_id, batch_id, species, gross, tare, net, spec, price, "
         "amount, customer_id, plate, escort, harvest_date, settle_status, paid_amount, operator, "
         "created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, 20, ?, '统货', ?, ?, ?, ?, ?, ?, ?, ?, '管理员', ?, ?)",
         {Format("SO2026-%03d", i), id, id, species, net + 20, net, price, amount, id, kPlate,
          kDriver, day(i - 20), settle, paid, stamp, stamp}},
        {"INSERT INTO harvest_grade(harvest_id, grade, qty, price) VALUES (?, '统货', ?, ?)",
         {id, net, price}},
        {"INSERT INTO payment(harvest_id, amount, paid_at, method, voucher_no, operator, "
         "created_at) VALUES (?, ?, ?, '银行转账', ?, '财务', ?)",
         {id, paid, day(i - 15), Format("PZ%04d", i), stamp}},
        {"INSERT INTO device(code, name, pond_id, type, power, start_date, run_hours, "
         "service_cycle, next_service, status, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, '3kW', ?, ?, 500, ?, '正常', ?, ?)",
         {Format("DEV-%03d", i), Format("%s%02d", device_type, i), id, device_type, day(-300),
          60.0 * i, day(i + 15), stamp, stamp}},
        {"INSERT INTO device_service(device_id, service_type, service_date, content, parts, cost, "
         "operator, created_at) VALUES (?, '保养', ?, '例行保养检查', '润滑油', ?, '机修工', ?)",
         {id, day(i - 30), 120 + 10.0 * i, stamp}},
        {"INSERT INTO staff(staff_no, name, post, pond_ids, daily_wage, phone, id_card_enc, "
         "entry_date, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, '', ?, 1, ?, ?)",
         {Format("E%03d", i), kStaffNames[i - 1], kPosts[(i - 1) % 5], Format("[%d]", i), wage,
          Format("1370000%04d", i), day(-400), stamp, stamp}},
        {"INSERT INTO attendance(staff_id, month, days, overtime_days, leave_days, created_at) "
         "VALUES (?, ?, 22, 2, 1, ?)",
         {id, month, stamp}},
        {"INSERT INTO payroll(staff_id, month, days, base, bonus, deduct, total, created_at) "
         "VALUES (?, ?, 22, ?, 200, 0, ?, ?)",
         {id, month, 22 * wage, 200 + 22 * wage, stamp}},
        {"INSERT INTO cost_alloc(batch_id, item, amount, period, source, created_at) "
         "VALUES (?, ?, ?, ?, '系统', ?)",
         {id, kCostItems[(i - 1) % 5], 800 + 120.0 * i, month, stamp}},
        {"INSERT INTO sys_log(log_time, username, user_id, module, action, target, before_val, "
         "after_val, detail, ip) VALUES (?, 'admin', 1, ?, '新增', '', '', '', '测试数据', "
         "'127.0.0.1')",
         {at0830(i - 15), kLogModules[(i - 1) % 6]}},
    };
    for (const Insert& ins : inserts) {
      // Goes through tx, not the store, so that each row belongs to the transaction. The first
      // failure returns its status before Commit is reached.
      auto r = tx->Exec(ins.sql, ins.params);
      if (!r.ok()) return r.status();
    }
  }
  // The rows above were written directly: their summaries are built from them.
  TM_RETURN_IF_ERROR(RebuildSummaries(*tx));
  // Rows and summaries are committed together, so no reader finds the new rows with summaries that
  // lack them.
  return tx->Commit();
}

}  // namespace tidemarsh::db
