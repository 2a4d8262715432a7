/*
 * Works out how many fish and how many kilograms a batch has on a given date by replaying its
 * records, and offers the result as a full ledger, a bulk summary or JSON. The readers load
 * records through the repository and pass them to ComputeLedger, which itself touches no database.
 * It builds a growth curve from the weighings, sorts the records into events, and walks day by day
 * with one running count that removals lower and resets overwrite. The write path recomputes the
 * ledger after a change, rejects a day that closes below zero, and only then stores the figures in
 * the batch row.
 */
#include "internal/domain/count_ledger.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "internal/base/decimal.h"
#include "internal/base/json_text.h"
#include "internal/base/text.h"
#include "internal/domain/count_ledger_repository.h"

namespace tidemarsh::domain {

namespace {

using db::Json;

// The order of a day's events.
enum Rank { kDeath = 1, kHarvest = 2, kSurvival = 3, kStocktake = 4 };

// Date, rank and id together fix the replay order, so the result does not depend on the order in
// which records were loaded. The event holds no quantities itself; `index` leads back to the full
// record in the vector that `rank` selects.
struct Event {
  std::string date;
  int rank = 0;
  int64_t id = 0;
  size_t index = 0;  // into the input's vector of that kind
};

// Grams per fish become kilograms at two decimals: 9250 fish at 400 g give 3700 kg. A negative
// count or a missing weight gives 0, which keeps weights from going negative even while the count
// does.
double Kg(int64_t fish, double grams) {
  return fish > 0 && grams > 0 ? Round2(static_cast<double>(fish) * grams / 1000) : 0;
}

// Sorts pointers instead of copying records. They point into `v`, so the result is valid only
// while that vector lives and is not resized.
template <typename T>
std::vector<const T*> ById(const std::vector<T>& v) {
  std::vector<const T*> out;
  for (const T& e : v) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->id < b->id; });
  return out;
}

// The weighings up to `as_of`, in the order the curve lets the later win on
// one date: the stocking size, then samples, then stocktakes, each by id.
// `skip_take` leaves one stocktake out (its book weight).
std::vector<WeightPoint> WeightPoints(const LedgerInput& in, std::string_view as_of,
                                      int64_t skip_take = 0) {
  std::vector<WeightPoint> pts;
  if (in.batch.grams > 0) pts.push_back({in.batch.stock_date, in.batch.grams});
  for (const LedgerSample* s : ById(in.samples))
    if (s->date <= as_of && s->avg_weight > 0) pts.push_back({s->date, s->avg_weight});
  for (const LedgerStocktake* t : ById(in.stocktakes))
    if (t->id != skip_take && t->date <= as_of && t->avg_weight > 0)
      pts.push_back({t->date, t->avg_weight});
  return pts;
}

}  // namespace

// With 3690 kg standing, 500 kg sold and 300 kg stocked the gain is 3890 kg. For a closed batch
// biomass is 0, so the gain is what was sold less what was stocked.
double CountLedger::Gain() const { return Round2(biomass + harvested_kg - stocked_kg); }
double BatchStanding::Gain() const { return Round2(biomass + harvested_kg - stocked_kg); }

CountLedger ComputeLedger(const LedgerInput& in, std::string_view as_of) {
  CountLedger l;
  l.as_of = std::string(as_of);
  l.stocked = in.batch.qty;
  l.stocked_kg = Kg(in.batch.qty, in.batch.grams);
  // Weighings after `as_of` are left out, so a later sample does not alter the weights shown for
  // an earlier date.
  const GrowthCurve curve(WeightPoints(in, as_of), in.daily_gain);

  std::vector<Event> events;
  std::set<std::string> days = {in.batch.stock_date};
  // Dates are compared as text, which is chronological only because they are all written
  // YYYY-MM-DD. Every event also registers its day; the walk below relies on that to reach each
  // event.
  auto add = [&](const std::string& date, int rank, int64_t id, size_t index) {
    if (date > as_of) return;
    events.push_back({date, rank, id, index});
    days.insert(date);
  };
  for (size_t i = 0; i < in.deaths.size(); ++i) add(in.deaths[i].date, kDeath, in.deaths[i].id, i);
  for (size_t i = 0; i < in.harvests.size(); ++i)
    add(in.harvests[i].date, kHarvest, in.harvests[i].id, i);
  for (size_t i = 0; i < in.samples.size(); ++i) {
    const LedgerSample& s = in.samples[i];
    if (s.date > as_of) continue;
    days.insert(s.date);  // a weighing bends the weight line: the chart needs the day
    if (s.survival_rate > 0) add(s.date, kSurvival, s.id, i);
  }
  for (size_t i = 0; i < in.stocktakes.size(); ++i)
    add(in.stocktakes[i].date, kStocktake, in.stocktakes[i].id, i);
  // Adds a closing point on `as_of` even when nothing was recorded that day, but not for a batch
  // stocked later than that.
  if (in.batch.stock_date <= as_of) days.insert(l.as_of);
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.date != b.date) return a.date < b.date;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.id < b.id;
  });

  std::map<std::string, int64_t> causes;
  std::map<std::string, int64_t> standing_on;  // for the samples' points
  // After every event this holds: standing = stocked − deaths − harvested + survival_adjusted +
  // stocktake_adjusted. With 10000 stocked, 600 deaths, a survival change of −150 and a stocktake
  // variance of −250, it is 9000. A new kind of event has to keep the sum intact.
  int64_t standing = in.batch.qty;
  size_t next = 0;
  for (const std::string& day : days) {
    // `next` is never reset, so days and events are merged in one pass and each event is applied
    // once.
    for (; next < events.size() && events[next].date <= day; ++next) {
      const Event& e = events[next];
      switch (e.rank) {
        case kDeath: {
          const LedgerDeath& d = in.deaths[e.index];
          standing -= d.qty;
          l.deaths += d.qty;
          // Trimming merges causes that differ only in surrounding blanks; a blank cause is
          // grouped under a fixed label, so the groups still add up to the total deaths.
          causes[Trim(d.cause).empty() ? "未注明" : Trim(d.cause)] += d.qty;
          break;
        }
        case kHarvest: {
          const LedgerHarvest& h = in.harvests[e.index];
          HarvestCount hc;
          hc.harvest = h;
          // The day's weight is recorded for counted orders too, although only the conversion
          // below uses it.
          hc.grams = curve.At(h.date).grams;
          if (h.fish_count > 0) {
            hc.fish = h.fish_count;
          } else {
            // A weight that converts to more fish than stand means the fish
            // were heavier than the curve says, not that fish came from
            // nowhere: the order takes out what stands.
            hc.estimated = true;
            // A net weight of 150 kg at 500 g converts to 300 fish; if only 280 stand, the next
            // line takes out 280. Without a known weight the order removes no fish, yet its
            // kilograms still count as harvested.
            hc.fish = hc.grams > 0 ? std::llround(h.net * 1000 / hc.grams) : 0;
            hc.fish = std::min(hc.fish, std::max<int64_t>(standing, 0));
            l.harvest_estimated = true;
          }
          standing -= hc.fish;
          l.harvested += hc.fish;
          l.harvested_kg += h.net;
          l.harvests.push_back(std::move(hc));
          break;
        }
        case kSurvival: {
          const LedgerSample& s = in.samples[e.index];
          // With 10000 stocked and 92.5 percent typed, the target is 9250. If 9400 stood before,
          // the adjustment is −150. The percentage applies to the stocked count, not to what stood
          // the day before.
          const int64_t target =
              std::llround(static_cast<double>(in.batch.qty) * s.survival_rate / 100);
          l.survival_adjusted += target - standing;
          standing = target;
          l.count_basis = CountBasis::kSurvival;
          l.count_date = s.date;
          l.survival_override = s.survival_rate;
          break;
        }
        case kStocktake: {
          const LedgerStocktake& t = in.stocktakes[e.index];
          StocktakeResult r;
          r.take = t;
          r.book_qty = standing;
          // A second curve without this stocktake's own weight gives the book weight; otherwise
          // the count would be compared partly with itself.
          r.book_grams = GrowthCurve(WeightPoints(in, as_of, t.id), in.daily_gain).At(t.date).grams;
          r.book_kg = Kg(standing, r.book_grams);
          // An unweighed stocktake borrows the book weight, so its kilogram variance comes from
          // the difference in count alone.
          r.counted_grams = t.avg_weight > 0 ? RoundDecimal(t.avg_weight, 2) : r.book_grams;
          r.counted_kg = Kg(t.qty, r.counted_grams);
          // A book of 9250 fish at 400 g is 3700 kg; 9000 counted at 410 g is 3690 kg. The
          // variances are −250 fish and −10 kg, worth −120 at a unit cost of 12. This must be
          // taken before `standing` is overwritten below.
          r.qty_variance = t.qty - standing;
          r.kg_variance = Round2(r.counted_kg - r.book_kg);
          r.value = Round2(r.kg_variance * t.unit_cost);
          l.stocktake_adjusted += r.qty_variance;
          standing = t.qty;
          l.count_basis = CountBasis::kStocktake;
          l.count_date = t.date;
          // The count no longer rests on a typed survival once fish have been counted, so an
          // earlier override is cleared.
          l.survival_override = 0;
          l.stocktakes.push_back(std::move(r));
          break;
        }
      }
    }
    // The stocking date is in `days` unconditionally, so it can lie after `as_of`; such a day gets
    // no point.
    if (day > as_of) continue;
    LedgerPoint p;
    p.date = day;
    p.standing = standing;
    p.weight = curve.At(day);
    p.biomass = Kg(standing, p.weight.grams);
    standing_on[day] = standing;
    l.series.push_back(std::move(p));
  }
  // Runs after the walk because a sample is paired with the closing count of its day, including
  // any stocktake. Its biomass uses the sample's own weight, not the curve's.
  for (const LedgerSample* smp : ById(in.samples)) {
    auto it = standing_on.find(smp->date);
    if (it == standing_on.end()) continue;  // after as_of
    SamplePoint sp;
    sp.sample = *smp;
    sp.standing = it->second;
    sp.biomass = Kg(it->second, RoundDecimal(smp->avg_weight, 2));
    l.samples.push_back(std::move(sp));
  }

  l.standing = standing;
  // Rounded once after the summing, so per-order rounding errors do not build up.
  l.harvested_kg = Round2(l.harvested_kg);
  for (const auto& [cause, qty] : causes) l.deaths_by_cause.push_back({cause, qty});
  // The map yields causes in key order and the stable sort keeps that order among equal counts, so
  // ties come out the same way every time.
  std::stable_sort(l.deaths_by_cause.begin(), l.deaths_by_cause.end(),
                   [](const CausedDeaths& a, const CausedDeaths& b) { return a.qty > b.qty; });
  // Survival stays 0 when nothing was stocked, which avoids a division by zero, and when the count
  // is zero or negative.
  if (l.stocked > 0 && standing > 0)
    l.survival = Round2(static_cast<double>(standing) * 100 / static_cast<double>(l.stocked));
  l.weight = curve.At(as_of);
  l.biomass = in.batch.farming ? Kg(standing, l.weight.grams) : 0;
  return l;
}

// Accepts a number or a string holding one, so 3.5 and "3.5" both give 3.5. Unparseable text,
// other JSON types, and values not above 0 or not below 1000 give 0, which means no growth is
// assumed after the last weighing.
double DailyGainOf(std::string_view table_text, std::string_view species) {
  if (table_text.empty()) return 0;
  const Json table = ParseJsonText(table_text);
  if (table.is_discarded() || !table.is_object()) return 0;
  auto it = table.find(std::string(species));
  if (it == table.end()) return 0;
  double v = 0;
  if (it->is_number()) {
    v = it->get<double>();
  } else if (it->is_string()) {
    auto d = ParseDouble(Trim(it->get<std::string>()));
    if (!d) return 0;
    v = *d;
  }
  return std::isfinite(v) && v > 0 && v < 1000 ? v : 0;
}

namespace {

// The inputs of the batches among `ids`, without their deaths (the single
// ledger reads them one by one, the bulk reads summed).
Result<std::vector<LedgerInput>> LoadInputs(db::Querier& q, const std::vector<int64_t>& ids) {
  CountLedgerRepository repo(q);
  TM_ASSIGN_OR_RETURN(std::vector<LedgerStocking> stockings, repo.Stockings(ids));
  // The record queries use only ids that returned a stocking row, so unknown ids drop out here and
  // no input is built for them.
  std::vector<int64_t> found;
  for (const LedgerStocking& b : stockings) found.push_back(b.batch_id);
  TM_ASSIGN_OR_RETURN(auto samples, repo.Samples(found));
  TM_ASSIGN_OR_RETURN(auto harvests, repo.Harvests(found));
  TM_ASSIGN_OR_RETURN(auto takes, repo.Stocktakes(found));
  TM_ASSIGN_OR_RETURN(std::string gains, repo.DailyGainTable());
  std::vector<LedgerInput> out;
  out.reserve(stockings.size());
  for (LedgerStocking& b : stockings) {
    LedgerInput in;
    // The species has to be read before `b` is moved into the input two lines below.
    in.daily_gain = DailyGainOf(gains, b.species);
    const int64_t id = b.batch_id;
    in.batch = std::move(b);
    if (auto it = samples.find(id); it != samples.end()) in.samples = std::move(it->second);
    if (auto it = harvests.find(id); it != harvests.end()) in.harvests = std::move(it->second);
    if (auto it = takes.find(id); it != takes.end()) in.stocktakes = std::move(it->second);
    out.push_back(std::move(in));
  }
  return out;
}

// The date from which deaths still change the count on `as_of`: the last
// stocktake or typed survival on or before it ("" when there is none).
std::string LastReset(const LedgerInput& in, std::string_view as_of) {
  // The empty string sorts before every date, so the first reset found always replaces it.
  std::string last;
  for (const LedgerStocktake& t : in.stocktakes)
    if (t.date <= as_of && t.date > last) last = t.date;
  for (const LedgerSample& s : in.samples)
    if (s.survival_rate > 0 && s.date <= as_of && s.date > last) last = s.date;
  return last;
}

Json WeightJson(const WeightAt& w) {
  Json j = Json::object();
  j["avg_weight"] = w.grams;
  j["weight_basis"] = WeightBasisText(w.basis);
  j["weight_measured"] = w.measured();
  return j;
}

const char* CountBasisText(CountBasis b) {
  switch (b) {
    case CountBasis::kSurvival:
      return "抽样成活率";
    case CountBasis::kStocktake:
      return "盘点";
    case CountBasis::kRecords:
      break;
  }
  return "账面";
}

}  // namespace

// LoadInputs leaves `deaths` empty; they have to be filled in before ComputeLedger runs, or the
// count would come out too high.
Result<CountLedger> BatchLedger(db::Querier& q, int64_t batch_id, std::string_view as_of) {
  TM_ASSIGN_OR_RETURN(std::vector<LedgerInput> inputs, LoadInputs(q, {batch_id}));
  if (inputs.empty()) return Status::NotFound("批次不存在");
  LedgerInput& in = inputs.front();
  TM_ASSIGN_OR_RETURN(in.deaths, CountLedgerRepository(q).Deaths(batch_id));
  return ComputeLedger(in, as_of);
}

// An id without a batch has no entry in the map, so callers must look ids up rather than expect a
// zero row. An empty id list returns before any query.
Result<std::map<int64_t, BatchStanding>> StandingOf(db::Querier& q,
                                                    const std::vector<int64_t>& batch_ids,
                                                    std::string_view as_of) {
  std::map<int64_t, BatchStanding> out;
  if (batch_ids.empty()) return out;
  TM_ASSIGN_OR_RETURN(std::vector<LedgerInput> inputs, LoadInputs(q, batch_ids));
  std::vector<std::pair<int64_t, std::string>> since;
  // Deaths on the reset day itself rank before the reset and are already contained in its count.
  for (const LedgerInput& in : inputs) since.emplace_back(in.batch.batch_id, LastReset(in, as_of));
  TM_ASSIGN_OR_RETURN(auto deaths, CountLedgerRepository(q).DeathsAfter(since, as_of));
  for (LedgerInput& in : inputs) {
    // Deaths before the last reset are absorbed by it, so their sum since
    // then, placed on as_of, leaves the same count as every single one.
    if (auto it = deaths.find(in.batch.batch_id); it != deaths.end() && it->second != 0)
      in.deaths.push_back({0, std::string(as_of), it->second, "", 0});
    CountLedger l = ComputeLedger(in, as_of);
    BatchStanding s;
    s.batch_id = in.batch.batch_id;
    s.stocked = l.stocked;
    s.standing = l.standing;
    s.survival = l.survival;
    s.weight = l.weight;
    s.biomass = l.biomass;
    s.stocked_kg = l.stocked_kg;
    s.harvested_kg = l.harvested_kg;
    out[s.batch_id] = s;
  }
  return out;
}

// The series is in date order, so the first match is the earliest day. It judges the count each
// day closes with, after all of that day's events.
std::optional<LedgerPoint> FirstNegative(const CountLedger& l) {
  for (const LedgerPoint& p : l.series)
    if (p.standing < 0) return p;
  return std::nullopt;
}

// Runs on the caller's transaction, so the ledger sees the change just written there. A batch that
// does not exist counts as success, since there is no row to update. The negative check comes
// before WriteFigures, so a refused change leaves the stored figures untouched.
Status RefreshBatchFigures(db::Store::Tx& tx, int64_t batch_id, const std::string& now) {
  const std::string today = now.substr(0, 10);
  auto ledger = BatchLedger(tx, batch_id, today);
  if (ledger.kind() == ErrorKind::kNotFound) return Status::OK();
  if (!ledger.ok()) return ledger.status();
  if (std::optional<LedgerPoint> p = FirstNegative(*ledger))
    return Status::Conflict(Format("出塘尾数超过存塘尾数：%s 存塘将为 %lld 尾，请核对尾数或先盘点",
                                   p->date.c_str(), static_cast<long long>(p->standing)));
  return CountLedgerRepository(tx).WriteFigures(batch_id, ledger->biomass, ledger->survival,
                                                ledger->weight.grams);
}

// If the savepoint cannot be opened, `open_` stays false and the destructor does nothing, since
// there would be no savepoint of its own to undo or release.
CountWriteScope::CountWriteScope(db::Querier& q) : q_(q) {
  open_ = q_.Exec("SAVEPOINT count_write").ok();
}

// In SQLite, ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE has to follow
// in both cases. After Keep() only the release runs, and the writes become part of the outer
// transaction.
CountWriteScope::~CountWriteScope() {
  if (!open_) return;
  // Failures here leave the outer transaction to its own commit or
  // rollback; there is nothing better to do with them in a destructor.
  if (!keep_) (void)q_.Exec("ROLLBACK TO count_write");
  (void)q_.Exec("RELEASE count_write");
}

Json LedgerJson(const CountLedger& l) {
  Json j = Json::object();
  j["as_of"] = l.as_of;
  j["stocked"] = l.stocked;
  j["deaths"] = l.deaths;
  j["harvested"] = l.harvested;
  j["stocktake_adjusted"] = l.stocktake_adjusted;
  j["survival_adjusted"] = l.survival_adjusted;
  j["standing"] = l.standing;
  Json causes = Json::array();
  for (const CausedDeaths& c : l.deaths_by_cause)
    causes.push_back({{"cause", c.cause}, {"qty", c.qty}});
  j["deaths_by_cause"] = std::move(causes);
  j["count_basis"] = CountBasisText(l.count_basis);
  j["count_date"] = l.count_date;
  j["survival"] = l.survival;
  j["survival_override"] = l.survival_override;
  // Merges the three weight keys into the top level instead of nesting them. A key of the same
  // name set earlier would be overwritten.
  j.update(WeightJson(l.weight));
  j["biomass"] = l.biomass;
  j["stocked_kg"] = l.stocked_kg;
  j["harvested_kg"] = l.harvested_kg;
  j["harvest_estimated"] = l.harvest_estimated;
  j["gain"] = l.Gain();

  Json harvests = Json::array();
  for (const HarvestCount& h : l.harvests) {
    Json e = Json::object();
    e["id"] = h.harvest.id;
    e["order_no"] = h.harvest.order_no;
    e["harvest_date"] = h.harvest.date;
    e["net"] = h.harvest.net;
    e["fish"] = h.fish;
    e["estimated"] = h.estimated;
    e["avg_weight"] = h.grams;
    harvests.push_back(std::move(e));
  }
  j["harvests"] = std::move(harvests);

  Json takes = Json::array();
  for (const StocktakeResult& r : l.stocktakes) {
    Json e = Json::object();
    e["id"] = r.take.id;
    e["take_date"] = r.take.date;
    e["qty"] = r.take.qty;
    // This is the weight the variance was computed with, so an unweighed stocktake shows the book
    // weight here rather than 0.
    e["avg_weight"] = r.counted_grams;
    e["method"] = r.take.method;
    e["remark"] = r.take.remark;
    e["operator"] = r.take.operator_name;
    e["book_qty"] = r.book_qty;
    e["book_avg_weight"] = r.book_grams;
    e["book_kg"] = r.book_kg;
    e["counted_kg"] = r.counted_kg;
    e["qty_variance"] = r.qty_variance;
    e["kg_variance"] = r.kg_variance;
    e["unit_cost"] = r.take.unit_cost;
    e["value"] = r.value;
    takes.push_back(std::move(e));
  }
  j["stocktakes"] = std::move(takes);

  Json series = Json::array();
  for (const LedgerPoint& p : l.series) {
    Json e = Json::object();
    e["date"] = p.date;
    e["standing"] = p.standing;
    e["avg_weight"] = p.weight.grams;
    e["measured"] = p.weight.measured();
    e["biomass"] = p.biomass;
    series.push_back(std::move(e));
  }
  j["series"] = std::move(series);

  Json samples = Json::array();
  for (const SamplePoint& p : l.samples) {
    Json e = Json::object();
    e["id"] = p.sample.id;
    e["sample_date"] = p.sample.date;
    e["avg_weight"] = p.sample.avg_weight;
    e["survival_rate"] = p.sample.survival_rate;
    e["standing"] = p.standing;
    e["biomass"] = p.biomass;
    samples.push_back(std::move(e));
  }
  j["samples"] = std::move(samples);
  return j;
}

}  // namespace tidemarsh::domain
