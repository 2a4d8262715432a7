/*
 * Fills a SQLite store with an invented farm of 200 ponds over a number of 365-day years ending
 * today, writing the tables directly. BuildLargeFarm gives one connection to a Builder, then
 * rebuilds the derived rows and gathers statistics. The Builder's steps depend on their order:
 * Fixed creates the basic rows and keeps their ids, Day and Yearly refer to those ids, and Finish
 * writes the stock that Day has added up. Values come from remainders of day and record numbers
 * instead of random draws, so the same start day and length give the same values.
 */
#include "bench/large_farm.h"

#include <sqlite3.h>

#include <cmath>
#include <vector>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/derived.h"

namespace tidemarsh::bench {

namespace {
constexpr int kPonds = 200;
constexpr int kItems = 4;
// One price for purchases, feedings and the items' average price, so stock value and feed cost
// agree without any averaging.
constexpr double kFeedPrice = 6.5;
// The position is the item number: Day uses the same index for the name here and for the id in
// item_.
const char* const kFeeds[kItems] = {"大塘草鱼料 2#", "大塘罗非鱼料 3#", "大塘对虾料 2#",
                                    "大塘加州鲈膨化料"};
// Chosen by pond number % 5 for batches, disease cases and harvests alike. Change the rule in all
// of them, or records name another species than their batch.
const char* const kSpecies[] = {"草鱼", "罗非鱼", "鲫鱼", "南美白对虾", "加州鲈"};
const char* const kDrugs[] = {"氟苯尼考粉", "聚维酮碘溶液", "维生素C应激灵", "敌百虫"};
const char* const kModules[] = {"投喂管理", "水质监测", "捕捞销售", "库存管理"};

// "YYYY-MM-DD HH:MM:SS" at `second` of the day: records are entered on their
// own day, a few seconds apart.
std::string At(const std::string& date, int second) {
  // Keeps the clock below 24:00:00. For example 25275, the feeding of pond index 3, becomes
  // 07:01:15.
  second %= 86400;
  return date + Format(" %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
}

// Turns 2025-03-01 into 20250301 for use in flow and order numbers.
std::string Digits(const std::string& date) {
  std::string out;
  for (char c : date)
    if (c != '-') out += c;
  return out;
}

// One statement prepared once and run many times on the build's connection.
class Inserter {
 public:
  // A constructor cannot return a status, so a failed prepare is kept in error_ and reported by
  // the first Row.
  Inserter(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) error_ = sqlite3_errmsg(db);
  }
  ~Inserter() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement a second time.
  Inserter(const Inserter&) = delete;
  Inserter& operator=(const Inserter&) = delete;

  // Binds the values in order, runs the statement and returns the new row's id.
  template <typename... V>
  Result<int64_t> Row(const V&... v) {
    if (!error_.empty()) return Status::Error(error_);
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    sqlite3_reset(stmt_);
    // The comma fold runs left to right, so ++i numbers the values 1, 2, 3 as the question marks
    // stand in the SQL. The caller must pass one value for each mark.
    int i = 0;
    (Bind(++i, v), ...);
    if (sqlite3_step(stmt_) != SQLITE_DONE) return Status::Error(sqlite3_errmsg(db_));
    // Meaningful after an INSERT; Finish runs an UPDATE through here and ignores the number.
    return static_cast<int64_t>(sqlite3_last_insert_rowid(db_));
  }

 private:
  void Bind(int i, int v) { sqlite3_bind_int64(stmt_, i, v); }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void Bind(int i, std::nullptr_t) { sqlite3_bind_null(stmt_, i); }
  // SQLITE_TRANSIENT makes SQLite copy the text: bindings last beyond Row, while many arguments
  // are temporaries of the calling expression.
  void Bind(int i, const char* v) { sqlite3_bind_text(stmt_, i, v, -1, SQLITE_TRANSIENT); }
  void Bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }

  // Borrowed, and used for the error text and the new row's id; the connection must outlive the
  // statement.
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
};

// Declares var in the caller's scope, so it cannot be wrapped in a block and must not be the sole
// body of an if or for without braces. The enclosing function has to return a Status.
#define TRY_ROW(var, expr)                    \
  auto var##_r = (expr);                      \
  if (!var##_r.ok()) return var##_r.status(); \
  [[maybe_unused]] const int64_t var = *var##_r

// For calls whose row id is not needed. The do-while makes it a single statement, so it can follow
// an if or for without braces.
#define TRY(expr)                     \
  do {                                \
    auto r_ = (expr);                 \
    if (!r_.ok()) return r_.status(); \
  } while (0)

Status Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied before SQLite's buffer is freed; if there is no buffer, the
    // connection's last error is used.
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return Status::Error(msg);
  }
  return Status::OK();
}

// Meant for a single Run: the id vectors only grow, and BatchOf counts from their beginning. It
// does not own the connection and must be destroyed while that is still open, because its
// statements belong to it.
class Builder {
 public:
  // Day 0 is chosen so that the last day is today: two years give 730 days, starting 729 days ago.
  // Each initializer uses members set before it, so the declaration order of these fields matters.
  Builder(sqlite3* db, int years)
      : db_(db),
        years_(years),
        days_(365 * years),
        first_(*AddDays(Today(), -days_ + 1)),
        stamp_(At(first_, 8 * 3600)) {}

  // An error returns at once and leaves the current transaction open; BuildLargeFarm rolls it
  // back.
  Status Run() {
    TM_RETURN_IF_ERROR(Exec(db_, "BEGIN IMMEDIATE"));
    TM_RETURN_IF_ERROR(Fixed());
    TM_RETURN_IF_ERROR(Exec(db_, "COMMIT"));
    // The daily records, one transaction per month.
    for (int d = 0; d < days_; d += 30) {
      TM_RETURN_IF_ERROR(Exec(db_, "BEGIN IMMEDIATE"));
      // A month here is 30 days. One year takes 13 transactions, and the bound cuts the last to
      // days 360 to 364.
      for (int k = d; k < std::min(d + 30, days_); ++k) TM_RETURN_IF_ERROR(Day(k));
      TM_RETURN_IF_ERROR(Exec(db_, "COMMIT"));
    }
    TM_RETURN_IF_ERROR(Exec(db_, "BEGIN IMMEDIATE"));
    TM_RETURN_IF_ERROR(Yearly());
    // Has to follow the last Day, since each day still changes the stock totals.
    TM_RETURN_IF_ERROR(Finish());
    return Exec(db_, "COMMIT");
  }

 private:
  std::string DayText(int n) const { return *AddDays(first_, n); }
  // Batches are stored year by year and by pond within a year. Day 400 and pond 7 give index 1 *
  // 200 + 7 = 207.
  int64_t BatchOf(int day, int pond) const { return batch_[(day / 365) * kPonds + pond]; }

  // Ponds, batches, feed items, customers, devices and staff.
  Status Fixed() {
    Inserter pond(db_,
                  "INSERT INTO pond(pond_no, name, area, depth, water_source, type, status, "
                  "created_at, updated_at) VALUES (?, ?, ?, 2.0, '河水', '土塘', '养殖中', ?, ?)");
    for (int p = 0; p < kPonds; ++p) {
      TRY_ROW(id, pond.Row(Format("L%03d", p + 1), Format("大%d号塘", p + 1), 5.0 + p % 10, stamp_,
                           stamp_));
      pond_.push_back(id);
    }
    Inserter batch(db_,
                   "INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, size, "
                   "unit_price, seed_cost, status, avg_weight, est_weight, created_at, "
                   "updated_at) VALUES (?, ?, ?, ?, 10000, '5g', 0.5, 5000, ?, 0.5, 4600, ?, ?)");
    Inserter sample(db_,
                    "INSERT INTO growth_sample(batch_id, sample_date, sample_qty, avg_weight, "
                    "est_weight, remark, created_at) VALUES (?, ?, 30, ?, ?, '', ?)");
    Inserter seed_cost(db_,
                       "INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark, "
                       "created_at) VALUES (?, '苗种', 5000, ?, '放苗', '放苗自动归集', ?)");
    // BatchOf relies on this nesting, years outside and ponds inside.
    for (int y = 0; y < years_; ++y)
      for (int p = 0; p < kPonds; ++p) {
        const std::string date = DayText(y * 365);
        // Stocked on the first day of year y. Only the last year's batches are still being raised,
        // so each pond has one open batch.
        TRY_ROW(id, batch.Row(Format("L%d-%03d", y + 1, p + 1), pond_[p], kSpecies[p % 5], date,
                              y == years_ - 1 ? "养殖中" : "已出完", At(date, 9 * 3600 + p),
                              At(date, 9 * 3600 + p)));
        batch_.push_back(id);
        // The 5000 equals 10000 fry at 0.5, the seed_cost written in the batch row.
        TRY(seed_cost.Row(id, date.substr(0, 7), At(date, 9 * 3600 + p)));
        for (int m = 1; m <= 11 && y * 365 + m * 30 < days_; ++m) {
          // Growth is linear: 0.15 at the first sample, 1.15 at the eleventh. The estimated weight
          // is 9000 times that, 1350 and 10350.
          const double w = 0.05 + 0.1 * m;
          const std::string on = DayText(y * 365 + m * 30);
          TRY(sample.Row(id, on, w, w * 9000, At(on, 15 * 3600 + p)));
        }
      }
    Inserter item(db_,
                  "INSERT INTO stock_item(code, name, category, unit, safety_stock, stock_qty, "
                  "avg_price, created_at, updated_at) VALUES (?, ?, '饵料', 'kg', 100, 0, ?, ?, "
                  "?)");
    for (int i = 0; i < kItems; ++i) {
      TRY_ROW(id, item.Row(Format("LF-%03d", i + 1), kFeeds[i], kFeedPrice, stamp_, stamp_));
      item_.push_back(id);
      // Kept in step with item_; the row itself starts at 0 and gets its quantity in Finish.
      stock_.push_back(0);
    }
    Inserter customer(db_,
                      "INSERT INTO customer(name, type, contact, phone, settle_type, credit_days, "
                      "created_at, updated_at) VALUES (?, '批发市场', '联系人', '13900000000', "
                      "'月结', 15, ?, ?)");
    // Yearly picks customers with i % 300, so the two numbers must change together.
    for (int i = 0; i < 300; ++i) {
      TRY_ROW(id, customer.Row(Format("客户%03d", i + 1), stamp_, stamp_));
      customer_.push_back(id);
    }
    Inserter device(db_,
                    "INSERT INTO device(code, name, pond_id, type, power, start_date, run_hours, "
                    "service_cycle, next_service, status, created_at, updated_at) "
                    "VALUES (?, ?, ?, ?, '3kW', ?, 1000, 500, ?, ?, ?, ?)");
    // Yearly picks devices with i % 500. Spread over 200 ponds, the first hundred ponds get three
    // devices and the others two.
    for (int i = 0; i < 500; ++i) {
      // The next service runs from 10 days ago to 49 days ahead, so a sixth of each round of 60
      // devices is already overdue.
      TRY_ROW(id,
              device.Row(Format("SB-%03d", i + 1), Format("增氧机%03d", i + 1), pond_[i % kPonds],
                         i % 2 ? "增氧机" : "水泵", DayText(0), *AddDays(Today(), i % 60 - 10),
                         i % 25 == 0 ? "维修中" : "正常", stamp_, stamp_));
      device_.push_back(id);
    }
    Inserter staff(db_,
                   "INSERT INTO staff(staff_no, name, post, pond_ids, daily_wage, phone, "
                   "entry_date, status, created_at, updated_at) VALUES (?, ?, '养殖工', ?, 200, "
                   "'13700000000', ?, 1, ?, ?)");
    // One worker for each pond; more than kPonds would read past the end of pond_. The ids column
    // holds a JSON list, here with a single id.
    for (int i = 0; i < 200; ++i) {
      TRY_ROW(id, staff.Row(Format("YG-%03d", i + 1), Format("员工%03d", i + 1),
                            Format("[%lld]", static_cast<long long>(pond_[i])), DayText(0), stamp_,
                            stamp_));
      staff_.push_back(id);
    }
    return Status::OK();
  }

  // One day: the feed purchases on the first of a month, then per pond a
  // feeding (with its movement, cost row and link) and two water records,
  // and the day's share of the operation log.
  Status Day(int d) {
    const std::string date = DayText(d);
    // Day 0 buys as well, because the farm may start in the middle of a month and would otherwise
    // feed from nothing.
    if (d == 0 || date.substr(8) == "01") {
      for (int i = 0; i < kItems; ++i) {
        // Each item feeds 50 ponds at 40 to 69 kg a day, about 84000 kg in 31 days, so 90000 kg
        // keeps the stock above zero.
        const double qty = 90000;
        TRY(purchase_.Row(item_[i], "RK-" + Digits(date) + Format("-%d", i + 1), qty, kFeedPrice,
                          Round2(qty * kFeedPrice), date, At(date, 7 * 3600 + i)));
        stock_[i] += qty;
      }
    }
    const std::string digits = Digits(date);
    const std::string period = date.substr(0, 7);
    // The feeding, its stock movement and its cost row carry the same amount, and the link ties
    // their ids together, so the link has to be written last.
    for (int p = 0; p < kPonds; ++p) {
      const int64_t b = BatchOf(d, p);
      const std::string fed = At(date, 7 * 3600 + 60 + p * 5);
      // A pond gets the same feed on each day, and this one index selects the stock total, the
      // name and the item id.
      const int it = p % kItems;
      // For day 10 and pond 25 this is 40 + 35 % 30 = 45 kg, which costs 292.50.
      const double qty = 40 + (d + p) % 30;
      const double amount = Round2(qty * kFeedPrice);
      stock_[it] -= qty;
      TRY_ROW(feed_id, feed_.Row(date, pond_[p], b, kFeeds[it], qty, kFeedPrice, amount,
                                 (d + p) % 211 == 0 ? "偏高" : "正常", fed, fed));
      TRY_ROW(flow_id,
              flow_.Row(item_[it], Format("CK-%s-%05d", digits.c_str(), p), qty, kFeedPrice, amount,
                        Format("L%d-%03d", d / 365 + 1, p + 1), pond_[p], date, fed));
      TRY_ROW(cost_id, cost_.Row(b, amount, period, fed));
      TRY(link_.Row(feed_id, flow_id, cost_id));
      // Marks two or three ponds a day, whose morning record gets an nh3 value of 0.8 and a
      // warning; the evening record is normal.
      const bool warn = (d + p) % 97 == 0;
      const std::string morning = At(date, 8 * 3600 + p * 5), evening = At(date, 17 * 3600 + p * 5);
      TRY(water_.Row(morning, pond_[p], warn ? 0.8 : 0.2, warn ? "预警" : "正常", morning,
                     morning));
      TRY(water_.Row(evening, pond_[p], 0.2, "正常", evening, evening));
    }
    // Four entries an hour from 06:00, the last (i = 54) at 19:54.
    for (int i = 0; i < 55; ++i)
      TRY(log_.Row(date + Format(" %02d:%02d:00", 6 + i / 4, i % 60), kModules[i % 4],
                   Format("记录：%d-%d", d, i)));
    return Status::OK();
  }

  // Disease cases, harvests and services spread over each year, and the
  // monthly attendance and payroll.
  Status Yearly() {
    Inserter disease(db_,
                     "INSERT INTO disease(disease_no, pond_id, batch_id, species, symptom, "
                     "diagnosis, deaths, found_time, status, reporter, created_at, updated_at) "
                     "VALUES (?, ?, ?, ?, '摄食下降', '细菌性感染', 10, ?, '已处理', '技术员', ?, "
                     "?)");
    Inserter med(db_,
                 "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, dose, method, "
                 "start_date, days, qty, amount, withdraw_days, withdraw_until, operator, "
                 "created_at) VALUES (?, ?, ?, ?, '按说明书', '全池泼洒', ?, 3, 5, 175, 10, ?, "
                 "'技术员', ?)");
    Inserter med_cost(db_,
                      "INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark, "
                      "created_at) VALUES (?, '渔药', 175, ?, '用药领用', '用药自动归集', ?)");
    const int cases = 400 * years_;
    for (int i = 0; i < cases; ++i) {
      // Steps nine days a case and wraps at the end of the span: in a one-year farm case 100 falls
      // on day 900 % 365 = 170. The batch is then looked up for that day, so case and batch belong
      // to the same year.
      const int d = static_cast<int>((int64_t(i) * 9) % days_);
      const int p = i % kPonds;
      const int64_t b = BatchOf(d, p);
      const std::string date = DayText(d);
      TRY_ROW(id, disease.Row(Format("D-L%05d", i + 1), pond_[p], b, kSpecies[p % 5],
                              At(date, 9 * 3600 + i % 3600), At(date, 9 * 3600 + i % 3600),
                              At(date, 9 * 3600 + i % 3600)));
      const std::string given = At(date, 10 * 3600 + i % 3600);
      // The ten days here must equal the withdraw_days written in the statement, just as the 175
      // there must equal the cost row's amount.
      TRY(med.Row(id, pond_[p], b, kDrugs[i % 4], date, *AddDays(date, 10), given));
      TRY(med_cost.Row(b, date.substr(0, 7), given));
    }
    Inserter harvest(db_,
                     "INSERT INTO harvest(order_no, pond_id, batch_id, species, gross, tare, net, "
                     "spec, price, amount, customer_id, harvest_date, settle_status, "
                     "paid_amount, operator, created_at, updated_at) "
                     "VALUES (?, ?, ?, ?, ?, 20, ?, '统货', 14, ?, ?, ?, ?, ?, '销售', ?, ?)");
    Inserter payment(db_,
                     "INSERT INTO payment(harvest_id, amount, paid_at, method, voucher_no, "
                     "operator, created_at) VALUES (?, ?, ?, '银行转账', '', '财务', ?)");
    const int orders = 4000 * years_;
    for (int i = 0; i < orders; ++i) {
      const int d = static_cast<int>((int64_t(i) * 37) % days_);
      const int p = i % kPonds;
      // The tare of 20 and price of 14 are fixed in the SQL and must match the sums here. Order i
      // = 4 has net 504, gross 524 and amount 7056.
      const double net = 500 + i % 300;
      const double amount = Round2(net * 14);
      // Two of three orders are paid, in full and by one payment, so paid_amount equals the
      // payment row.
      const bool paid = i % 3 != 0;
      const std::string date = DayText(d);
      TRY_ROW(id,
              harvest.Row(Format("C-%s-%05d", Digits(date).c_str(), i + 1), pond_[p], BatchOf(d, p),
                          kSpecies[p % 5], net + 20, net, amount, customer_[i % 300], date,
                          paid ? "已结算" : "待回款", paid ? amount : 0.0,
                          At(date, 11 * 3600 + i % 3600), At(date, 11 * 3600 + i % 3600)));
      // Five days after the harvest, but held to the last day so that no payment is dated after
      // today.
      const std::string paid_on = DayText(std::min(d + 5, days_ - 1));
      if (paid) TRY(payment.Row(id, amount, paid_on, At(paid_on, 14 * 3600 + i % 3600)));
    }
    Inserter service(db_,
                     "INSERT INTO device_service(device_id, service_type, service_date, content, "
                     "cost, operator, created_at) VALUES (?, ?, ?, '例行保养', 150, '机修工', ?)");
    for (int i = 0; i < 2000 * years_; ++i) {
      const std::string on = DayText(static_cast<int>((int64_t(i) * 7) % days_));
      TRY(service.Row(device_[i % 500], i % 5 ? "保养" : "维修", on, At(on, 13 * 3600 + i % 3600)));
    }
    Inserter att(db_,
                 "INSERT INTO attendance(staff_id, month, days, overtime_days, leave_days, "
                 "created_at) VALUES (?, ?, 22, 1, 1, ?)");
    // The base of 4400 is 22 days at the daily wage of 200 from the staff rows; with the bonus of
    // 200 the total is 4600.
    Inserter pay(db_,
                 "INSERT INTO payroll(staff_id, month, days, base, bonus, deduct, total, "
                 "created_at) VALUES (?, ?, 22, 4400, 200, 0, 4600, ?)");
    std::string month;
    // Walks the days to find the calendar months, since the farm's years need not start in
    // January; the first day seen of a month triggers its rows.
    for (int d = 0; d < days_; ++d) {
      const std::string m = DayText(d).substr(0, 7);
      if (m == month || m == CurrentMonth()) continue;  // this month is not paid yet
      month = m;
      // Day 28 exists in every month, so the text needs no calendar check.
      const std::string end = month + "-28";
      for (size_t k = 0; k < staff_.size(); ++k) {
        TRY(att.Row(staff_[k], month, At(end, 17 * 3600 + int(k))));
        TRY(pay.Row(staff_[k], month, At(end, 18 * 3600 + int(k))));
      }
    }
    return Status::OK();
  }

  // The stock on hand is what was bought less what was fed.
  Status Finish() {
    Inserter up(db_, "UPDATE stock_item SET stock_qty = ? WHERE id = ?");
    for (int i = 0; i < kItems; ++i) TRY(up.Row(Round2(stock_[i]), item_[i]));
    return Status::OK();
  }

  // Must stay declared ahead of the statements below, which are prepared from it when the Builder
  // is constructed.
  sqlite3* db_;
  int years_;
  int days_;
  std::string first_;
  std::string stamp_;
  // A record's position is its number in the build, and remainders and BatchOf index by it, so
  // nothing may be removed or reordered.
  std::vector<int64_t> pond_, batch_, item_, customer_, device_, staff_;
  // Running kilograms per item, raised by purchases and lowered by feedings.
  std::vector<double> stock_;

  // Kept as a member so that it is prepared once for the whole build: 200 ponds make 73000
  // feedings a year. The order of its marks is the argument order in Day.
  Inserter feed_{db_,
                 "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, "
                 "method, operator, unit_price, amount, feed_coef, status, created_at, "
                 "updated_at) VALUES (?, ?, ?, ?, ?, 3, '投料机', '投喂员', ?, ?, 1.5, ?, ?, ?)"};
  // Quantities are positive for issues and purchases alike; the type column tells them apart.
  Inserter flow_{db_,
                 "INSERT INTO stock_flow(item_id, flow_no, type, qty, price, amount, batch_no, "
                 "pond_id, supplier, operator, flow_date, remark, created_at) VALUES (?, ?, "
                 "'投喂领用', ?, ?, ?, ?, ?, '', '投喂员', ?, '投喂记录自动扣减', ?)"};
  Inserter purchase_{db_,
                     "INSERT INTO stock_flow(item_id, flow_no, type, qty, price, amount, "
                     "batch_no, pond_id, supplier, operator, flow_date, remark, created_at) "
                     "VALUES (?, ?, '采购入库', ?, ?, ?, '', NULL, '海大饲料有限公司', '仓管', ?, "
                     "'', ?)"};
  Inserter cost_{db_,
                 "INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark, "
                 "created_at) VALUES (?, '饲料', ?, ?, '投喂领用', '投喂自动归集', ?)"};
  Inserter link_{db_,
                 "INSERT INTO feed_link(feed_id, flow_id, cost_id, tracks_cost) VALUES (?, ?, ?, "
                 "1)"};
  Inserter water_{db_,
                  "INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2, "
                  "transparency, result, operator, created_at, updated_at) VALUES (?, ?, 25, "
                  "7.4, 5.2, ?, 0.05, 35, ?, '技术员', ?, ?)"};
  Inserter log_{db_,
                "INSERT INTO sys_log(log_time, username, user_id, module, action, target, "
                "detail, ip) VALUES (?, 'admin', 1, ?, '新增', ?, '新增记录', '127.0.0.1')"};
};

}  // namespace

// Holds one connection throughout, because the settings made here belong to a connection and not
// to the file.
Status BuildLargeFarm(db::Store& store, int years) {
  auto conn = store.Acquire();
  // A generated file can be generated again: no syncing, and a page cache
  // large enough for the indexes being filled.
  TM_RETURN_IF_ERROR(Exec(conn.handle(), "PRAGMA synchronous = OFF"));
  // A negative size counts KiB, so this is 256 MiB; the value put back at the end is about 2 MB.
  TM_RETURN_IF_ERROR(Exec(conn.handle(), "PRAGMA cache_size = -262144"));
  // From here on the first error is kept in st instead of being returned, so the settings at the
  // end are put back after a failure too.
  Status st;
  {
    // The block ends the Builder's prepared statements before the connection goes on to other
    // work.
    Builder b(conn.handle(), years);
    st = b.Run();
  }
  // The records went in directly: the rows derived from them are built from
  // them afterwards, as --rebuild-derived builds them.
  if (st.ok()) st = Exec(conn.handle(), "BEGIN IMMEDIATE");
  // Runs in a transaction of its own, after all the records it derives from are committed.
  if (st.ok()) st = domain::RebuildDerived(conn).status();
  if (st.ok()) st = Exec(conn.handle(), "COMMIT");
  // Also ends a transaction that Run left open. If none is open the statement fails, and that
  // result is dropped on purpose. Months committed earlier stay in the file.
  if (!st.ok()) (void)Exec(conn.handle(), "ROLLBACK");
  // Statistics of the farm as built, as a program that has run on it for
  // years keeps them (PRAGMA optimize): without them the planner still sees
  // the few rows of the demonstration data and picks plans for those.
  if (st.ok()) st = Exec(conn.handle(), "ANALYZE");
  (void)Exec(conn.handle(), "PRAGMA cache_size = -2000");
  (void)Exec(conn.handle(), "PRAGMA synchronous = NORMAL");
  return st;
}

}  // namespace tidemarsh::bench
