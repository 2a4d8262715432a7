/*
 * Decides from which day the fish of a treated pond may be sold, and words the refusal until then.
 * A sale check asks PondWithdrawals for what still holds on the sale date. That function reads the
 * medication rows, takes the stored end for those measured in days alone, and sends those with a
 * degree-day figure through EvaluateWithdrawal, which feeds the pond's daily mean temperatures to
 * a DegreeDayCounter. The latest end per pond survives. Dates travel as text and are compared as
 * text, and an empty end means the count is still open, so each comparison of ends has to treat
 * empty as a case of its own.
 */
#include "internal/domain/withdrawal.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"
#include "internal/domain/disease_repository.h"

namespace tidemarsh::domain {

namespace {
// Days after a date; a text that is not a date passes through unchanged.
std::string ShiftDate(std::string_view date, long long n) {
  return AddDays(date, n).value_or(std::string(date));
}
}  // namespace

int64_t NormalTreatmentDays(int64_t days) { return days < 1 ? 1 : days; }
int64_t NormalWithdrawDays(int64_t withdraw_days) { return withdraw_days < 0 ? 0 : withdraw_days; }

std::string WithdrawUntil(std::string_view start_date, int64_t days, int64_t withdraw_days) {
  // The start day is itself a treatment day, hence the minus one: start 2026-03-01 with 5 days
  // ends treatment on 03-05, and 7 withdrawal days then give 03-12.
  const std::string last = ShiftDate(start_date, NormalTreatmentDays(days) - 1);
  return ShiftDate(last, NormalWithdrawDays(withdraw_days));
}

long long WithdrawRemaining(std::string_view until, std::string_view today) {
  // The argument order makes a future end positive. A past end and a failed parse both fall to 0.
  const auto n = DaysBetween(today, until);
  return n && *n > 0 ? *n : 0;
}

Result<std::string> LatestWithdrawUntil(db::Querier& q, int64_t pond_id, int64_t batch_id) {
  return MedicationRepository(q).LatestWithdrawUntil(pond_id, batch_id);
}

std::string WithdrawMessage(const std::string& until, const std::string& today) {
  const long long left = WithdrawRemaining(until, today);
  // With nothing left to count, the text drops the remaining-days part instead of showing 0.
  if (left == 0) return Format("该塘口处于休药期，%s 起方可出鱼销售", until.c_str());
  return Format("该塘口处于休药期，%s 起方可出鱼销售（剩余 %lld 天）", until.c_str(), left);
}

namespace {

// A sum this close to the figure has reached it: the means are averages of
// two-decimal readings, and binary sums of them drift in the last places.
constexpr double kDegreeDayEpsilon = 1e-9;
constexpr size_t kEstimateDays = 7;

// Reading days of the pond: the mean temperature of each day with a reading
// whose temperature was taken (not 0).
constexpr const char* kTakenTemp = "pond_id = ? AND is_deleted = 0 AND temp <> 0";

// Rounds down so that an unfinished count never reads as complete: 99.6 of 100 shows 99, while the
// epsilon lets a sum that drifted just under 100 show 100.
std::string Whole(double v) { return Format("%.0f", std::floor(v + kDegreeDayEpsilon)); }

std::string DegreeDayNote(const DegreeDays& dd) {
  if (dd.no_readings) return "该塘口无水温记录，无法按度日计算休药期，请先录入水温";
  // The day that reaches the figure usually overshoots it, so the counted part is capped: 125 of
  // 100 shows as 100/100.
  const std::string counted =
      Format("按水温累计 %s/%s 度日", Whole(std::min(dd.counted, dd.required)).c_str(),
             Whole(dd.required).c_str());
  if (!dd.reached_on.empty()) return counted + "，" + dd.reached_on + " 期满";
  if (!dd.estimate.empty()) return counted + "，预计 " + dd.estimate;
  return counted + "，暂无法预计期满日";
}

// The medication terms of a row: start_date, days, withdraw_days,
// withdraw_degree_days from column `first` on.
WithdrawalTerms ReadTerms(const db::Stmt& s, int64_t pond_id, int first) {
  // The four columns must be selected in exactly this order, since they are read by position.
  WithdrawalTerms t;
  t.pond_id = pond_id;
  t.start_date = s.Text(first);
  t.days = s.Int(first + 1);
  t.withdraw_days = s.Int(first + 2);
  t.withdraw_degree_days = s.Float(first + 3);
  return t;
}

}  // namespace

// The parameter is moved into last_day_, so counted_to_ copies the member, not the emptied
// parameter. This relies on last_day_ being declared before counted_to_.
DegreeDayCounter::DegreeDayCounter(std::string last_treatment_day, double required,
                                   std::optional<DayTemp> before)
    : last_day_(std::move(last_treatment_day)),
      required_(required),
      before_(std::move(before)),
      counted_to_(last_day_) {}

bool DegreeDayCounter::Add(const DayTemp& day) {
  if (!reached_on_.empty()) return false;
  // A day already covered is skipped before any state changes, so it neither marks a reading nor
  // becomes the previous mean.
  if (day.day <= counted_to_) return true;
  any_reading_ = true;
  // Books one day, measured or filled, and returns true while more days are needed. Moving
  // counted_to_ here is also what advances the gap loop below.
  auto count = [&](const std::string& d, double v) {
    v = std::max(v, 0.0);
    counted_ += v;
    counted_to_ = d;
    recent_.push_back(v);
    if (recent_.size() > kEstimateDays) recent_.erase(recent_.begin());
    if (counted_ + kDegreeDayEpsilon >= required_) reached_on_ = d;
    return reached_on_.empty();
  };
  // The days without readings before this one take the lower of the two
  // reading days around them.
  const std::optional<double> prev =
      prev_mean_ ? prev_mean_ : (before_ ? std::optional<double>(before_->mean) : std::nullopt);
  // With 20 on the 2nd and 10 on the 5th, the 3rd and 4th count 10 each: the sum goes 20, 30, 40,
  // then 50 on the 5th, so a figure of 45 is reached on the 5th.
  const double fill = prev ? std::min(*prev, day.mean) : day.mean;
  for (;;) {
    auto next = AddDays(counted_to_, 1);
    // Stops short of the reading day itself, which is counted last with its own mean.
    if (!next || *next >= day.day) break;
    if (!count(*next, fill)) return false;
  }
  prev_mean_ = day.mean;
  return count(day.day, day.mean);
}

DegreeDays DegreeDayCounter::Finish() const {
  DegreeDays dd;
  dd.required = required_;
  dd.counted = counted_;
  dd.reached_on = reached_on_;
  dd.no_readings = !before_ && !any_reading_;
  if (!dd.reached_on.empty() || dd.no_readings) return dd;
  double rate = 0;
  // Filled days are in this average too. Before any day is counted, the last mean from the
  // treatment period or earlier stands in.
  if (!recent_.empty()) {
    for (double v : recent_) rate += v;
    rate /= static_cast<double>(recent_.size());
  } else if (before_) {
    rate = std::max(before_->mean, 0.0);
  }
  // A zero rate would divide by zero and has no projected day, so the estimate stays empty.
  if (rate > 0) {
    const double left = std::max(required_ - counted_, 0.0);
    // Part days round up: 80 left at 20 a day is 4 days, so a count standing at 01-02 projects
    // 01-06. The epsilon keeps drift from adding a fifth day, and the minimum of 1 keeps the
    // estimate after the last counted day.
    const auto n = static_cast<long long>(std::ceil(left / rate - kDegreeDayEpsilon));
    dd.estimate = AddDays(counted_to_, std::max(n, 1LL)).value_or("");
  }
  return dd;
}

Result<WithdrawalEnd> EvaluateWithdrawal(db::Querier& q, const WithdrawalTerms& t) {
  WithdrawalEnd end;
  end.days_until = WithdrawUntil(t.start_date, t.days, t.withdraw_days);
  end.until = end.days_until;
  if (!(t.withdraw_degree_days > 0)) return end;
  // From here an empty end means not reached, and it stays so on each path that does not find the
  // day.
  end.until.clear();
  const std::string last = ShiftDate(t.start_date, NormalTreatmentDays(t.days) - 1);
  const auto first = AddDays(last, 1);
  if (!first) {
    // A start that is not a date cannot be counted from: no end.
    DegreeDays dd;
    dd.required = t.withdraw_degree_days;
    end.degree_days = dd;
    end.note = "用药日期无法识别，无法按度日计算休药期";
    return end;
  }
  std::optional<DayTemp> before;
  // A bare date sorts before any timestamp of that day, so the bound takes in readings up to the
  // end of the last treatment day.
  TM_ASSIGN_OR_RETURN(
      std::optional<std::string> before_day,
      db::QueryFirst(q,
                     std::string("SELECT substr(log_time, 1, 10) FROM water_log WHERE ") +
                         kTakenTemp + " AND log_time < ? ORDER BY log_time DESC LIMIT 1",
                     {t.pond_id, *first}, [](const db::Stmt& s) { return s.Text(0); }));
  if (before_day) {
    TM_ASSIGN_OR_RETURN(double mean,
                        q.QueryFloat(std::string("SELECT AVG(temp) FROM water_log WHERE ") +
                                         kTakenTemp + " AND log_time >= ? AND log_time < ?",
                                     {t.pond_id, *before_day, ShiftDate(*before_day, 1)}));
    before = DayTemp{*before_day, mean};
  }
  DegreeDayCounter counter(last, t.withdraw_degree_days, before);
  // Grouping gives one row per date and the ordering makes them increase, as the counter requires.
  TM_RETURN_IF_ERROR(q.Each(std::string("SELECT substr(log_time, 1, 10) AS d, AVG(temp) FROM "
                                        "water_log WHERE ") +
                                kTakenTemp + " AND log_time >= ? GROUP BY d ORDER BY d",
                            {t.pond_id, *first}, [&](const db::Stmt& s) {
                              return counter.Add(DayTemp{s.Text(0), s.Float(1)});
                            }));
  DegreeDays dd = counter.Finish();
  // The end by days can only delay the result: 01-08 by days and 01-05 by degree-days give 01-08.
  if (!dd.reached_on.empty()) end.until = std::max(end.days_until, dd.reached_on);
  end.note = DegreeDayNote(dd);
  end.degree_days = std::move(dd);
  return end;
}

Result<std::vector<ActiveWithdrawal>> PondWithdrawals(db::Querier& q, const std::string& since,
                                                      int64_t pond_id, int64_t batch_id) {
  struct Row {
    ActiveWithdrawal a;
    WithdrawalTerms terms;
    std::string stored_until;
  };
  // An end by days before `since` cannot be the latest one that holds; a
  // degree-day end is known only once counted.
  db::ListQuery list("m.voided_at = ''");
  list.Where("m.withdraw_until >= ? OR m.withdraw_degree_days > 0", {since});
  if (pond_id > 0) {
    list.Equal("m.pond_id", pond_id);
    if (batch_id > 0) list.Where("m.batch_id = ? OR m.batch_id IS NULL", {batch_id});
  }
  TM_ASSIGN_OR_RETURN(
      std::vector<Row> rows,
      db::QueryAll(q,
                   "SELECT m.id, m.pond_id, COALESCE(p.name, ''), m.drug_name, m.withdraw_until, "
                   "m.start_date, m.days, m.withdraw_days, m.withdraw_degree_days FROM "
                   "medication m LEFT JOIN pond p ON p.id = m.pond_id" +
                       list.where() + " ORDER BY m.id",
                   list.params(), [](const db::Stmt& s) {
                     Row r;
                     r.a.medication_id = s.Int(0);
                     r.a.pond_id = s.Int(1);
                     r.a.pond_name = s.Text(2);
                     r.a.drug_name = s.Text(3);
                     r.stored_until = s.Text(4);
                     r.terms = ReadTerms(s, r.a.pond_id, 5);
                     return r;
                   }));
  // Whether end `x` is later than `y`; a count not reached is later than any.
  auto later = [](const WithdrawalEnd& x, const WithdrawalEnd& y) {
    // Strict on ties: of two equal or two open ends, the medication with the lower id stays, as
    // rows arrive in id order.
    if (y.until.empty()) return false;
    return x.until.empty() || x.until > y.until;
  };
  std::map<int64_t, ActiveWithdrawal> by_pond;
  for (Row& r : rows) {
    if (r.terms.withdraw_degree_days > 0) {
      TM_ASSIGN_OR_RETURN(r.a.end, EvaluateWithdrawal(q, r.terms));
      // The query let this row through whatever its stored end, so a counted end already past is
      // dropped here. An open one is kept.
      if (!r.a.end.until.empty() && r.a.end.until < since) continue;
    } else {
      // The stored end is the one recorded with the medication.
      r.a.end.days_until = r.a.end.until = r.stored_until;
    }
    auto [it, fresh] = by_pond.try_emplace(r.a.pond_id, r.a);
    if (!fresh && later(r.a.end, it->second.end)) it->second = std::move(r.a);
  }
  std::vector<ActiveWithdrawal> out;
  out.reserve(by_pond.size());
  for (auto& [id, a] : by_pond) out.push_back(std::move(a));
  // Ponds come out of the map by id, and the stable sort keeps that order among equal ends.
  std::stable_sort(out.begin(), out.end(),
                   [](const ActiveWithdrawal& x, const ActiveWithdrawal& y) {
                     const bool xo = x.end.until.empty(), yo = y.end.until.empty();
                     if (xo != yo) return yo;
                     return x.end.until < y.end.until;
                   });
  return out;
}

Result<std::vector<ActiveWithdrawal>> ActiveWithdrawals(db::Querier& q, const std::string& today) {
  return PondWithdrawals(q, today);
}

Status CheckWithdrawal(db::Querier& q, int64_t pond_id, int64_t batch_id,
                       const std::string& harvest_date, const std::string& today) {
  TM_ASSIGN_OR_RETURN(std::vector<ActiveWithdrawal> held,
                      PondWithdrawals(q, harvest_date, pond_id, batch_id));
  if (held.empty()) return Status::OK();
  // For a single pond there is at most one entry, already its latest end.
  const WithdrawalEnd& end = held.front().end;
  if (end.until.empty())
    return Status::WithdrawalRefused("该塘口处于休药期，暂不可出鱼销售（" + end.note + "）");
  // PondWithdrawals also returns an end that falls on the sale date itself, and that day is
  // allowed.
  if (harvest_date >= end.until) return Status::OK();
  std::string msg = WithdrawMessage(end.until, today);
  if (!end.note.empty()) msg += "（" + end.note + "）";
  return Status::WithdrawalRefused(std::move(msg));
}

}  // namespace tidemarsh::domain
