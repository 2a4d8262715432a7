#include "internal/database/summaries.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

namespace tidemarsh::db {

namespace {

// A summary table: its name, the column of its period and the length of the
// period's text at the start of a record's date or time ("YYYY-MM",
// "YYYY-MM-DD"), and its key in the order of its primary key (an ON CONFLICT
// target).
struct Grain {
  const char* table;
  const char* period;
  int chars;
  const char* key;
  const char* label;  // the period's name in a difference found by the check
};

const Grain kMonthGrain{"month_summary", "month", 7, "pond_id, batch_id, month", "月份"};
const Grain kDayGrain{"day_summary", "day", 10, "day, pond_id, batch_id", "日期"};

// One part of a summary row: the columns it owns and the records it sums.
struct Part {
  const char* name;
  const char* columns;   // after pond_id, batch_id and the period
  const char* table;     // the records
  const char* date;      // the date or time column a record is filed under
  const char* batch;     // the batch of a record, 0 for none
  const char* live;      // the records that count
  const char* sums;      // the part's columns of a group of records
  const char* key_sums;  // the same with zeros for no records
};

const Part kFeedPart{"feed",
                     "feed_count, feed_qty, feed_amount",
                     "feed_log",
                     "log_date",
                     "COALESCE(batch_id, 0)",
                     "is_deleted = 0",
                     "COUNT(*), SUM(qty), SUM(amount)",
                     "COUNT(*), COALESCE(SUM(qty), 0), COALESCE(SUM(amount), 0)"};

const Part kWaterPart{
    "water", "water_count, ph_sum, do_sum, nh3_sum, no2_sum, water_warnings, water_last, do_count",
    "water_log", "log_time", "0", "is_deleted = 0",
    // A period whose readings measured no oxygen sums 0 over a count of 0.
    "COUNT(*), SUM(ph), COALESCE(SUM(\"do\"), 0), SUM(nh3), SUM(no2), SUM(CASE WHEN "
    "COALESCE(result, '') <> '正常' THEN 1 ELSE 0 END), MAX(log_time), COUNT(\"do\")",
    "COUNT(*), COALESCE(SUM(ph), 0), COALESCE(SUM(\"do\"), 0), COALESCE(SUM(nh3), 0), "
    "COALESCE(SUM(no2), 0), COALESCE(SUM(CASE WHEN COALESCE(result, '') <> '正常' THEN 1 ELSE 0 "
    "END), 0), COALESCE(MAX(log_time), ''), COUNT(\"do\")"};

const Part kMedicationPart{"medication",
                           "med_count, med_qty, med_amount",
                           "medication",
                           "start_date",
                           "COALESCE(batch_id, 0)",
                           "voided_at = ''",
                           "COUNT(*), SUM(qty), SUM(amount)",
                           "COUNT(*), COALESCE(SUM(qty), 0), COALESCE(SUM(amount), 0)"};

const Part kHarvestPart{
    "harvest",
    "harvest_count, harvest_net, harvest_amount, harvest_paid, harvest_unpaid",
    "harvest",
    "harvest_date",
    "COALESCE(batch_id, 0)",
    "is_deleted = 0",
    "COUNT(*), SUM(net), SUM(amount), SUM(paid_amount), SUM(amount - paid_amount)",
    "COUNT(*), COALESCE(SUM(net), 0), COALESCE(SUM(amount), 0), COALESCE(SUM(paid_amount), 0), "
    "COALESCE(SUM(amount - paid_amount), 0)"};

constexpr const Part* kParts[] = {&kFeedPart, &kWaterPart, &kMedicationPart, &kHarvestPart};

// "substr(log_date, 1, 7)": the period of a record.
std::string PeriodOf(const Part& p, const Grain& g) {
  return std::string("substr(") + p.date + ", 1, " + std::to_string(g.chars) + ")";
}

// Every key of the part's records with its sums, grouped.
std::string GroupedSelect(const Part& p, const Grain& g) {
  return std::string("SELECT pond_id, ") + p.batch + " AS b, " + PeriodOf(p, g) + " AS m, " +
         p.sums + " FROM " + p.table + " WHERE " + p.live + " GROUP BY pond_id, b, m";
}

// The SET list that copies the part's columns from `excluded`.
std::string SetExcluded(const Part& p) {
  std::string set;
  std::string cols = p.columns;
  size_t start = 0;
  while (start < cols.size()) {
    size_t end = cols.find(',', start);
    if (end == std::string::npos) end = cols.size();
    std::string c = cols.substr(start, end - start);
    while (!c.empty() && c.front() == ' ') c.erase(0, 1);
    if (!set.empty()) set += ", ";
    set += c + " = excluded." + c;
    start = end + 1;
  }
  return set;
}

// INSERT ... SELECT `select` that writes the part's columns of every key it
// yields, leaving the other parts of an existing row alone.
std::string UpsertFrom(const Part& p, const Grain& g, const std::string& select) {
  return std::string("INSERT INTO ") + g.table + "(pond_id, batch_id, " + g.period + ", " +
         p.columns + ") " + select + " ON CONFLICT(" + g.key + ") DO UPDATE SET " + SetExcluded(p);
}

// Every key of the part's records.
std::string UpsertAll(const Part& p, const Grain& g) {
  return UpsertFrom(p, g, GroupedSelect(p, g));
}

// One key. Without GROUP BY the aggregate yields one row even for no
// records, so the key's part is written whole in one statement (zeros for
// none). Parameters: pond, batch, period; then pond, batch, the first and
// the end of the period's range (the range lets an index on the date seek),
// and the period.
std::string UpsertOne(const Part& p, const Grain& g) {
  return UpsertFrom(p, g,
                    std::string("SELECT ?, ?, ?, ") + p.key_sums + " FROM " + p.table + " WHERE " +
                        p.live + " AND pond_id = ? AND " + p.batch + " = ? AND " + p.date +
                        " >= ? AND " + p.date + " < ? AND " + PeriodOf(p, g) + " = ?");
}

std::string DeleteEmpty(const Grain& g) {
  return std::string("DELETE FROM ") + g.table + " WHERE pond_id = ? AND batch_id = ? AND " +
         g.period +
         " = ? AND feed_count = 0 AND water_count = 0 AND med_count = 0 AND harvest_count = 0";
}

Status RefreshKey(Querier& q, const Part& p, const Grain& g, int64_t pond_id, int64_t batch_id,
                  const std::string& period, const std::string& end) {
  TM_RETURN_IF_ERROR(
      q.Exec(UpsertOne(p, g), {pond_id, batch_id, period, pond_id, batch_id, period, end, period})
          .status());
  return q.Exec(DeleteEmpty(g), {pond_id, batch_id, period}).status();
}

// Refreshes the month and the day of `date` for the part.
Status RefreshPart(Querier& q, const Part& p, int64_t pond_id, int64_t batch_id,
                   std::string_view date) {
  if (date.size() < 7) return Status::OK();  // no month to file it under
  if (batch_id < 0) batch_id = 0;            // stored as NULL, as no batch
  const std::string month(date.substr(0, 7));
  TM_RETURN_IF_ERROR(RefreshKey(q, p, kMonthGrain, pond_id, batch_id, month, NextMonth(month)));
  // The day's range ends at the day's text with its last character raised:
  // every text that starts with the day, and nothing else, lies before it,
  // so the key is the one a rebuild files the record under whatever it holds.
  const std::string day(date.substr(0, 10));
  std::string end = day;
  end.back() = static_cast<char>(end.back() + 1);
  return RefreshKey(q, p, kDayGrain, pond_id, batch_id, day, end);
}

Status RefreshBatchFeedTotal(Querier& q, int64_t batch_id) {
  return q
      .Exec(
          "UPDATE batch SET feed_total = (SELECT COALESCE(SUM(feed_qty), 0) FROM month_summary "
          "WHERE batch_id = ?) WHERE id = ?",
          {batch_id, batch_id})
      .status();
}

Status RebuildGrain(Querier& q, const Grain& g) {
  TM_RETURN_IF_ERROR(q.Exec(std::string("DELETE FROM ") + g.table).status());
  for (const Part* p : kParts) TM_RETURN_IF_ERROR(q.Exec(UpsertAll(*p, g)).status());
  return Status::OK();
}

std::string MonthText(int year, int month) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
  return buf;
}

// A summary row as the comparison reads it.
struct Sums {
  int64_t feed_count = 0, water_count = 0, do_count = 0, warnings = 0, med_count = 0,
          harvest_count = 0;
  double feed_qty = 0, feed_amount = 0, ph = 0, do_ = 0, nh3 = 0, no2 = 0, med_qty = 0,
         med_amount = 0, net = 0, amount = 0, paid = 0, unpaid = 0;
  std::string water_last;
};
using Key = std::tuple<int64_t, int64_t, std::string>;

// Reads the grouped rows of `p` (no key filter) into `out`.
Status Recompute(Querier& q, const Part& p, const Grain& g, std::map<Key, Sums>& out) {
  return q.Each(GroupedSelect(p, g), {}, [&](const Stmt& s) {
    Sums& r = out[{s.Int(0), s.Int(1), s.Text(2)}];
    const std::string name = p.name;
    if (name == "feed") {
      r.feed_count = s.Int(3);
      r.feed_qty = s.Float(4);
      r.feed_amount = s.Float(5);
    } else if (name == "water") {
      r.water_count = s.Int(3);
      r.ph = s.Float(4);
      r.do_ = s.Float(5);
      r.nh3 = s.Float(6);
      r.no2 = s.Float(7);
      r.warnings = s.Int(8);
      r.water_last = s.Text(9);
      r.do_count = s.Int(10);
    } else if (name == "medication") {
      r.med_count = s.Int(3);
      r.med_qty = s.Float(4);
      r.med_amount = s.Float(5);
    } else {
      r.harvest_count = s.Int(3);
      r.net = s.Float(4);
      r.amount = s.Float(5);
      r.paid = s.Float(6);
      r.unpaid = s.Float(7);
    }
    return true;
  });
}

// The first field in which `kept` and `expected` differ, or "".
std::string Difference(const Sums& kept, const Sums& expected) {
  char buf[160];
  auto count = [&](const char* label, int64_t a, int64_t b) {
    if (a == b) return false;
    std::snprintf(buf, sizeof buf, "%s %lld，应为 %lld", label, static_cast<long long>(a),
                  static_cast<long long>(b));
    return true;
  };
  auto sum = [&](const char* label, double a, double b) {
    if (std::fabs(a - b) <= 0.001) return false;
    std::snprintf(buf, sizeof buf, "%s %.4f，应为 %.4f", label, a, b);
    return true;
  };
  if (count("投喂次数", kept.feed_count, expected.feed_count) ||
      sum("投喂量", kept.feed_qty, expected.feed_qty) ||
      sum("投喂金额", kept.feed_amount, expected.feed_amount) ||
      count("水质次数", kept.water_count, expected.water_count) ||
      sum("pH合计", kept.ph, expected.ph) || sum("溶氧合计", kept.do_, expected.do_) ||
      count("溶氧次数", kept.do_count, expected.do_count) ||
      sum("氨氮合计", kept.nh3, expected.nh3) || sum("亚硝酸盐合计", kept.no2, expected.no2) ||
      count("水质异常次数", kept.warnings, expected.warnings) ||
      count("用药次数", kept.med_count, expected.med_count) ||
      sum("用药数量", kept.med_qty, expected.med_qty) ||
      sum("用药金额", kept.med_amount, expected.med_amount) ||
      count("出鱼单数", kept.harvest_count, expected.harvest_count) ||
      sum("出鱼量", kept.net, expected.net) || sum("销售额", kept.amount, expected.amount) ||
      sum("已回款", kept.paid, expected.paid) || sum("未回款", kept.unpaid, expected.unpaid))
    return buf;
  if (kept.water_last != expected.water_last)
    return "最近检测 " + kept.water_last + "，应为 " + expected.water_last;
  return "";
}

}  // namespace

std::string NextMonth(std::string_view month) {
  int y = std::atoi(std::string(month.substr(0, 4)).c_str());
  int m = std::atoi(std::string(month.substr(5, 2)).c_str());
  return m >= 12 ? MonthText(y + 1, 1) : MonthText(y, m + 1);
}

std::string PreviousMonth(std::string_view month) {
  int y = std::atoi(std::string(month.substr(0, 4)).c_str());
  int m = std::atoi(std::string(month.substr(5, 2)).c_str());
  return m <= 1 ? MonthText(y - 1, 12) : MonthText(y, m - 1);
}

Status CreateSummaryTables(Querier& q) {
  for (const char* sql : {
           "CREATE TABLE IF NOT EXISTS month_summary ("
           " pond_id INTEGER NOT NULL, batch_id INTEGER NOT NULL DEFAULT 0, month TEXT NOT NULL,"
           " feed_count INTEGER NOT NULL DEFAULT 0, feed_qty REAL NOT NULL DEFAULT 0,"
           " feed_amount REAL NOT NULL DEFAULT 0,"
           " water_count INTEGER NOT NULL DEFAULT 0, ph_sum REAL NOT NULL DEFAULT 0,"
           " do_sum REAL NOT NULL DEFAULT 0, nh3_sum REAL NOT NULL DEFAULT 0,"
           " no2_sum REAL NOT NULL DEFAULT 0, water_warnings INTEGER NOT NULL DEFAULT 0,"
           " water_last TEXT NOT NULL DEFAULT '',"
           " med_count INTEGER NOT NULL DEFAULT 0, med_qty REAL NOT NULL DEFAULT 0,"
           " med_amount REAL NOT NULL DEFAULT 0,"
           " harvest_count INTEGER NOT NULL DEFAULT 0, harvest_net REAL NOT NULL DEFAULT 0,"
           " harvest_amount REAL NOT NULL DEFAULT 0, harvest_paid REAL NOT NULL DEFAULT 0,"
           " harvest_unpaid REAL NOT NULL DEFAULT 0,"
           " PRIMARY KEY (pond_id, batch_id, month)) WITHOUT ROWID",
           "CREATE INDEX IF NOT EXISTS idx_month_summary_month ON month_summary(month)",
           "CREATE INDEX IF NOT EXISTS idx_month_summary_batch ON month_summary(batch_id, month)",
           "ALTER TABLE batch ADD COLUMN feed_total REAL NOT NULL DEFAULT 0",
           // The feed report's highest coefficient of each batch: one seek.
           "CREATE INDEX IF NOT EXISTS idx_feed_batch_coef "
           "ON feed_log(batch_id, is_deleted, feed_coef)",
       })
    TM_RETURN_IF_ERROR(q.Exec(sql).status());
  return Status::OK();
}

Status AddOxygenCount(Querier& q) {
  return q.Exec("ALTER TABLE month_summary ADD COLUMN do_count INTEGER NOT NULL DEFAULT 0")
      .status();
}

Status CreateDaySummaryTable(Querier& q) {
  // The day first: a report's edge days are one range of the key.
  return q
      .Exec(
          "CREATE TABLE IF NOT EXISTS day_summary ("
          " day TEXT NOT NULL, pond_id INTEGER NOT NULL, batch_id INTEGER NOT NULL DEFAULT 0,"
          " feed_count INTEGER NOT NULL DEFAULT 0, feed_qty REAL NOT NULL DEFAULT 0,"
          " feed_amount REAL NOT NULL DEFAULT 0,"
          " water_count INTEGER NOT NULL DEFAULT 0, ph_sum REAL NOT NULL DEFAULT 0,"
          " do_sum REAL NOT NULL DEFAULT 0, nh3_sum REAL NOT NULL DEFAULT 0,"
          " no2_sum REAL NOT NULL DEFAULT 0, water_warnings INTEGER NOT NULL DEFAULT 0,"
          " water_last TEXT NOT NULL DEFAULT '',"
          " med_count INTEGER NOT NULL DEFAULT 0, med_qty REAL NOT NULL DEFAULT 0,"
          " med_amount REAL NOT NULL DEFAULT 0,"
          " harvest_count INTEGER NOT NULL DEFAULT 0, harvest_net REAL NOT NULL DEFAULT 0,"
          " harvest_amount REAL NOT NULL DEFAULT 0, harvest_paid REAL NOT NULL DEFAULT 0,"
          " harvest_unpaid REAL NOT NULL DEFAULT 0, do_count INTEGER NOT NULL DEFAULT 0,"
          " PRIMARY KEY (day, pond_id, batch_id)) WITHOUT ROWID")
      .status();
}

Status RebuildMonthSummaries(Querier& q) {
  TM_RETURN_IF_ERROR(RebuildGrain(q, kMonthGrain));
  return q
      .Exec(
          "UPDATE batch SET feed_total = COALESCE((SELECT SUM(feed_qty) FROM month_summary s "
          "WHERE s.batch_id = batch.id), 0)")
      .status();
}

Status RebuildDaySummaries(Querier& q) { return RebuildGrain(q, kDayGrain); }

Status RebuildSummaries(Querier& q) {
  TM_RETURN_IF_ERROR(RebuildMonthSummaries(q));
  return RebuildDaySummaries(q);
}

Status RefreshFeedMonth(Querier& q, int64_t pond_id, int64_t batch_id, std::string_view date) {
  TM_RETURN_IF_ERROR(RefreshPart(q, kFeedPart, pond_id, batch_id, date));
  if (batch_id > 0) TM_RETURN_IF_ERROR(RefreshBatchFeedTotal(q, batch_id));
  return Status::OK();
}

Status RefreshWaterMonth(Querier& q, int64_t pond_id, std::string_view time) {
  return RefreshPart(q, kWaterPart, pond_id, 0, time);
}

Status RefreshMedicationMonth(Querier& q, int64_t pond_id, int64_t batch_id,
                              std::string_view date) {
  return RefreshPart(q, kMedicationPart, pond_id, batch_id, date);
}

Status RefreshHarvestMonth(Querier& q, int64_t pond_id, int64_t batch_id, std::string_view date) {
  return RefreshPart(q, kHarvestPart, pond_id, batch_id, date);
}

namespace {

// The differences of one summary table from a recomputation, onto `out`.
Status CheckGrain(Querier& q, const Grain& g, size_t limit, std::vector<std::string>& out) {
  std::map<Key, Sums> expected, kept;
  for (const Part* p : kParts) TM_RETURN_IF_ERROR(Recompute(q, *p, g, expected));
  TM_RETURN_IF_ERROR(q.Each(
      std::string("SELECT pond_id, batch_id, ") + g.period +
          ", feed_count, feed_qty, feed_amount, water_count, ph_sum, do_sum, nh3_sum, no2_sum, "
          "water_warnings, water_last, med_count, med_qty, med_amount, harvest_count, "
          "harvest_net, harvest_amount, harvest_paid, harvest_unpaid, do_count FROM " +
          g.table,
      {}, [&](const Stmt& s) {
        Sums& r = kept[{s.Int(0), s.Int(1), s.Text(2)}];
        r.feed_count = s.Int(3);
        r.feed_qty = s.Float(4);
        r.feed_amount = s.Float(5);
        r.water_count = s.Int(6);
        r.ph = s.Float(7);
        r.do_ = s.Float(8);
        r.nh3 = s.Float(9);
        r.no2 = s.Float(10);
        r.warnings = s.Int(11);
        r.water_last = s.Text(12);
        r.med_count = s.Int(13);
        r.med_qty = s.Float(14);
        r.med_amount = s.Float(15);
        r.harvest_count = s.Int(16);
        r.net = s.Float(17);
        r.amount = s.Float(18);
        r.paid = s.Float(19);
        r.unpaid = s.Float(20);
        r.do_count = s.Int(21);
        return true;
      }));

  auto report = [&](const Key& k, const std::string& what) {
    if (out.size() >= limit) return;
    char head[128];
    std::snprintf(head, sizeof head, "塘口 %lld 批次 %lld %s %s：",
                  static_cast<long long>(std::get<0>(k)), static_cast<long long>(std::get<1>(k)),
                  g.label, std::get<2>(k).c_str());
    out.push_back(head + what);
  };
  const Sums none;
  for (const auto& [k, e] : expected) {
    auto it = kept.find(k);
    std::string d = Difference(it == kept.end() ? none : it->second, e);
    if (!d.empty()) report(k, (it == kept.end() ? "缺少汇总行；" : "") + d);
  }
  for (const auto& [k, r] : kept)
    if (!expected.count(k)) report(k, "多出的汇总行（没有对应的记录）");
  return Status::OK();
}

}  // namespace

Result<std::vector<std::string>> CheckSummaries(Querier& q, size_t limit) {
  std::vector<std::string> out;
  TM_RETURN_IF_ERROR(CheckGrain(q, kMonthGrain, limit, out));
  TM_RETURN_IF_ERROR(CheckGrain(q, kDayGrain, limit, out));
  TM_RETURN_IF_ERROR(q.Each(
      "SELECT b.id, b.feed_total, COALESCE(f.total, 0) FROM batch b LEFT JOIN (SELECT batch_id, "
      "SUM(qty) AS total FROM feed_log WHERE is_deleted = 0 AND batch_id IS NOT NULL GROUP BY "
      "batch_id) f ON f.batch_id = b.id WHERE abs(b.feed_total - COALESCE(f.total, 0)) > 0.001",
      {}, [&](const Stmt& s) {
        if (out.size() >= limit) return false;
        char line[128];
        std::snprintf(line, sizeof line, "批次 %lld 累计投喂 %.4f，应为 %.4f",
                      static_cast<long long>(s.Int(0)), s.Float(1), s.Float(2));
        out.push_back(line);
        return true;
      }));
  return out;
}

}  // namespace tidemarsh::db
