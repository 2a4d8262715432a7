/*
 * Works out what each batch cost, produced and earned, from stored records at the time of the
 * call. ComputeBatchCosts picks the batches, then gathers standing weights, month summaries,
 * ledger rows and labour into tables keyed by batch id, and finally joins them row by row. Labour
 * takes its own path: LoadSpans gives the batches' stays, LaborYuan reads the attendance, and
 * AllocateLabor splits it in whole fen before it becomes yuan. BatchEndDate supplies the end of a
 * stay for both labour and utilities, so the two stop on the same day.
 */
#include "internal/domain/costing.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"
#include "internal/domain/count_ledger.h"

namespace tidemarsh::domain {

namespace {

using db::Json;

// Applied to the newest ids: with batches 1 to 305, the list runs from 305 down to 6.
constexpr int kMaxBatches = 300;
constexpr const char* kClosed = "已出完";

// A stored figure: a number as stored, a text only when the whole of it
// reads as a decimal number, anything else 0.
double Num(const db::Stmt& s, int col) {
  // The type is asked before the value is read, because SQLite leaves it undefined after a
  // conversion. Reading text directly as a number would also accept a prefix, turning "12abc" into
  // 12.
  switch (sqlite3_column_type(s.get(), col)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return s.Float(col);
    case SQLITE_TEXT: {
      auto d = ParseDouble(Trim(s.Text(col)));
      return d ? *d : 0;
    }
    default:
      return 0;
  }
}

// A costed batch as the batch query reads it.
struct CostedBatch {
  BatchCost cost;
  double area = 0;
};

// The columns of a CostedBatch, in the order ReadCostedBatch takes them.
constexpr const char* kBatchColumns =
    "b.id, b.batch_no, p.name, p.area, b.species, b.status, b.stock_date, b.est_weight, "
    "b.seed_cost";

// The weight read here is provisional: ComputeBatchCosts replaces it when the count ledger has a
// standing for the batch.
CostedBatch ReadCostedBatch(const db::Stmt& s) {
  CostedBatch b;
  b.cost.batch_id = s.Int(0);
  b.cost.batch_no = s.Text(1);
  b.cost.pond_name = s.Text(2);
  b.area = Num(s, 3);
  b.cost.species = s.Text(4);
  b.cost.status = s.Text(5);
  b.cost.stock_date = s.Text(6);
  b.cost.est_weight = Num(s, 7);
  b.cost.seed_cost = Num(s, 8);
  return b;
}

// Multiplying by 100 can land just beside a whole number, so llround is needed rather than a cast,
// which could lose a fen. 20 days at 100.01 give 2000.20 yuan, so 200020 fen.
int64_t ToFen(double yuan) { return std::llround(Round2(yuan) * 100); }

// A pond list as stored ("[1,2]"); empty when it is not an array of integers.
std::vector<int64_t> DecodePonds(const std::string& text) {
  // With exceptions off, broken text such as "1,2" yields a discarded value that fails is_array,
  // so the list is empty.
  Json j = Json::parse(text, nullptr, false);
  std::vector<int64_t> out;
  if (!j.is_array()) return out;
  for (const Json& e : j) {
    // One bad element voids the whole list; keeping the rest would give the remaining ponds larger
    // shares.
    if (!e.is_number_integer()) return {};
    out.push_back(e.get<int64_t>());
  }
  return out;
}

// sum per batch id of a grouped query "SELECT batch_id, SUM(...) ...".
std::unordered_map<int64_t, double> SumsByBatch(db::Querier& q, const std::string& sql,
                                                const db::Params& params) {
  std::unordered_map<int64_t, double> out;
  auto st = q.Each(sql, params, [&](const db::Stmt& s) {
    out[s.Int(0)] = s.IsNull(1) ? 0 : s.Float(1);
    return true;
  });
  (void)st;  // a failing sum leaves its figures at 0
  return out;
}

// A batch without records has no group in the sums and so no entry; it counts as 0.
double Lookup(const std::unordered_map<int64_t, double>& m, int64_t id) {
  auto it = m.find(id);
  return it == m.end() ? 0 : it->second;
}

// Every non-deleted batch with the dates it accrues cost over.
std::vector<BatchSpan> LoadSpans(db::Querier& q, const std::string& today) {
  std::vector<BatchSpan> spans;
  auto st = q.Each(
      "SELECT b.id, b.pond_id, b.stock_date, b.status, (SELECT MAX(harvest_date) FROM harvest h "
      "WHERE h.batch_id = b.id AND h.is_deleted = 0), b.updated_at FROM batch b "
      "WHERE b.is_deleted = 0 ORDER BY b.id",
      {}, [&](const db::Stmt& s) {
        spans.push_back(BatchSpan{s.Int(0), s.Int(1), s.Text(2),
                                  BatchEndDate(s.Text(3), s.Text(4), s.Text(5), today)});
        return true;
      });
  // Drops the spans read before a failure: labour split over part of the batches would overcharge
  // them.
  if (!st.ok()) spans.clear();
  return spans;
}

std::map<int64_t, double> LaborYuan(db::Querier& q, const std::vector<BatchSpan>& spans) {
  std::vector<LaborMonth> work;
  // A staff member's pond list comes with each of their months: decoded once.
  std::unordered_map<std::string, std::vector<int64_t>> decoded;
  auto st = q.Each(
      "SELECT a.month, a.days, s.daily_wage, s.pond_ids FROM attendance a "
      "JOIN staff s ON s.id = a.staff_id WHERE s.is_deleted = 0 ORDER BY a.staff_id, a.month",
      {}, [&](const db::Stmt& s) {
        std::string text = s.Text(3);
        auto it = decoded.find(text);
        if (it == decoded.end()) it = decoded.emplace(text, DecodePonds(text)).first;
        work.push_back(LaborMonth{s.Text(0), s.Float(1), s.Float(2), it->second});
        return true;
      });
  std::map<int64_t, double> out;
  // Months read before a failure are not allocated, so the result is empty rather than partly
  // filled.
  if (!st.ok()) return out;
  // Fen become yuan only after all splitting is done, which keeps the shares exact.
  for (const auto& [id, fen] : AllocateLabor(work, spans)) out[id] = static_cast<double>(fen) / 100;
  return out;
}

}  // namespace

double ConfigFloat(db::Querier& q, std::string_view key, double dflt) {
  auto v = q.QueryText("SELECT value FROM sys_config WHERE key = ?", {std::string(key)});
  if (!v.ok()) return dflt;
  auto d = ParseDouble(Trim(*v));
  // NaN compares false with 0 and would pass the last test, so isfinite has to catch it.
  if (!d || !std::isfinite(*d) || *d <= 0) return dflt;
  return *d;
}

int MonthsBetween(std::string_view from, std::string_view to) {
  auto a = ParseDate(from), b = ParseDate(to);
  if (!a || !b) return 1;
  // From 2025-11 to 2026-02 this is 12 + (2 - 11) + 1 = 4.
  long long n = (static_cast<long long>(b->year) - a->year) * 12 + (b->month - a->month) + 1;
  return n < 1 ? 1 : static_cast<int>(n);
}

std::vector<int64_t> SplitFen(int64_t fen, size_t parts) {
  std::vector<int64_t> out(parts, 0);
  if (parts == 0) return out;
  const int64_t k = static_cast<int64_t>(parts);
  // 100 fen over 3 parts give base 33 and rest 1, so 34, 33, 33. AllocateLabor passes amounts of 0
  // or more, for which the shares add up to `fen` again.
  int64_t base = fen / k, rest = fen % k;
  for (size_t i = 0; i < parts; ++i) out[i] = base + (static_cast<int64_t>(i) < rest ? 1 : 0);
  return out;
}

std::map<int64_t, int64_t> AllocateLabor(const std::vector<LaborMonth>& work,
                                         const std::vector<BatchSpan>& batches) {
  std::unordered_map<int64_t, std::vector<const BatchSpan*>> by_pond;
  std::vector<BatchSpan> sorted = batches;
  std::sort(sorted.begin(), sorted.end(),
            [](const BatchSpan& a, const BatchSpan& b) { return a.id < b.id; });
  // by_pond holds pointers into `sorted`, which must not grow or be reordered from here on. The
  // order by id decides which batches get the odd fen.
  for (const BatchSpan& b : sorted) by_pond[b.pond_id].push_back(&b);

  std::map<int64_t, int64_t> out;
  for (const LaborMonth& m : work) {
    // The month check also protects the substr and stoi calls below, which rely on the "YYYY-MM"
    // layout.
    if (!IsMonth(m.month) || m.ponds.empty()) continue;
    const int64_t fen = ToFen(m.days * m.daily_wage);
    if (fen <= 0) continue;
    // Dates are compared as text, which follows the calendar because they are zero-padded with the
    // year first. For 2026-02 the bounds are 2026-02-01 and 2026-02-28.
    const std::string first = m.month + "-01";
    const std::string last =
        m.month + Format("-%02d", DaysInMonth(std::stoi(m.month.substr(0, 4)),
                                              std::stoi(m.month.substr(5, 2))));
    std::vector<int64_t> pond_shares = SplitFen(fen, m.ponds.size());
    // Walks list entries, not distinct ponds: with [1,1,2], pond 1 receives two of the three
    // shares.
    for (size_t i = 0; i < m.ponds.size(); ++i) {
      auto it = by_pond.find(m.ponds[i]);
      // The share of a pond without batches is dropped, not spread over the others, so the
      // allocated total can be below the wages.
      if (it == by_pond.end()) continue;
      std::vector<int64_t> present;
      // Two ranges overlap when each starts before the other ends: a stay from 2026-01-01 to
      // 2026-02-15 takes part in February but not in March.
      for (const BatchSpan* b : it->second)
        if (b->from <= last && b->to >= first) present.push_back(b->id);
      if (present.empty()) continue;
      std::vector<int64_t> shares = SplitFen(pond_shares[i], present.size());
      for (size_t j = 0; j < present.size(); ++j) out[present[j]] += shares[j];
    }
  }
  return out;
}

std::string BatchEndDate(std::string_view status, std::string_view last_harvest,
                         std::string_view updated_at, std::string_view today) {
  if (status != kClosed) return std::string(today);
  if (IsDate(last_harvest)) return std::string(last_harvest);
  // A timestamp such as "2026-01-09 10:00:00" carries its date in the first ten characters; the
  // size check comes first so that shorter text falls through to today.
  if (updated_at.size() >= 10 && IsDate(updated_at.substr(0, 10)))
    return std::string(updated_at.substr(0, 10));
  return std::string(today);
}

double BatchCost::CostPerJin() const {
  // Two jin make a kilogram: 7195.6 yuan over 600 kg is 7195.6 / 1200 = 5.996…, so 6.
  return HasUnitCost() ? Round2(total_cost / (produced_weight * 2)) : 0;
}

Json BatchCost::ToJson() const {
  Json j = Json::object();
  j["batch_id"] = batch_id;
  j["batch_no"] = batch_no;
  j["pond_name"] = pond_name;
  j["species"] = species;
  j["status"] = status;
  j["stock_date"] = stock_date;
  j["est_weight"] = est_weight;
  j["produced_weight"] = produced_weight;
  j["seed_cost"] = seed_cost;
  j["feed_cost"] = feed_cost;
  j["drug_cost"] = drug_cost;
  j["labor_cost"] = labor_cost;
  j["utility_cost"] = utility_cost;
  j["other_cost"] = other_cost;
  j["total_cost"] = total_cost;
  j["unit_cost"] = HasUnitCost() ? Json(unit_cost) : Json(nullptr);
  j["revenue"] = revenue;
  j["profit"] = profit;
  return j;
}

std::map<int64_t, double> LaborByBatch(db::Querier& q, const std::string& today) {
  return LaborYuan(q, LoadSpans(q, today));
}

Result<std::vector<BatchCost>> ComputeBatchCosts(db::Querier& q, const BatchCostFilter& filter,
                                                 const std::string& today) {
  // The chosen batches, as a subquery the grouped sums below reuse.
  db::ListQuery chosen("is_deleted = 0");
  if (filter.batch_id > 0) chosen.Equal("id", filter.batch_id);
  if (filter.pond_id > 0) chosen.Equal("pond_id", filter.pond_id);
  // The limit sits inside the subquery, so the grouped sums cover the same newest batches as the
  // list. Each statement embedding it has no other placeholders and can therefore bind the same
  // `params`.
  const std::string chosen_ids = "SELECT id FROM batch" + chosen.where() +
                                 " ORDER BY id DESC LIMIT " + std::to_string(kMaxBatches);
  const db::Params& params = chosen.params();

  TM_ASSIGN_OR_RETURN(std::vector<CostedBatch> batches,
                      db::QueryAll(q,
                                   std::string("SELECT ") + kBatchColumns +
                                       " FROM batch b LEFT JOIN pond p ON p.id = b.pond_id "
                                       "WHERE b.id IN (" +
                                       chosen_ids + ") ORDER BY b.id DESC",
                                   params, ReadCostedBatch));
  std::vector<BatchCost> out;
  if (batches.empty()) return out;

  // The standing weight is the count ledger's on `today`, and the weight
  // sold is the net of the orders it counts: the weight produced.
  std::vector<int64_t> ids;
  ids.reserve(batches.size());
  for (const CostedBatch& b : batches) ids.push_back(b.cost.batch_id);
  // A failure here ends the whole computation, whereas a failing sum below merely counts as 0.
  TM_ASSIGN_OR_RETURN(auto standing, StandingOf(q, ids, today));

  const double rate = ConfigFloat(q, "utility_per_mu_month", 120);
  // Spans cover all non-deleted batches, not just the chosen ones: a pond's labour is shared with
  // neighbours that a filter hides, and a batch's share must not depend on the filter.
  const std::vector<BatchSpan> spans = LoadSpans(q, today);
  const std::map<int64_t, double> labor = LaborYuan(q, spans);
  std::unordered_map<int64_t, std::string> ends;
  for (const BatchSpan& s : spans) ends[s.id] = s.to;

  const auto feed =
      SumsByBatch(q,
                  "SELECT batch_id, SUM(feed_amount) FROM month_summary WHERE batch_id IN (" +
                      chosen_ids + ") GROUP BY batch_id",
                  params);
  const auto drug = SumsByBatch(q,
                                "SELECT batch_id, SUM(med_amount) FROM month_summary WHERE "
                                "batch_id IN (" +
                                    chosen_ids + ") GROUP BY batch_id",
                                params);
  // Seed, feed, drugs, labour and utilities have figures of their own, so their ledger rows are
  // left out to avoid counting them twice. A hand-entered labour row of 999 therefore adds
  // nothing.
  const auto other = SumsByBatch(q,
                                 "SELECT batch_id, SUM(amount) FROM cost_alloc WHERE item NOT IN "
                                 "('苗种', '饲料', '渔药', '人工', '水电') AND batch_id IN (" +
                                     chosen_ids + ") GROUP BY batch_id",
                                 params);
  const auto revenue =
      SumsByBatch(q,
                  "SELECT batch_id, SUM(harvest_amount) FROM month_summary WHERE batch_id IN (" +
                      chosen_ids + ") GROUP BY batch_id",
                  params);
  out.reserve(batches.size());
  for (CostedBatch& b : batches) {
    // Moves only the cost part out; b.area is still read below.
    BatchCost c = std::move(b.cost);
    c.feed_cost = Round2(Lookup(feed, c.batch_id));
    c.drug_cost = Round2(Lookup(drug, c.batch_id));
    c.other_cost = Round2(Lookup(other, c.batch_id));
    auto lab = labor.find(c.batch_id);
    c.labor_cost = lab == labor.end() ? 0 : lab->second;
    auto end = ends.find(c.batch_id);
    const std::string to = end == ends.end() ? today : end->second;
    // Two months on 10 units of area at a rate of 120 give 2400. MonthsBetween returns at least 1,
    // so even a batch stocked after its end date bears one month.
    c.utility_cost = Round2(MonthsBetween(c.stock_date, to) * b.area * rate);
    // Adds the rounded parts, so the total agrees with the columns shown; the outer rounding
    // removes binary residue.
    c.total_cost = Round2(c.seed_cost + c.feed_cost + c.drug_cost + c.labor_cost + c.utility_cost +
                          c.other_cost);
    double sold = 0;
    // Without a standing, the stored estimate stays and nothing counts as sold.
    if (auto it = standing.find(c.batch_id); it != standing.end()) {
      c.est_weight = it->second.biomass;
      sold = it->second.harvested_kg;
    }
    // A negative standing weight must not eat into what was sold, so it counts as 0 here. 333 kg
    // standing and 10 kg sold make 343.
    c.produced_weight = Round2(std::max(0.0, c.est_weight) + sold);
    // HasUnitCost reads produced_weight, so that has to be set first; it also guards the division.
    c.unit_cost = c.HasUnitCost() ? Round2(c.total_cost / c.produced_weight) : 0;
    c.revenue = Round2(Lookup(revenue, c.batch_id));
    c.profit = Round2(c.revenue - c.total_cost);
    out.push_back(std::move(c));
  }
  return out;
}

Json CostListJson(const std::vector<BatchCost>& rows) {
  Json list = Json::array();
  double total = 0, revenue = 0;
  for (const BatchCost& c : rows) {
    total += c.total_cost;
    revenue += c.revenue;
    list.push_back(c.ToJson());
  }
  Json data = Json::object();
  data["list"] = std::move(list);
  // The sums are rounded at the end, and profit comes from the unrounded ones: 11250.5 - 15097.87
  // gives -3847.37.
  data["total"] = Round2(total);
  data["revenue"] = Round2(revenue);
  data["profit"] = Round2(revenue - total);
  return data;
}

}  // namespace tidemarsh::domain
