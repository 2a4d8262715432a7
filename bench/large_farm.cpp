#include "bench/large_farm.h"

#include "internal/base/dates.h"
#include "internal/base/text.h"

namespace tidemarsh::bench {

namespace {
constexpr int kPonds = 200;
constexpr int kYears = 10;
constexpr int kDays = 365 * kYears;
const char* const kFeeds[] = {"草鱼成鱼料 2#", "罗非鱼料 3#", "对虾料 2#", "加州鲈膨化料"};
const char* const kSpecies[] = {"草鱼", "罗非鱼", "鲫鱼", "南美白对虾", "加州鲈"};
const char* const kDrugs[] = {"氟苯尼考粉", "聚维酮碘溶液", "维生素C应激灵", "敌百虫"};

// Runs one prepared insert many times inside the caller's transaction.
class Inserter {
 public:
  Inserter(db::Querier& q, const char* sql) : q_(q), sql_(sql) {}
  Status Row(const db::Params& p) {
    if (!stmt_.get()) {
      auto s = q_.Prepare(sql_, p);
      if (!s.ok()) return s.status();
      stmt_ = std::move(*s);
    } else {
      sqlite3_reset(stmt_.get());
      for (size_t i = 0; i < p.size(); ++i) {
        int idx = static_cast<int>(i) + 1;
        if (auto* v = std::get_if<int64_t>(&p[i]))
          sqlite3_bind_int64(stmt_.get(), idx, *v);
        else if (auto* d = std::get_if<double>(&p[i]))
          sqlite3_bind_double(stmt_.get(), idx, *d);
        else if (auto* t = std::get_if<std::string>(&p[i]))
          sqlite3_bind_text(stmt_.get(), idx, t->data(), static_cast<int>(t->size()),
                            SQLITE_TRANSIENT);
        else
          sqlite3_bind_null(stmt_.get(), idx);
      }
    }
    if (sqlite3_step(stmt_.get()) != SQLITE_DONE) return Status::Error(sqlite3_errmsg(q_.handle()));
    return Status::OK();
  }

 private:
  db::Querier& q_;
  const char* sql_;
  db::Stmt stmt_;
};
}  // namespace

Status BuildLargeFarm(db::Store& store) {
  auto tx = store.Begin();
  if (!tx.ok()) return tx.status();
  const std::string today = Today();
  const std::string first = *AddDays(today, -kDays);
  const std::string stamp = Now();
  auto day = [&](int n) { return *AddDays(first, n); };

  Inserter pond(*tx,
                "INSERT INTO pond(pond_no, name, area, depth, water_source, type, status, "
                "created_at, updated_at) "
                "VALUES (?, ?, ?, 2.0, '河水', '土塘', '养殖中', ?, ?)");
  for (int p = 1; p <= kPonds; ++p)
    TM_RETURN_IF_ERROR(
        pond.Row({Format("L%03d", p), Format("大%d号塘", p), 5.0 + p % 10, stamp, stamp}));

  Inserter batch(
      *tx,
      "INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, size, unit_price, seed_cost, "
      "status, avg_weight, est_weight, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, 10000, '5g', 0.5, 5000, ?, 0.5, 4600, ?, ?)");
  int batch_no = 0;
  for (int y = 0; y < kYears; ++y)
    for (int p = 1; p <= kPonds; ++p)
      TM_RETURN_IF_ERROR(batch.Row({Format("L%04d-%03d", 2000 + y, p) + Format("-%d", ++batch_no),
                                    int64_t(p), kSpecies[p % 5], day(y * 365),
                                    y == kYears - 1 ? "养殖中" : "已出完", stamp, stamp}));

  Inserter item(
      *tx,
      "INSERT INTO stock_item(code, name, category, unit, safety_stock, stock_qty, avg_price, "
      "created_at, updated_at) VALUES (?, ?, ?, 'kg', 100, 100000, 6.5, ?, ?)");
  for (int i = 0; i < 4; ++i)
    TM_RETURN_IF_ERROR(
        item.Row({Format("LF-%03d", i), std::string("大") + kFeeds[i], "饵料", stamp, stamp}));

  Inserter feed(
      *tx,
      "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, method, operator, "
      "unit_price, amount, feed_coef, status, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, 3, '投料机', '投喂员', 6.5, ?, 1.5, '正常', ?, ?)");
  Inserter flow(*tx,
                "INSERT INTO stock_flow(item_id, flow_no, type, qty, price, amount, pond_id, "
                "operator, flow_date, "
                "remark, created_at) VALUES (?, ?, '投喂领用', ?, 6.5, ?, ?, '投喂员', ?, "
                "'投喂记录自动扣减', ?)");
  Inserter water(
      *tx,
      "INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2, transparency, result, "
      "operator, "
      "created_at, updated_at) VALUES (?, ?, 25, 7.4, 5.2, 0.2, 0.05, 35, ?, '技术员', ?, ?)");
  for (int d = 0; d < kDays; ++d) {
    const std::string date = day(d);
    const int year = d / 365;
    for (int p = 1; p <= kPonds; ++p) {
      const int64_t b = int64_t(year) * kPonds + p;
      const double qty = 40 + (d + p) % 30;
      TM_RETURN_IF_ERROR(
          feed.Row({date, int64_t(p), b, kFeeds[p % 4], qty, qty * 6.5, stamp, stamp}));
      TM_RETURN_IF_ERROR(
          flow.Row({int64_t(p % 4 + 1), "CK-" + date, qty, qty * 6.5, int64_t(p), date, stamp}));
      TM_RETURN_IF_ERROR(water.Row(
          {date + " 08:00:00", int64_t(p), (d + p) % 97 == 0 ? "预警" : "正常", stamp, stamp}));
      TM_RETURN_IF_ERROR(water.Row({date + " 17:00:00", int64_t(p), "正常", stamp, stamp}));
    }
  }

  Inserter disease(*tx,
                   "INSERT INTO disease(disease_no, pond_id, batch_id, species, symptom, "
                   "diagnosis, deaths, found_time, "
                   "status, reporter, created_at, updated_at) VALUES (?, ?, ?, '草鱼', '摄食下降', "
                   "'细菌性感染', 10, ?, "
                   "'已处理', '技术员', ?, ?)");
  Inserter med(*tx,
               "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, dose, method, "
               "start_date, days, qty, "
               "amount, withdraw_days, withdraw_until, operator, created_at) "
               "VALUES (?, ?, ?, ?, '按说明书', '全池泼洒', ?, 3, 5, 175, 10, ?, '技术员', ?)");
  for (int i = 1; i <= 4000; ++i) {
    const int d = (i * 9) % kDays;
    const int p = i % kPonds + 1;
    const int64_t b = int64_t(d / 365) * kPonds + p;
    TM_RETURN_IF_ERROR(
        disease.Row({Format("D-L%05d", i), int64_t(p), b, day(d) + " 09:00:00", stamp, stamp}));
    TM_RETURN_IF_ERROR(
        med.Row({int64_t(i), int64_t(p), b, kDrugs[i % 4], day(d), day(d + 13), stamp}));
  }

  Inserter customer(*tx,
                    "INSERT INTO customer(name, type, contact, phone, settle_type, credit_days, "
                    "created_at, updated_at) "
                    "VALUES (?, '批发市场', '联系人', '13900000000', '月结', 15, ?, ?)");
  for (int i = 1; i <= 300; ++i)
    TM_RETURN_IF_ERROR(customer.Row({Format("客户%03d", i), stamp, stamp}));
  Inserter harvest(
      *tx,
      "INSERT INTO harvest(order_no, pond_id, batch_id, species, gross, tare, net, spec, price, "
      "amount, "
      "customer_id, harvest_date, settle_status, paid_amount, operator, created_at, updated_at) "
      "VALUES (?, ?, ?, '草鱼', ?, 20, ?, '统货', 14, ?, ?, ?, ?, ?, '销售', ?, ?)");
  Inserter payment(
      *tx,
      "INSERT INTO payment(harvest_id, amount, paid_at, method, voucher_no, operator, created_at) "
      "VALUES (?, ?, ?, '银行转账', '', '财务', ?)");
  for (int i = 1; i <= 40000; ++i) {
    const int d = (i * 37) % kDays;
    const int p = i % kPonds + 1;
    const double net = 500 + i % 300;
    const double amount = net * 14;
    const bool paid = i % 3 != 0;
    TM_RETURN_IF_ERROR(
        harvest.Row({Format("C-%s-%05d", day(d).c_str(), i), int64_t(p),
                     int64_t(d / 365) * kPonds + p, net + 20, net, amount, int64_t(i % 300 + 1),
                     day(d), paid ? "已结算" : "待回款", paid ? amount : 0.0, stamp, stamp}));
    if (paid) TM_RETURN_IF_ERROR(payment.Row({int64_t(i), amount, day(d + 5), stamp}));
  }

  Inserter device(
      *tx,
      "INSERT INTO device(code, name, pond_id, type, power, start_date, run_hours, service_cycle, "
      "next_service, status, created_at, updated_at) VALUES (?, ?, ?, ?, '3kW', ?, 1000, 500, ?, "
      "?, ?, ?)");
  Inserter service(*tx,
                   "INSERT INTO device_service(device_id, service_type, service_date, content, "
                   "cost, operator, created_at) "
                   "VALUES (?, ?, ?, '例行保养', 150, '机修工', ?)");
  for (int i = 1; i <= 500; ++i)
    TM_RETURN_IF_ERROR(
        device.Row({Format("SB-%03d", i), Format("增氧机%03d", i), int64_t(i % kPonds + 1),
                    i % 2 ? "增氧机" : "水泵", day(0), *AddDays(today, i % 60 - 10),
                    i % 25 == 0 ? "维修中" : "正常", stamp, stamp}));
  for (int i = 1; i <= 20000; ++i)
    TM_RETURN_IF_ERROR(
        service.Row({int64_t(i % 500 + 1), i % 5 ? "保养" : "维修", day((i * 7) % kDays), stamp}));

  Inserter staff(*tx,
                 "INSERT INTO staff(staff_no, name, post, pond_ids, daily_wage, phone, entry_date, "
                 "status, created_at, "
                 "updated_at) VALUES (?, ?, '养殖工', ?, 200, '13700000000', ?, 1, ?, ?)");
  Inserter att(
      *tx,
      "INSERT INTO attendance(staff_id, month, days, overtime_days, leave_days, created_at) "
      "VALUES (?, ?, 22, 1, 1, ?)");
  Inserter pay(*tx,
               "INSERT INTO payroll(staff_id, month, days, base, bonus, deduct, total, created_at) "
               "VALUES (?, ?, 22, 4400, 200, 0, 4600, ?)");
  for (int i = 1; i <= 200; ++i)
    TM_RETURN_IF_ERROR(staff.Row(
        {Format("YG-%03d", i), Format("员工%03d", i), Format("[%d]", i), day(0), stamp, stamp}));
  for (int m = 0; m < kYears * 12; ++m) {
    const std::string month =
        Format("%04d-%02d", std::stoi(first.substr(0, 4)) + m / 12, m % 12 + 1);
    for (int i = 1; i <= 200; ++i) {
      TM_RETURN_IF_ERROR(att.Row({int64_t(i), month, stamp}));
      TM_RETURN_IF_ERROR(pay.Row({int64_t(i), month, stamp}));
    }
  }

  Inserter log(
      *tx,
      "INSERT INTO sys_log(log_time, username, user_id, module, action, target, detail, ip) "
      "VALUES (?, 'admin', 1, ?, '新增', ?, '新增记录', '127.0.0.1')");
  static const char* kModules[] = {"投喂管理", "水质监测", "捕捞销售", "库存管理"};
  for (int i = 0; i < 200000; ++i)
    TM_RETURN_IF_ERROR(
        log.Row({day(i % kDays) + " 10:00:00", kModules[i % 4], Format("记录：%d", i)}));
  return tx->Commit();
}

}  // namespace tidemarsh::bench
