/*
 * Judges dissolved oxygen over rolling 24-hour windows and turns the breaches into dashboard
 * to-dos and trend-chart JSON. DissolvedOxygenTodos and WaterTrend both take the thresholds from
 * ReadDoRule, load readings through OxygenReadings from days before the range they report, and
 * pass JudgeDissolvedOxygen the time from which breaches count. Judging works in whole seconds,
 * while SQL bounds and breach times stay text, whose fixed width makes string order time order.
 * Readings have to reach the judge in time order, which the query's ORDER BY supplies.
 */
#include "internal/domain/water_trend.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"
#include "internal/domain/pond_repository.h"
#include "internal/domain/water.h"

namespace tidemarsh::domain {

namespace {

constexpr long long kDay = 24 * 3600;

// A number for a text as the settings page stores it ("5", "16.5").
std::string Plain(double v) {
  // Two decimals are always printed, so the zero stripping stops at the point at the latest: 100
  // goes "100.00", "100.", "100" and keeps its own zeros.
  std::string s = Format("%.2f", v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

struct Timed {
  long long at = 0;
  double value = 0;
  // Points into the caller's readings, so a Timed must not outlive them; the text is copied only
  // when a breach is reported.
  const std::string* time = nullptr;
};

}  // namespace

std::optional<long long> DateTimeSeconds(std::string_view t) {
  if (!IsDateTime(t)) return std::nullopt;
  auto date = ParseDate(t.substr(0, 10));
  if (!date) return std::nullopt;
  // Reads two digits with no check of its own, so the IsDateTime test has to come first. Hour,
  // minute and second start at offsets 11, 14 and 17.
  auto part = [&](size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
  return date->Serial() * kDay + part(11) * 3600LL + part(14) * 60LL + part(17);
}

std::string SecondsDateTime(long long s) {
  // Rounds towards the earlier day for negative input, so that `rest` stays within 0 to 86399: -1
  // gives day -1 and 23:59:59, where plain division would give day 0 and a negative time.
  long long day = s >= 0 ? s / kDay : -((-s + kDay - 1) / kDay);
  long long rest = s - day * kDay;
  return CivilDate::FromSerial(day).ToString() +
         Format(" %02lld:%02lld:%02lld", rest / 3600, rest / 60 % 60, rest % 60);
}

Result<DoRule> ReadDoRule(db::Querier& q) {
  DoRule rule;
  TM_RETURN_IF_ERROR(
      q.Each("SELECT key, value FROM sys_config WHERE key IN ('do_good_level', 'do_good_hours', "
             "'do_floor')",
             {}, [&](const db::Stmt& s) {
               auto v = ParseDouble(Trim(s.Text(1)));
               // Written as !(v > 0) so that NaN is refused along with zero and negatives. A
               // refused row leaves the default in `rule` untouched.
               if (!v || !(*v > 0) || !std::isfinite(*v)) return true;
               const std::string key = s.Text(0);
               if (key == "do_good_level") rule.good_level = *v;
               // A window has only 24 hours, so a larger requirement could never be met and every
               // judged window would be a breach.
               if (key == "do_good_hours") rule.good_hours = std::min(*v, 24.0);
               if (key == "do_floor") rule.floor = *v;
               return true;
             }));
  return rule;
}

// Runs in one pass: `good` holds running totals of good seconds, and `p` only moves forward
// because window starts never go back as `j` advances. Each window's total is then a subtraction
// instead of a fresh sum.
std::vector<DoBreach> JudgeDissolvedOxygen(const std::vector<DoReading>& readings,
                                           const DoRule& rule, std::string_view judge_from) {
  std::vector<Timed> r;
  r.reserve(readings.size());
  for (const DoReading& d : readings) {
    auto at = DateTimeSeconds(d.time);
    // The negated comparison drops NaN as well as negative values; a 0 stays in.
    if (!at || !(d.value >= 0)) continue;
    // Readings sharing a time are kept; the interval between them is 0 seconds long and adds
    // nothing to the totals.
    if (!r.empty() && *at < r.back().at) continue;  // out of order: not a series
    r.push_back({*at, d.value, &d.time});
  }
  const long long from = judge_from.empty() ? LLONG_MIN : DateTimeSeconds(judge_from).value_or(0);
  // good[k]: seconds at the level between reading 0 and reading k.
  std::vector<long long> good(r.size(), 0);
  auto interval_good = [&](size_t k) {  // the interval from k to k + 1
    return std::min(r[k].value, r[k + 1].value) >= rule.good_level;
  };
  for (size_t k = 1; k < r.size(); ++k)
    good[k] = good[k - 1] + (interval_good(k - 1) ? r[k].at - r[k - 1].at : 0);

  std::vector<DoBreach> out;
  const long long need = std::llround(rule.good_hours * 3600);
  size_t p = 0;  // the last reading at or before the window's start
  bool has_p = false;
  for (size_t j = 0; j < r.size(); ++j) {
    // Earlier readings are skipped only as closing readings. They still count in `good` and can
    // still cover the start of a later window.
    if (r[j].at < from) continue;
    // Strictly below: a reading equal to the floor passes. This comes before the coverage checks,
    // so a low reading is reported even when its window cannot be judged.
    if (r[j].value < rule.floor) out.push_back({*r[j].time, true, 0, r[j].value});
    const long long start = r[j].at - kDay;
    while (p + 1 < j && r[p + 1].at <= start) ++p;
    has_p = r[p].at <= start;
    if (!has_p) continue;  // the window is not covered by readings
    // Counts readings p + 1 to j, plus reading p when it stands exactly on the start. One lying
    // before the start covers the window but is not inside it.
    const size_t inside = j - p + (r[p].at == start ? 1 : 0);
    if (inside < 3) continue;
    // Whole intervals from p + 1 to j come from the totals; the interval crossing the start adds
    // only its part inside the window. With good readings at hours 0, 6, 32, 34 and 36, the window
    // closing at 36 starts at 12: 4 hours from the totals plus 32 - 12 = 20 make 24.
    long long secs = good[j] - good[p + 1];
    if (interval_good(p)) secs += r[p + 1].at - start;
    if (secs < need)
      out.push_back({*r[j].time, false, static_cast<double>(secs) / 3600.0, r[j].value});
  }
  return out;
}

std::string DoBreachText(const DoBreach& b, const DoRule& rule) {
  if (b.below_floor) return "溶氧低于 " + Plain(rule.floor) + " mg/L";
  // Rounds down so that 15.9 hours, a breach of a 16-hour rule, does not read as 16. The 1e-9
  // keeps a whole number that division left a hair short from losing an hour.
  return Format("溶氧不足：24 小时内达标 %.0f 小时", std::floor(b.good_hours + 1e-9));
}

namespace {

Result<std::vector<DoReading>> OxygenReadings(db::Querier& q, int64_t pond_id,
                                              const std::string& from, const std::string& to) {
  return db::QueryAll(
      q,
      "SELECT log_time, do FROM water_log WHERE pond_id = ? AND is_deleted = 0 "
      "AND do IS NOT NULL AND log_time >= ? AND log_time <= ? ORDER BY log_time, id",
      {pond_id, from, to}, [](const db::Stmt& s) {
        return DoReading{s.Text(0), s.Float(1)};
      });
}

}  // namespace

Result<std::vector<Todo>> DissolvedOxygenTodos(db::Querier& q, const PondScope& scope,
                                               const std::string& now) {
  auto at = DateTimeSeconds(now);
  // An unreadable `now` gives an empty list, not an error.
  if (!at) return std::vector<Todo>{};
  TM_ASSIGN_OR_RETURN(DoRule rule, ReadDoRule(q));
  const std::string day_ago = SecondsDateTime(*at - kDay);
  // A window closing in the last day starts in the day before; its first
  // covering reading may lie before that, up to a day earlier still.
  const std::string since = SecondsDateTime(*at - 3 * kDay);
  // A breach carries the time of one of the readings, so a pond without an oxygen reading in the
  // last day cannot have a to-do and is not loaded.
  db::ListQuery list(
      "w.is_deleted = 0 AND w.do IS NOT NULL AND w.log_time > ? AND w.log_time <= ?");
  list.Within("w.pond_id", scope.ponds);
  // Values bind by position: the two times belong to the fixed condition and must precede the
  // scope's values.
  db::Params params{day_ago, now};
  params.insert(params.end(), list.params().begin(), list.params().end());
  TM_ASSIGN_OR_RETURN(
      std::vector<Pond> ponds,
      db::QueryAll(q,
                   "SELECT DISTINCT w.pond_id, COALESCE(p.name, '') FROM water_log w LEFT JOIN "
                   "pond p ON p.id = w.pond_id" +
                       list.where() + " ORDER BY w.pond_id",
                   params, [](const db::Stmt& s) {
                     Pond p;
                     p.id = s.Int(0);
                     p.name = s.Text(1);
                     return p;
                   }));
  struct Found {
    Todo todo;
    std::string time;
  };
  std::vector<Found> found;
  for (const Pond& pond : ponds) {
    TM_ASSIGN_OR_RETURN(std::vector<DoReading> readings, OxygenReadings(q, pond.id, since, now));
    std::vector<DoBreach> breaches = JudgeDissolvedOxygen(readings, rule, day_ago);
    const DoBreach* worst = nullptr;
    for (const DoBreach& b : breaches) {
      // The judge includes a window closing exactly at `day_ago`, while the pond query excludes
      // that moment; this applies the same open bound here.
      if (b.time <= day_ago) continue;
      // A low reading beats any shortage of hours; within one kind the lower figure wins, and on a
      // tie the earlier breach stays. `worst` points into `breaches`, so its texts are copied into
      // `found` before the next pond.
      if (!worst || (b.below_floor && !worst->below_floor) ||
          (b.below_floor == worst->below_floor &&
           (b.below_floor ? b.value < worst->value : b.good_hours < worst->good_hours)))
        worst = &b;
    }
    if (!worst) continue;
    found.push_back(
        {Todo{"溶氧预警", "high", pond.name + " " + DoBreachText(*worst, rule),
              "检测时间 " + worst->time, "/water?tab=trend&pond_id=" + std::to_string(pond.id)},
         worst->time});
  }
  // Sorting comes before the cut to five so that the latest survive; being stable, it leaves ponds
  // with equal times in id order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.time > b.time; });
  std::vector<Todo> out;
  for (const Found& f : found) {
    if (out.size() == 5) break;
    out.push_back(f.todo);
  }
  return out;
}

Result<db::Json> WaterTrend(db::Querier& q, int64_t pond_id, const std::string& from,
                            const std::string& to, size_t max_points) {
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(q).Find(pond_id));
  if (!pond) return Status::NotFound("塘口不存在");
  TM_ASSIGN_OR_RETURN(DoRule rule, ReadDoRule(q));
  // The bounds compare as text. The bare `from` date sorts before any time on that day, so
  // midnight is included, but the last day needs its final second spelled out.
  const std::string end = to + " 23:59:59";
  struct Row {
    std::string time;
    // The order must match the SELECT columns, kNames and kZeroUnmeasured, which share one index.
    double v[5];
  };
  TM_ASSIGN_OR_RETURN(std::vector<Row> rows,
                      db::QueryAll(q,
                                   "SELECT log_time, temp, ph, do, nh3, no2 FROM water_log WHERE "
                                   "pond_id = ? AND is_deleted = 0 AND log_time >= ? AND "
                                   "log_time <= ? ORDER BY log_time, id",
                                   {pond_id, from, end}, [](const db::Stmt& s) {
                                     // Not measured (NULL) is NaN, never a point.
                                     auto v = [&](int col) {
                                       return s.IsNull(col)
                                                  ? std::numeric_limits<double>::quiet_NaN()
                                                  : s.Float(col);
                                     };
                                     return Row{s.Text(0), {v(1), v(2), v(3), v(4), v(5)}};
                                   }));
  static const char* const kNames[5] = {"temp", "ph", "do", "nh3", "no2"};
  // A temperature or pH of 0 was not taken (the form sends 0 for an empty
  // field); oxygen not measured is NULL, and a measured 0 is a point.
  static const bool kZeroUnmeasured[5] = {true, true, false, false, false};
  db::Json series = db::Json::object();
  // With less than 2 there would be no slices, and a series too long to keep whole would come out
  // empty.
  max_points = std::max<size_t>(max_points, 2);
  for (int k = 0; k < 5; ++k) {
    std::vector<size_t> idx;
    for (size_t i = 0; i < rows.size(); ++i)
      if (!std::isnan(rows[i].v[k]) && !(kZeroUnmeasured[k] && rows[i].v[k] == 0)) idx.push_back(i);
    std::vector<size_t> keep;
    if (idx.size() <= max_points) {
      keep = idx;
    } else {
      const size_t slices = max_points / 2;
      for (size_t b = 0; b < slices; ++b) {
        // Slices are equal in number of readings, not in time. 6000 readings with max_points 2000
        // give 1000 slices of 6, each keeping one point if flat and otherwise two, so 1000 to 2000
        // points remain.
        const size_t lo = idx.size() * b / slices, hi = idx.size() * (b + 1) / slices;
        if (lo >= hi) continue;
        size_t mn = lo, mx = lo;
        for (size_t i = lo; i < hi; ++i) {
          if (rows[idx[i]].v[k] < rows[idx[mn]].v[k]) mn = i;
          if (rows[idx[i]].v[k] > rows[idx[mx]].v[k]) mx = i;
        }
        // The earlier of the two goes first, whichever is the lowest, to keep the series in time
        // order.
        keep.push_back(idx[std::min(mn, mx)]);
        if (mn != mx) keep.push_back(idx[std::max(mn, mx)]);
      }
    }
    db::Json points = db::Json::array();
    for (size_t i : keep) points.push_back(db::Json::array({rows[i].time, rows[i].v[k]}));
    series[kNames[k]] = std::move(points);
  }

  // Windows closing in range need the readings of the day before it.
  const auto from_at = DateTimeSeconds(from + " 00:00:00");
  // Two days, because a window closing at the start of `from` begins a day earlier and the reading
  // that covers its start may be older still.
  const std::string before = from_at ? SecondsDateTime(*from_at - 2 * kDay) : from;
  TM_ASSIGN_OR_RETURN(std::vector<DoReading> oxygen, OxygenReadings(q, pond_id, before, end));
  db::Json breaches = db::Json::array();
  // Windows that break the rule one after another are one span on the chart,
  // from the start of the first to the end of the last, with its fewest hours.
  std::optional<long long> span_from, span_to;
  double span_hours = 0;
  // Does nothing without an open span, so it can be called freely. `below_floor` stays false in
  // `b`, which makes DoBreachText choose the hours wording.
  auto flush = [&] {
    if (!span_from) return;
    DoBreach b;
    b.good_hours = span_hours;
    breaches.push_back({{"from", SecondsDateTime(*span_from)},
                        {"to", SecondsDateTime(*span_to)},
                        {"text", DoBreachText(b, rule)},
                        {"below_floor", false}});
    span_from.reset();
  };
  for (const DoBreach& b : JudgeDissolvedOxygen(oxygen, rule, from + " 00:00:00")) {
    // Low readings are written at once and leave the open span alone, so a low reading can precede
    // in the array a span that began before it.
    if (b.below_floor) {
      breaches.push_back({{"from", b.time},
                          {"to", b.time},
                          {"text", DoBreachText(b, rule)},
                          {"below_floor", true}});
      continue;
    }
    const long long at = DateTimeSeconds(b.time).value_or(0);
    // Joins windows that overlap or touch, even if a passing window closed between them. Those
    // closing on the 2nd at 00:00 and 04:00 join, as the second starts on the 1st at 04:00; the
    // span runs from the 1st 00:00 to the 2nd 04:00.
    if (span_from && at - kDay <= *span_to) {
      span_to = at;
      span_hours = std::min(span_hours, b.good_hours);
      continue;
    }
    flush();
    span_from = at - kDay;
    span_to = at;
    span_hours = b.good_hours;
  }
  // The last span is still open when the loop ends and would be lost without this call.
  flush();

  // `readings` counts the rows before thinning and before unmeasured values are dropped, so it can
  // exceed the length of any series.
  return db::Json{
      {"pond_id", pond->id},
      {"pond_name", pond->name},
      {"limits",
       {{"ph_min", pond->ph_min},
        {"ph_max", pond->ph_max},
        {"do_min", pond->do_min},
        {"nh3_max", pond->nh3_max},
        {"no2_max", kNitriteLimit}}},
      {"rule",
       {{"good_level", rule.good_level}, {"good_hours", rule.good_hours}, {"floor", rule.floor}}},
      {"readings", rows.size()},
      {"series", std::move(series)},
      {"breaches", std::move(breaches)},
  };
}

}  // namespace tidemarsh::domain
