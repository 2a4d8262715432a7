/*
 * Keeps the feeding-rate table, turns it into daily rations and compares those with the feed
 * logged. The table is read whole and replaced whole, so a plan loads it once and looks rates up
 * in memory. The daily plan and the to-dos both walk the ponds that hold a farming batch in scope
 * and take their lines from one per-pond planner, which joins the fish count, the latest water
 * temperature and the rate table. Replacing the table runs in the caller's transaction and checks
 * the rows before touching what is stored.
 */
#include "internal/domain/feed_plan.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"
#include "internal/domain/fish_count.h"

namespace tidemarsh::domain {

namespace {

// The refusal text in CheckFeedRates spells this limit out, so the two change together.
constexpr double kMaxRate = 30;
// Beyond these a band edge is a typing slip.
constexpr double kMaxTemp = 60;
constexpr double kMaxWeight = 1e6;
constexpr double kOverFed = 1.2;
constexpr double kUnderFed = 0.6;
// FeedPlanTodos names three days in its text and prints percents[0] to percents[2], so a change
// here needs both adapted.
constexpr int kRunDays = 3;

// ReadRate takes these by position and fills FeedRate in field order, so all three orders must
// agree.
constexpr const char* kRateColumns =
    "id, species, temp_min, temp_max, weight_min, weight_max, rate, is_default";

FeedRate ReadRate(const db::Stmt& s) {
  return FeedRate{s.Int(0),   s.Text(1),  s.Float(2), s.Float(3),
                  s.Float(4), s.Float(5), s.Float(6), s.Int(7) != 0};
}

// Leaves out id and is_default. The numbers are compared exactly, so the smallest edit counts as a
// change.
bool SameValues(const FeedRate& a, const FeedRate& b) {
  return a.species == b.species && a.temp_min == b.temp_min && a.temp_max == b.temp_max &&
         a.weight_min == b.weight_min && a.weight_max == b.weight_max && a.rate == b.rate;
}

bool Finite(double v) { return std::isfinite(v); }

// The pond's latest temperature taken (not 0) up to the end of `day`.
Result<std::optional<std::pair<std::string, double>>> LatestTemp(db::Querier& q, int64_t pond_id,
                                                                 const std::string& day) {
  // Times compare as text: a bare "2027-05-02" would sort before "2027-05-02 06:00:00" and lose
  // that day's readings, hence the end-of-day suffix. No lower bound is set, so an old reading
  // serves until a newer one exists.
  return db::QueryFirst(q,
                        "SELECT log_time, temp FROM water_log WHERE pond_id = ? AND is_deleted = 0 "
                        "AND temp <> 0 AND log_time <= ? ORDER BY log_time DESC LIMIT 1",
                        {pond_id, day + " 23:59:59"}, [](const db::Stmt& s) {
                          return std::pair<std::string, double>(s.Text(0), s.Float(1));
                        });
}

// The plan of each batch of one pond for `day`, without the amounts fed.
Result<std::vector<RationLine>> PondPlan(db::Querier& q, const std::vector<FeedRate>& table,
                                         int64_t pond_id, const std::string& pond_name,
                                         const std::string& day) {
  TM_ASSIGN_OR_RETURN(std::vector<FishCount> fish, PondFishCount(q, pond_id));
  std::vector<RationLine> out;
  if (fish.empty()) return out;
  TM_ASSIGN_OR_RETURN(auto temp, LatestTemp(q, pond_id, day));
  for (const FishCount& f : fish) {
    RationLine l;
    l.pond_id = pond_id;
    l.pond_name = pond_name;
    l.batch_id = f.batch_id;
    l.batch_no = f.batch_no;
    l.species = f.species;
    l.count = f.count;
    l.avg_weight = f.avg_weight;
    l.biomass = f.biomass_kg;
    if (temp) {
      l.temp_time = temp->first;
      l.temp = temp->second;
    }
    // The first missing input gives the note. The temperature test must come first because the
    // lookup further down dereferences `temp`.
    if (!temp) {
      l.note = "无水温记录";
    } else if (!(f.biomass_kg > 0)) {
      l.note = "无存塘重量";
    } else if (!(f.avg_weight > 0)) {
      // The rate depends on the fish's size: a guess would feed fry rations.
      l.note = "无平均体重";
    } else if (auto rate = LookupFeedRate(table, f.species, temp->second, f.avg_weight); !rate) {
      l.note = "投喂率表无适用行";
    } else {
      l.rate = *rate;
      // 900 kg at 3.5 % gives 900 × 3.5 / 100 = 31.5 kg. Rate and ration are set together; in
      // every other branch both stay empty.
      l.ration = Round2(f.biomass_kg * *rate / 100);
    }
    out.push_back(std::move(l));
  }
  return out;
}

struct PondRow {
  int64_t id = 0;
  std::string name;
};

// DISTINCT gives a pond with several farming batches one row, so it is planned once. The left join
// keeps a batch whose pond row is missing, with an empty name.
Result<std::vector<PondRow>> FarmingPonds(db::Querier& q, const PondScope& scope) {
  db::ListQuery list("b.is_deleted = 0 AND b.status = '养殖中'");
  list.Within("b.pond_id", scope.ponds);
  return db::QueryAll(q,
                      "SELECT DISTINCT b.pond_id, COALESCE(p.name, '') FROM batch b LEFT JOIN "
                      "pond p ON p.id = b.pond_id" +
                          list.where() + " ORDER BY b.pond_id",
                      list.params(), [](const db::Stmt& s) {
                        return PondRow{s.Int(0), s.Text(1)};
                      });
}

}  // namespace

Result<std::vector<FeedRate>> ListFeedRates(db::Querier& q) {
  return db::QueryAll(q,
                      std::string("SELECT ") + kRateColumns +
                          " FROM feed_rate ORDER BY species, temp_min, weight_min, id",
                      {}, ReadRate);
}

Status CheckFeedRates(const std::vector<FeedRate>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const FeedRate& r = rows[i];
    if (Trim(r.species).empty()) return Status::InvalidInput("投喂率表的品种不能为空");
    // Equal edges are refused too: a half-open band such as [25, 25) holds no temperature.
    if (!Finite(r.temp_min) || !Finite(r.temp_max) || r.temp_min < -kMaxTemp ||
        r.temp_max > kMaxTemp || !(r.temp_min < r.temp_max))
      return Status::InvalidInput("投喂率表的水温区间不正确：" + r.species);
    if (!Finite(r.weight_min) || !Finite(r.weight_max) || r.weight_min < 0 ||
        r.weight_max > kMaxWeight || !(r.weight_min < r.weight_max))
      return Status::InvalidInput("投喂率表的规格区间不正确：" + r.species);
    if (!Finite(r.rate) || !(r.rate > 0) || r.rate > kMaxRate)
      return Status::InvalidInput("投喂率应大于 0 且不超过 30%：" + r.species);
    // Comparing with earlier rows only still covers each pair once.
    for (size_t j = 0; j < i; ++j) {
      const FeedRate& o = rows[j];
      if (Trim(o.species) != Trim(r.species)) continue;
      // Strict comparison lets bands touch: 20–25 and 25–30 do not overlap because 25 < 25 is
      // false, while 20–26 and 25–30 do. Rows clash only when temperature and weight both overlap.
      const bool temps = r.temp_min < o.temp_max && o.temp_min < r.temp_max;
      const bool weights = r.weight_min < o.weight_max && o.weight_min < r.weight_max;
      if (temps && weights) return Status::InvalidInput("投喂率表的区间重叠：" + r.species);
    }
  }
  return Status::OK();
}

Status ReplaceFeedRates(db::Store::Tx& tx, std::vector<FeedRate> rows, const std::string& now) {
  // LookupFeedRate compares species exactly, so a stray space stored here would keep the row from
  // matching.
  for (FeedRate& r : rows) r.species = Trim(r.species);
  TM_RETURN_IF_ERROR(CheckFeedRates(rows));
  // Must be read before the DELETE, or the default marks would be lost.
  TM_ASSIGN_OR_RETURN(std::vector<FeedRate> stored, ListFeedRates(tx));
  std::map<int64_t, FeedRate> by_id;
  for (const FeedRate& r : stored) by_id[r.id] = r;
  TM_RETURN_IF_ERROR(tx.Exec("DELETE FROM feed_rate").status());
  for (const FeedRate& r : rows) {
    auto old = by_id.find(r.id);
    // An edited row has already lost its mark, so putting the shipped numbers back does not
    // restore it.
    const bool is_default =
        old != by_id.end() && old->second.is_default && SameValues(old->second, r);
    // The old id is not written, so ids read before a replacement should be read again afterwards.
    TM_RETURN_IF_ERROR(
        tx.Exec("INSERT INTO feed_rate(species, temp_min, temp_max, weight_min, weight_max, rate, "
                "is_default, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {r.species, r.temp_min, r.temp_max, r.weight_min, r.weight_max, r.rate,
                 int64_t{is_default ? 1 : 0}, now})
            .status());
  }
  return Status::OK();
}

// Returns the first match; in a table that passed CheckFeedRates at most one row can match, so row
// order does not matter.
std::optional<double> LookupFeedRate(const std::vector<FeedRate>& table, const std::string& species,
                                     double temp, double weight) {
  for (const FeedRate& r : table)
    if (r.species == species && temp >= r.temp_min && temp < r.temp_max && weight >= r.weight_min &&
        weight < r.weight_max)
      return r.rate;
  return std::nullopt;
}

Result<std::vector<RationLine>> DailyFeedPlan(db::Querier& q, const PondScope& scope,
                                              const std::string& day) {
  TM_ASSIGN_OR_RETURN(std::vector<FeedRate> table, ListFeedRates(q));
  TM_ASSIGN_OR_RETURN(std::vector<PondRow> ponds, FarmingPonds(q, scope));
  std::vector<RationLine> out;
  for (const PondRow& p : ponds) {
    TM_ASSIGN_OR_RETURN(std::vector<RationLine> lines, PondPlan(q, table, p.id, p.name, day));
    for (RationLine& l : lines) {
      // Summed by batch, so a feeding logged without a batch appears in no line here, whereas
      // FeedPlanTodos sums by pond.
      TM_ASSIGN_OR_RETURN(double fed,
                          q.QueryFloat("SELECT COALESCE(SUM(qty), 0) FROM feed_log WHERE "
                                       "batch_id = ? AND log_date = ? AND is_deleted = 0",
                                       {l.batch_id, day}));
      l.actual = Round2(fed);
      out.push_back(std::move(l));
    }
  }
  return out;
}

Result<std::vector<Todo>> FeedPlanTodos(db::Querier& q, const PondScope& scope,
                                        const std::string& today) {
  TM_ASSIGN_OR_RETURN(std::vector<FeedRate> table, ListFeedRates(q));
  TM_ASSIGN_OR_RETURN(std::vector<PondRow> ponds, FarmingPonds(q, scope));
  std::vector<Todo> out;
  for (const PondRow& p : ponds) {
    if (out.size() == 5) break;
    std::vector<int> percents;
    // Both start true and each day can only clear them, so a run must stay on one side: two days
    // over and one under give no to-do.
    bool over = true, under = true;
    // Oldest day first, so the percentages read in date order; `today` itself is not judged.
    for (int back = kRunDays; back >= 1; --back) {
      const std::string day = AddDays(today, -back).value_or("");
      if (day.empty()) break;
      TM_ASSIGN_OR_RETURN(std::vector<RationLine> lines, PondPlan(q, table, p.id, p.name, day));
      double plan = 0;
      for (const RationLine& l : lines) plan += l.ration.value_or(0);
      // Leaving early keeps `percents` short, which rules the pond out below, and avoids dividing
      // by zero.
      if (!(plan > 0)) break;
      TM_ASSIGN_OR_RETURN(double fed,
                          q.QueryFloat("SELECT COALESCE(SUM(qty), 0) FROM feed_log WHERE "
                                       "pond_id = ? AND log_date = ? AND is_deleted = 0",
                                       {p.id, day}));
      const double ratio = fed / plan;
      over = over && ratio > kOverFed;
      under = under && ratio < kUnderFed;
      // Rounded for display only; the bounds judge the exact ratio. 38 kg of 31.5 kg is 1.206,
      // over the bound and shown as 121 %.
      percents.push_back(static_cast<int>(std::lround(ratio * 100)));
    }
    if (percents.size() != kRunDays || !(over || under)) continue;
    out.push_back(Todo{
        "投喂计划", "medium", p.name + (over ? " 连续三天投喂超出计划" : " 连续三天投喂不足计划"),
        Format("近三天实投为计划的 %d%%、%d%%、%d%%", percents[0], percents[1], percents[2]),
        "/feed"});
  }
  return out;
}

}  // namespace tidemarsh::domain
