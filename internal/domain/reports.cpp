/*
 * Turns a report type and a date range into the JSON answer of the report page. ParseReportRange
 * makes bounds of the two request parameters, FindReport picks a definition from the fixed
 * catalogue, and BuildReport runs the query function of that type and wraps its rows with columns
 * and a summary. Pond, feed, water and sales have two query functions each, one over the records
 * and one over the month and day summaries, and both must give the same columns. The column keys
 * of the catalogue meet the rows only by name, through the aliases in the SELECT lists or the keys
 * set by hand.
 */
#include "internal/domain/reports.h"

#include <algorithm>
#include <functional>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/database/summaries.h"
#include "internal/database/typed_rows.h"
#include "internal/domain/costing.h"
#include "internal/domain/stocktake.h"

namespace tidemarsh::domain {

namespace {

using db::Json;

// The range test compares this text in full, so a change here needs the same change there.
constexpr const char* kBadDate = "日期格式不正确，应为 YYYY-MM-DD 或 YYYY-MM";

// Range conditions on `column`; a bound that is empty adds nothing. `end_suffix`
// extends the end date to the end of its day on time-stamp columns.
struct Cond {
  std::string sql;
  db::Params params;
};
// `column` goes into the SQL as it is and must be a name written in the code, while the bounds are
// bound as parameters. The text starts with " AND", so it has to follow a condition that is
// already there. Bounds compare as text, which matches date order because year, month and day have
// fixed widths.
Cond RangeCond(const char* column, const std::string& from, const std::string& to,
               const char* end_suffix = "") {
  Cond c;
  if (!from.empty()) {
    c.sql += std::string(" AND ") + column + " >= ?";
    c.params.push_back(from);
  }
  // Without a suffix a time stamp such as "2026-03-17 14:00:00" sorts after the bare end
  // "2026-03-17" and its row would drop out. With " 23:59:59" added, the whole last day is inside
  // and "2026-03-18 00:00:00" is not.
  if (!to.empty()) {
    c.sql += std::string(" AND ") + column + " <= ?";
    c.params.push_back(to + end_suffix);
  }
  return c;
}

// A report's rows and, for the reports that total a column, that total.
struct ReportTable {
  Json rows = Json::array();
  double sum = 0;
};

// Reads the statement's rows with every column as stored, except the
// columns at `rounded` (positions in the SELECT list), whose numbers are
// rounded to two decimals; `summed` is the position of the column to total
// (as the rows show it), or -1.
Result<ReportTable> ReadTable(db::Querier& q, const std::string& sql, const db::Params& params,
                              std::initializer_list<int> rounded, int summed = -1) {
  ReportTable t;
  TM_RETURN_IF_ERROR(q.Each(sql, params, [&](const db::Stmt& s) {
    // The row starts with the stored values; the loop below then overwrites the rounded columns
    // under their SELECT names.
    Json row = db::RowJson(s);
    for (int col : rounded) {
      // The check on the type keeps a null as null and text as text; rounding them through Float
      // would turn both into numbers.
      const int type = sqlite3_column_type(s.get(), col);
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
        row[sqlite3_column_name(s.get(), col)] = Round2(s.Float(col));
    }
    // A null adds nothing to the total.
    if (summed >= 0 && !s.IsNull(summed)) {
      // A rounded column is totalled from its rounded values, so the total agrees with the rows as
      // shown: two rows of 10.004 show 10.00 each and total 20.00, where the raw sum would round
      // to 20.01.
      const bool round = std::find(rounded.begin(), rounded.end(), summed) != rounded.end();
      t.sum += round ? Round2(s.Float(summed)) : s.Float(summed);
    }
    t.rows.push_back(std::move(row));
    return true;
  }));
  return t;
}

}  // namespace

// Both bounds go through one lambda, which differs for start and end only in the default and in
// the day a month stands for. `today` is not checked and has to be "YYYY-MM-DD". The bounds are
// not compared with each other, so a start after the end is accepted.
Result<ReportRange> ParseReportRange(bool has_from, std::string_view from, bool has_to,
                                     std::string_view to, std::string_view today) {
  ReportRange r;
  auto bound = [&](bool has, std::string_view text, bool is_end, std::string* out) -> Status {
    // With `today` as "2026-03-17", an absent start becomes "2026-03-01" and an absent end
    // "2026-03-17".
    if (!has) {
      *out = is_end ? std::string(today) : std::string(today.substr(0, 7)) + "-01";
      return Status::OK();
    }
    std::string t = Trim(text);
    // Empty text has to be caught before the format checks, which would otherwise refuse it
    // instead of leaving the side open.
    if (t.empty()) {
      out->clear();
      return Status::OK();
    }
    // The month form is tried before the full date, and std::stoi runs only on text that IsMonth
    // has accepted, since it throws on text without digits. "2024-02" as an end has 29 days and
    // becomes "2024-02-29"; as a start it becomes "2024-02-01".
    if (IsMonth(t)) {
      int days = DaysInMonth(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)));
      *out = t + (is_end ? Format("-%02d", days) : std::string("-01"));
      return Status::OK();
    }
    if (!IsDate(t)) return Status::InvalidInput(kBadDate);
    *out = t;
    return Status::OK();
  };
  // The start is read first, so its error is the one returned when both are wrong.
  TM_RETURN_IF_ERROR(bound(has_from, from, false, &r.from));
  TM_RETURN_IF_ERROR(bound(has_to, to, true, &r.to));
  return r;
}

const std::vector<ReportDef>& Reports() {
  // Built once on first use and kept until the program ends, which is why FindReport can hand out
  // pointers into it. A key that no row carries leaves its column without a value, so renaming one
  // means renaming the SELECT alias in every query of that report.
  static const std::vector<ReportDef> kReports = {
      {"pond",
       "塘口存塘报表",
       {{"pond_no", "塘口编号", 110},
        {"pond_name", "塘口名称", 120},
        {"area", "面积(亩)", 90},
        {"species", "品种", 100},
        {"batch_no", "在养批次", 120},
        {"qty", "放苗数", 90},
        {"est_weight", "存塘(kg)", 100},
        {"survival_rate", "成活率(%)", 100},
        {"feed_total", "累计投喂(kg)", 120}}},
      {"feed",
       "饵料系数报表",
       {{"batch_no", "批次号", 120},
        {"pond_name", "塘口", 120},
        {"species", "品种", 100},
        {"feed_total", "投喂量(kg)", 110},
        {"feed_amount", "饵料成本(元)", 120},
        {"feed_coef", "饵料系数", 100},
        {"est_weight", "存塘(kg)", 100},
        {"stock_date", "放苗日期", 110}}},
      {"water",
       "水质分析报表",
       {{"pond_name", "塘口", 130},
        {"cnt", "检测次数", 100},
        {"avg_ph", "平均pH", 90},
        {"avg_do", "平均溶氧", 100},
        {"avg_nh3", "平均氨氮", 100},
        {"avg_no2", "平均亚硝酸盐", 120},
        {"warnings", "异常次数", 100},
        {"last_time", "最近检测", 170}}},
      {"disease",
       "病害统计报表",
       {{"disease_no", "病害单号", 130},
        {"pond_name", "塘口", 120},
        {"species", "品种", 100},
        {"symptom", "症状", 160},
        {"deaths", "死亡尾数", 100},
        {"status", "状态", 90},
        {"drug_name", "用药", 140},
        {"withdraw_until", "休药期至", 110}}},
      {"stock",
       "库存台账报表",
       {{"code", "存货编码", 120},
        {"name", "名称", 140},
        {"category", "分类", 80},
        {"spec", "规格", 110},
        {"stock_qty", "库存量", 90},
        {"unit", "单位", 70},
        {"avg_price", "均价(元)", 100},
        {"amount", "库存金额(元)", 120},
        {"safety_stock", "安全库存", 100}}},
      {"sales",
       "销售汇总报表",
       {{"month", "月份", 100},
        {"orders", "单数", 80},
        {"net", "销量(kg)", 110},
        {"amount", "销售额(元)", 120},
        {"paid", "已回款(元)", 120},
        {"unpaid", "未回款(元)", 120}}},
      {"cost",
       "养殖成本报表",
       {{"batch_no", "批次号", 120},
        {"pond_name", "塘口", 110},
        {"species", "品种", 90},
        {"seed_cost", "苗种(元)", 100},
        {"feed_cost", "饲料(元)", 100},
        {"drug_cost", "渔药(元)", 100},
        {"labor_cost", "人工(元)", 100},
        {"utility_cost", "水电(元)", 100},
        {"total_cost", "总成本(元)", 110},
        {"unit_cost", "斤成本(元)", 110},
        {"revenue", "销售额(元)", 110},
        {"profit", "利润(元)", 100}}},
      {"labor",
       "人工成本报表",
       {{"month", "月份", 100},
        {"staff_name", "姓名", 100},
        {"post", "岗位", 100},
        {"days", "出勤天数", 100},
        {"base", "基本工资(元)", 120},
        {"bonus", "加班工资(元)", 120},
        {"deduct", "扣款(元)", 100},
        {"total", "实发合计(元)", 120}}},
      {"stocktake",
       "盘点差异报表",
       {{"take_date", "盘点日期", 110},
        {"pond_name", "塘口", 110},
        {"batch_no", "批次号", 120},
        {"species", "品种", 90},
        {"method", "方式", 70},
        {"book_qty", "账面尾数", 100},
        {"qty", "盘点尾数", 100},
        {"qty_variance", "差异尾数", 100},
        {"book_kg", "账面(kg)", 100},
        {"counted_kg", "盘点(kg)", 100},
        {"kg_variance", "差异(kg)", 100},
        {"value", "差异金额(元)", 120}}},
  };
  return kReports;
}

const ReportDef* FindReport(std::string_view type) {
  for (const ReportDef& d : Reports())
    if (type == d.type) return &d;
  return nullptr;
}

namespace {

// Takes no range: it shows the present state of each pond that is not deleted. The batch is the
// one with the highest id among the pond's live batches in farming, and a pond without one keeps
// its row with null batch columns. The feed total is per pond over all dates, so it includes feed
// given to earlier batches.
Result<ReportTable> PondReport(db::Querier& q) {
  return ReadTable(
      q,
      "SELECT p.pond_no, p.name AS pond_name, p.area, b.species, b.batch_no, b.qty, b.est_weight, "
      "b.survival_rate, COALESCE(f.total, 0) AS feed_total FROM pond p "
      "LEFT JOIN batch b ON b.id = (SELECT MAX(id) FROM batch WHERE pond_id = p.id AND "
      "is_deleted = 0 AND status = '养殖中') "
      "LEFT JOIN (SELECT pond_id, SUM(qty) AS total FROM feed_log WHERE is_deleted = 0 "
      "GROUP BY pond_id) f ON f.pond_id = p.id "
      "WHERE p.is_deleted = 0 ORDER BY p.pond_no",
      {}, {8});
}

Result<ReportTable> FeedReport(db::Querier& q, const ReportRange& r) {
  // The range sits inside the CASE of each sum and not in the WHERE, because MAX(feed_coef) runs
  // over all dates. A batch fed only outside the range thus shows quantity 0 next to its
  // coefficient.
  Cond c = RangeCond("log_date", r.from, r.to);
  const std::string in_range = "is_deleted = 0" + c.sql;
  db::Params params = c.params;
  // The condition appears twice in the statement, once for each sum, so its parameters are bound
  // twice, in the same order.
  params.insert(params.end(), c.params.begin(), c.params.end());
  return ReadTable(
      q,
      "SELECT b.batch_no, p.name AS pond_name, b.species, COALESCE(f.qty, 0) AS feed_total, "
      "COALESCE(f.amount, 0) AS feed_amount, COALESCE(f.coef, 0) AS feed_coef, b.est_weight, "
      "b.stock_date FROM batch b LEFT JOIN pond p ON p.id = b.pond_id "
      "LEFT JOIN (SELECT batch_id, SUM(CASE WHEN " +
          in_range +
          " THEN qty END) AS qty, "
          "SUM(CASE WHEN " +
          in_range +
          " THEN amount END) AS amount, MAX(feed_coef) AS coef "
          "FROM feed_log WHERE is_deleted = 0 AND batch_id IS NOT NULL GROUP BY batch_id) f "
          "ON f.batch_id = b.id WHERE b.is_deleted = 0 ORDER BY b.id DESC",
      params, {3, 4});
}

// One row for each pond with a reading in the range, the ponds with most warnings first. A reading
// whose result is null or anything other than '正常' counts as a warning. The pond is joined without
// looking at is_deleted, so a deleted pond still shows its name.
Result<ReportTable> WaterReport(db::Querier& q, const ReportRange& r) {
  Cond c = RangeCond("w.log_time", r.from, r.to, " 23:59:59");
  return ReadTable(
      q,
      "SELECT p.name AS pond_name, COUNT(*) AS cnt, AVG(w.ph) AS avg_ph, AVG(w.do) AS avg_do, "
      "AVG(w.nh3) AS avg_nh3, AVG(w.no2) AS avg_no2, "
      "SUM(CASE WHEN COALESCE(w.result, '') <> '正常' THEN 1 ELSE 0 END) AS warnings, "
      "MAX(w.log_time) AS last_time FROM water_log w LEFT JOIN pond p ON p.id = w.pond_id "
      "WHERE w.is_deleted = 0" +
          c.sql + " GROUP BY w.pond_id ORDER BY warnings DESC, w.pond_id",
      c.params, {2, 3, 4, 5});
}

// The medication join picks the highest id that is not voided, so a case with several medications
// still gives one row, and a case with none gives null drug columns. The newest case is the one
// with the highest id, whatever its found_time.
Result<ReportTable> DiseaseReport(db::Querier& q, const ReportRange& r) {
  Cond c = RangeCond("d.found_time", r.from, r.to, " 23:59:59");
  return ReadTable(
      q,
      "SELECT d.disease_no, p.name AS pond_name, d.species, d.symptom, d.deaths, d.status, "
      "m.drug_name, m.withdraw_until FROM disease d LEFT JOIN pond p ON p.id = d.pond_id "
      "LEFT JOIN medication m ON m.id = (SELECT MAX(id) FROM medication WHERE disease_id = d.id "
      "AND voided_at = '') "
      "WHERE d.is_deleted = 0" +
          c.sql + " ORDER BY d.id DESC",
      c.params, {});
}

// Takes no range. Position 7 is the computed amount; quantity and price are shown as stored.
Result<ReportTable> StockReport(db::Querier& q) {
  return ReadTable(q,
                   "SELECT code, name, category, spec, stock_qty, unit, avg_price, "
                   "stock_qty * avg_price AS amount, safety_stock FROM stock_item WHERE "
                   "is_deleted = 0 ORDER BY category, id",
                   {}, {7});
}

Result<ReportTable> SalesReport(db::Querier& q, const ReportRange& r) {
  // harvest_date is compared as a plain date, so no end suffix is given. Position 3, the amount,
  // is rounded and also totalled for the summary.
  Cond c = RangeCond("harvest_date", r.from, r.to);
  return ReadTable(q,
                   "SELECT substr(harvest_date, 1, 7) AS month, COUNT(*) AS orders, SUM(net) AS "
                   "net, SUM(amount) AS amount, SUM(paid_amount) AS paid, "
                   "SUM(amount - paid_amount) AS unpaid FROM harvest WHERE is_deleted = 0" +
                       c.sql + " GROUP BY month ORDER BY month DESC",
                   c.params, {2, 3, 4, 5}, 3);
}

// The one report whose rows are built by hand, so the keys set here must match the catalogue. It
// ignores the date range and passes a failed query on to BuildReport, which reports it as an
// error.
Result<ReportTable> CostReport(db::Querier& q, const std::string& today) {
  auto costs = computeBatchCosts(q, 0, 0, today);
  if (!costs.ok()) return costs.status();
  ReportTable t;
  for (const batchCost& c : *costs) {
    Json row = Json::object();
    row["batch_no"] = c.batch_no;
    row["pond_name"] = c.pond_name;
    row["species"] = c.species;
    row["seed_cost"] = c.seed_cost;
    row["feed_cost"] = c.feed_cost;
    row["drug_cost"] = c.drug_cost;
    row["labor_cost"] = c.labor_cost;
    row["utility_cost"] = c.utility_cost;
    row["total_cost"] = c.total_cost;
    // A batch without a unit cost gets null rather than 0, which would read as a real cost.
    row["unit_cost"] = c.HasUnitCost() ? Json(c.CostPerJin()) : Json(nullptr);
    row["revenue"] = c.revenue;
    row["profit"] = c.profit;
    t.rows.push_back(std::move(row));
    // Summed as it comes; BuildReport rounds the total at the end.
    t.sum += c.total_cost;
  }
  return t;
}

// The payroll walked in its index by month (newest first) and staff, each
// row joined to its staff member: CROSS JOIN keeps that order of the tables,
// where the planner would read the staff first and sort every payroll row.
Result<ReportTable> LaborReport(db::Querier& q, const ReportRange& r) {
  // Payroll is kept by month, so each bound is cut to its month and a range starting on 2026-02-15
  // takes all of February's payroll. An empty bound stays empty through substr and still means no
  // bound. "WHERE 1 = 1" below gives the " AND" of the condition something to follow, and the join
  // drops payroll rows without a staff member.
  Cond c = RangeCond("pr.month", r.from.substr(0, 7), r.to.substr(0, 7));
  return ReadTable(
      q,
      "SELECT pr.month, s.name AS staff_name, s.post, pr.days, pr.base, pr.bonus, pr.deduct, "
      "pr.total FROM payroll pr CROSS JOIN staff s ON s.id = pr.staff_id WHERE 1 = 1" +
          c.sql + " ORDER BY pr.month DESC, pr.staff_id",
      c.params, {});
}

// A range cut into the whole months a report reads from the month
// summaries and the days at its edges it reads from the day summaries. Months run
// from `first_month` to `last_month`, an empty one open on that side; without
// `months` there is no whole month, and one edge is the whole range.
struct MonthSplit {
  bool months = false;
  std::string first_month, last_month;
  std::vector<std::pair<std::string, std::string>> edges;  // [from, to] days
};

// Needs a full "YYYY-MM-DD". "2026-02-28" is a last day, "2024-02-28" is not, as that February has
// 29 days.
bool IsLastDay(const std::string& date) {
  return date.substr(8, 2) ==
         Format("%02d", DaysInMonth(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2))));
}

std::string LastDay(const std::string& month) {
  return month +
         Format("-%02d", DaysInMonth(std::stoi(month.substr(0, 4)), std::stoi(month.substr(5, 2))));
}

// The months and edges never overlap, so no day is counted twice. 2026-01-15 to 2026-03-17 gives
// February as the only whole month and the edges 01-15 to 01-31 and 03-01 to 03-17. A range with
// no bounds gives every month and no edge.
MonthSplit SplitRange(const ReportRange& r) {
  MonthSplit s;
  // The first whole month is the start's own month only if the start is its first day, otherwise
  // the next one.
  if (!r.from.empty())
    s.first_month =
        r.from.substr(8, 2) == "01" ? r.from.substr(0, 7) : db::NextMonth(r.from.substr(0, 7));
  if (!r.to.empty())
    s.last_month = IsLastDay(r.to) ? r.to.substr(0, 7) : db::PreviousMonth(r.to.substr(0, 7));
  // Both bounds must be present for this test, since an empty last month sorts before any month
  // and an open end would look like an empty range. 2026-02-10 to 2026-03-17 gives first month
  // 2026-03 and last month 2026-02, so the whole range is one edge across two months. A start
  // after the end also lands here, as an edge that no day fits.
  if (!r.from.empty() && !r.to.empty() && s.first_month > s.last_month) {
    s.edges.emplace_back(r.from, r.to);
    return s;
  }
  s.months = true;
  // The start lies inside a month that is not taken whole; its edge runs to the end of that month.
  if (!r.from.empty() && r.from < s.first_month + "-01")
    s.edges.emplace_back(r.from, LastDay(r.from.substr(0, 7)));
  // The last whole month is then the one before the end's month, so NextMonth leads back to the
  // first day of the end's month.
  if (!r.to.empty() && r.to > LastDay(s.last_month))
    s.edges.emplace_back(db::NextMonth(s.last_month) + "-01", r.to);
  return s;
}

// `select` over the summary rows `where`: the month rows of the whole months,
// then the day rows of each edge, as one UNION ALL. `period` names the
// period column of a part, "month" or "day", in the select.
Cond SummaryUnion(const MonthSplit& s, const std::function<std::string(const char* period)>& select,
                  const std::string& where) {
  // Parameters are added in the order their marks appear in the joined text: month bounds first,
  // then each edge. Reordering the parts means reordering these as well.
  Cond c;
  std::vector<std::string> parts;
  if (s.months) {
    std::string sql = select("month") + " FROM month_summary WHERE " + where;
    if (!s.first_month.empty()) {
      sql += " AND month >= ?";
      c.params.push_back(s.first_month);
    }
    if (!s.last_month.empty()) {
      sql += " AND month <= ?";
      c.params.push_back(s.last_month);
    }
    parts.push_back(std::move(sql));
  }
  for (const auto& [from, to] : s.edges) {
    parts.push_back(select("day") + " FROM day_summary WHERE " + where +
                    " AND day >= ? AND day <= ?");
    c.params.push_back(from);
    c.params.push_back(to);
  }
  // UNION ALL keeps equal rows, which a plain UNION would merge and so lose quantities from the
  // sums. A split from SplitRange has months or an edge, so the text is never empty where the
  // callers put it inside "FROM (...)".
  for (size_t i = 0; i < parts.size(); ++i) c.sql += (i ? " UNION ALL " : "") + parts[i];
  return c;
}

// The same select for either table.
std::function<std::string(const char*)> Same(std::string select) {
  // The lambda owns the text, because the returned function outlives the parameter.
  return [select = std::move(select)](const char*) { return select; };
}

// The same columns as PondReport. The feed total has no range, so the month rows alone cover it
// and no split is needed.
Result<ReportTable> PondReportFromSummaries(db::Querier& q) {
  return ReadTable(
      q,
      "SELECT p.pond_no, p.name AS pond_name, p.area, b.species, b.batch_no, b.qty, b.est_weight, "
      "b.survival_rate, COALESCE((SELECT SUM(feed_qty) FROM month_summary WHERE pond_id = p.id), "
      "0) AS feed_total FROM pond p "
      "LEFT JOIN batch b ON b.id = (SELECT MAX(id) FROM batch WHERE pond_id = p.id AND "
      "is_deleted = 0 AND status = '养殖中') "
      "WHERE p.is_deleted = 0 ORDER BY p.pond_no",
      {}, {8});
}

Result<ReportTable> FeedReportFromSummaries(db::Querier& q, const ReportRange& r) {
  // The filter on batch_id leaves out rows that belong to no batch, as the NOT NULL test does in
  // FeedReport.
  Cond u =
      SummaryUnion(SplitRange(r), Same("SELECT batch_id, feed_qty AS qty, feed_amount AS amount"),
                   "batch_id > 0 AND feed_count > 0");
  // The coefficient is read from feed_log itself, since it covers all dates while the summary rows
  // are limited to the range.
  return ReadTable(
      q,
      "SELECT b.batch_no, p.name AS pond_name, b.species, COALESCE(f.qty, 0) AS feed_total, "
      "COALESCE(f.amount, 0) AS feed_amount, COALESCE((SELECT MAX(feed_coef) FROM feed_log WHERE "
      "batch_id = b.id AND is_deleted = 0), 0) AS feed_coef, b.est_weight, b.stock_date "
      "FROM batch b LEFT JOIN pond p ON p.id = b.pond_id LEFT JOIN (SELECT batch_id, SUM(qty) AS "
      "qty, SUM(amount) AS amount FROM (" +
          u.sql +
          ") GROUP BY batch_id) f ON f.batch_id = b.id WHERE b.is_deleted = 0 ORDER BY b.id DESC",
      u.params, {3, 4});
}

Result<ReportTable> WaterReportFromSummaries(db::Querier& q, const ReportRange& r) {
  // The partial sums and counts are carried through and divided only at the end; averaging the
  // averages of months and days would give a day with one reading the weight of a full month. The
  // filter keeps out summary rows that hold only feed or harvest figures.
  Cond u = SummaryUnion(
      SplitRange(r),
      Same("SELECT pond_id, water_count AS n, ph_sum AS ph, do_sum AS dov, do_count AS don, "
           "nh3_sum AS nh3, no2_sum AS no2, water_warnings AS warn, water_last AS last"),
      "water_count > 0");
  // The casts to REAL keep SQLite from doing integer division when a sum is a whole number: 15 / 2
  // would give 7 and not 7.5. The do average divides by its own count, and NULLIF makes it null
  // where that count is 0.
  return ReadTable(
      q,
      "SELECT p.name AS pond_name, w.cnt, w.ph / w.cnt AS avg_ph, w.dov / NULLIF(w.don, 0) AS "
      "avg_do, "
      "w.nh3 / w.cnt AS avg_nh3, w.no2 / w.cnt AS avg_no2, w.warnings, w.last_time FROM (SELECT "
      "pond_id, SUM(n) AS cnt, CAST(SUM(ph) AS REAL) AS ph, CAST(SUM(dov) AS REAL) AS dov, "
      "SUM(don) AS don, "
      "CAST(SUM(nh3) AS REAL) AS nh3, CAST(SUM(no2) AS REAL) AS no2, SUM(warn) AS warnings, "
      "MAX(last) AS last_time FROM (" +
          u.sql +
          ") GROUP BY pond_id) w LEFT JOIN pond p ON p.id = w.pond_id "
          "ORDER BY w.warnings DESC, w.pond_id",
      u.params, {2, 3, 4, 5});
}

Result<ReportTable> SalesReportFromSummaries(db::Querier& q, const ReportRange& r) {
  // Day rows are cut to their month, so a month read by days falls into the same group form as one
  // read whole, and an edge across two months gives two rows. Without the count filter, months
  // with only feed or water figures would appear as sales rows with 0 orders.
  Cond u = SummaryUnion(
      SplitRange(r),
      [](const char* period) {
        return std::string("SELECT substr(") + period +
               ", 1, 7) AS month, harvest_count AS n, harvest_net AS net, harvest_amount AS "
               "amount, harvest_paid AS paid, harvest_unpaid AS unpaid";
      },
      "harvest_count > 0");
  return ReadTable(q,
                   "SELECT month, SUM(n) AS orders, SUM(net) AS net, SUM(amount) AS amount, "
                   "SUM(paid) AS paid, SUM(unpaid) AS unpaid FROM (" +
                       u.sql + ") GROUP BY month ORDER BY month DESC",
                   u.params, {2, 3, 4, 5}, 3);
}

// The stocktakes of the range with their variance as the ledger gives it;
// the total is the value of the variances.
Result<ReportTable> StocktakeReport(db::Querier& q, const ReportRange& r,
                                    const std::string& today) {
  TM_ASSIGN_OR_RETURN(Json rows, StocktakeVarianceRows(q, PondScope::Every(), r.from, r.to, today));
  ReportTable t;
  // The total is taken before the rows are moved into the table below. A row without the key adds
  // 0.
  for (const Json& row : rows) t.sum += row.value("value", 0.0);
  t.rows = std::move(rows);
  return t;
}

}  // namespace

// Only pond, feed, water and sales look at `source`; the other reports have a single query. Adding
// a report needs an entry in Reports() and a branch here, otherwise its answer has columns but no
// rows.
Result<Json> BuildReport(db::Querier& q, const ReportDef& def, const ReportRange& r,
                         const std::string& today, ReportSource source) {
  // Held as a std::string so that the comparisons below look at the text and not at pointers.
  const std::string type = def.type;
  const bool records = source == ReportSource::kRecords;
  Result<ReportTable> table = ReportTable{};
  if (type == "pond")
    table = records ? PondReport(q) : PondReportFromSummaries(q);
  else if (type == "feed")
    table = records ? FeedReport(q, r) : FeedReportFromSummaries(q, r);
  else if (type == "water")
    table = records ? WaterReport(q, r) : WaterReportFromSummaries(q, r);
  else if (type == "disease")
    table = DiseaseReport(q, r);
  else if (type == "stock")
    table = StockReport(q);
  else if (type == "sales")
    table = records ? SalesReport(q, r) : SalesReportFromSummaries(q, r);
  else if (type == "cost")
    table = CostReport(q, today);
  else if (type == "labor")
    table = LaborReport(q, r);
  else if (type == "stocktake")
    table = StocktakeReport(q, r, today);
  // A failed result holds no table, so it is replaced by an empty one before the rows are read
  // further down. The cost report leaves with its error instead.
  if (!table.ok()) {
    if (type == "cost") return table.status();
    table = ReportTable{};
  }

  Json columns = Json::array();
  for (const ReportColumn& col : def.columns) {
    Json c = Json::object();
    c["key"] = col.key;
    c["label"] = col.label;
    c["width"] = col.width;
    columns.push_back(std::move(c));
  }
  Json summary = Json::object();
  // Counted here because the rows are moved into the answer further down.
  summary["count"] = table->rows.size();
  if (type == "sales") summary["amount"] = Round2(table->sum);
  if (type == "cost") summary["total"] = Round2(table->sum);
  if (type == "stocktake") summary["value"] = Round2(table->sum);
  Json data = Json::object();
  data["title"] = def.title;
  data["columns"] = std::move(columns);
  data["rows"] = std::move(table->rows);
  data["summary"] = std::move(summary);
  // The bounds go back as parsed, so a month that was sent returns as its first or last day and an
  // open side as an empty string.
  data["date_from"] = r.from;
  data["date_to"] = r.to;
  return data;
}

}  // namespace tidemarsh::domain
