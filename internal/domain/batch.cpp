#include "internal/domain/batch.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/batch_repository.h"
#include "internal/domain/cost_ledger.h"
#include "internal/domain/count_ledger.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/measure.h"
#include "internal/domain/numbering.h"
#include "internal/domain/pond_repository.h"
#include "internal/domain/retention.h"

namespace tidemarsh::domain {

namespace {

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Number {
  double value;
  size_t begin, end;  // byte range in the text
};

// Every number "digits[.digits]" of the text, in order.
std::vector<Number> Numbers(std::string_view s) {
  std::vector<Number> out;
  auto digit = [&](size_t i) {
    return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
  };
  size_t i = 0;
  while (i < s.size()) {
    if (!digit(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (digit(end)) ++end;
    if (end < s.size() && s[end] == '.' && digit(end + 1)) {
      ++end;
      while (digit(end)) ++end;
    }
    out.push_back({std::strtod(std::string(s.substr(i, end - i)).c_str(), nullptr), i, end});
    i = end;
  }
  return out;
}

// True when the text between two numbers joins them as a range ("10-15", "10~15").
bool IsRangeJoin(std::string_view between) {
  std::string_view t = between;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  for (const char* j : {"-", "~", "～", "—", "–", "至", "到"})
    if (t == j) return true;
  return false;
}

// A count per weight unit: the unit's grams and where its marker stands.
// "尾/斤" and "/公斤" follow the count, "每斤" precedes it.
struct CountUnit {
  double grams = 0;
  size_t at = 0;
  bool before_count = false;
};

std::optional<CountUnit> FindCountUnit(std::string_view text) {
  const std::string s = Lower(text);
  struct Marker {
    const char* text;
    double grams;
  };
  static const Marker kMarkers[] = {{"/公斤", 1000},  {"/千克", 1000},  {"/kg", 1000},
                                    {"每公斤", 1000}, {"每千克", 1000}, {"/斤", 500},
                                    {"每斤", 500}};
  for (const Marker& m : kMarkers) {
    if (size_t at = s.find(m.text); at != std::string::npos)
      return CountUnit{m.grams, at, std::string_view(m.text).rfind("每", 0) == 0};
  }
  return std::nullopt;
}

// The count a unit marker refers to: the number (or the midpoint of the
// range) just before a trailing marker or just after a leading one.
double CountNear(std::string_view s, const std::vector<Number>& nums, const CountUnit& u) {
  auto range_mid = [&](size_t a, size_t b) {
    if (IsRangeJoin(s.substr(nums[a].end, nums[b].begin - nums[a].end)))
      return (nums[a].value + nums[b].value) / 2;
    return -1.0;
  };
  if (u.before_count) {
    for (size_t i = 0; i < nums.size(); ++i) {
      if (nums[i].begin < u.at) continue;
      if (i + 1 < nums.size()) {
        if (double mid = range_mid(i, i + 1); mid >= 0) return mid;
      }
      return nums[i].value;
    }
    return 0;
  }
  for (size_t i = nums.size(); i-- > 0;) {
    if (nums[i].end > u.at) continue;
    if (i > 0) {
      if (double mid = range_mid(i - 1, i); mid >= 0) return mid;
    }
    return nums[i].value;
  }
  return 0;
}

}  // namespace

double parseSizeGram(std::string_view size) {
  const std::vector<Number> nums = Numbers(size);
  if (nums.empty()) return 0;
  if (auto unit = FindCountUnit(size)) {
    const double count = CountNear(size, nums, *unit);
    return count > 0 ? Round2(unit->grams / count) : 0;
  }
  if (Contains(size, "cm") && !Contains(size, "g") && !Contains(size, "克")) return 0;
  return nums[0].value;
}

double EstimateWeight(double qty, double survival, double avg_weight) {
  return Round2(qty * survival / 100 * avg_weight / 1000);
}

double SeedCost(double qty, double unit_price) { return Round2(qty * unit_price); }

namespace {

constexpr const char* kNoBatch = "批次不存在";

// A date the user may leave empty; when given it must be a real "YYYY-MM-DD".
Status CheckOptionalDate(const std::string& value, std::string_view label) {
  if (value.empty() || IsDate(value)) return Status::OK();
  return Status::InvalidInput(std::string(label) + "格式不正确，应为 YYYY-MM-DD");
}

// The value rules that create and edit share.
Status CheckValues(const BatchInput& in) {
  if (in.unit_price < 0) return Status::InvalidInput("苗种单价不能为负数");
  if (OutOfRange(in.qty) || OutOfRange(in.unit_price)) return Status::InvalidInput(kOutOfRange);
  return CheckOptionalDate(in.expect_date, "预计出鱼日期");
}

// Books the stocking's "苗种" ledger row for the month of the stocking.
Status BookSeedCost(db::Store::Tx& tx, const Batch& b, const std::string& now) {
  CostEntry e{b.id,           kCostSeed, b.seed_cost, b.stock_date.substr(0, 7), kSeedCostSource,
              kSeedCostRemark};
  return AddCost(tx, std::move(e), now).status();
}

// The stocking's "苗种" ledger rows follow the batch's seed cost, so the
// dashboard's cost structure never shows a price the batch no longer has:
// moved to the new amount, booked when the cost becomes positive, removed
// when it is 0.
Status SyncSeedCost(db::Store::Tx& tx, const Batch& b, const std::string& now) {
  TM_ASSIGN_OR_RETURN(std::vector<CostRow> rows, FindCostsOf(tx, b.id, kCostSeed, kSeedCostSource));
  if (b.seed_cost <= 0) {
    for (const CostRow& r : rows) TM_RETURN_IF_ERROR(RemoveCost(tx, r.id));
    return Status::OK();
  }
  if (rows.empty()) return BookSeedCost(tx, b, now);
  for (const CostRow& r : rows)
    TM_RETURN_IF_ERROR(MoveCost(tx, r.id, {r.batch_id, b.seed_cost, r.period}));
  return Status::OK();
}

}  // namespace

Status NormalizeBatch(BatchInput& in) {
  if (in.pond_id <= 0 || Trim(in.species).empty())
    return Status::InvalidInput("请选择塘口并填写养殖品种");
  if (in.stock_date.empty()) return Status::InvalidInput("请选择放苗日期");
  TM_RETURN_IF_ERROR(CheckOptionalDate(in.stock_date, "放苗日期"));
  if (in.qty <= 0) return Status::InvalidInput("放苗数量必须大于 0");
  return CheckValues(in);
}

Status NormalizeBatchEdit(BatchInput& in) {
  if (Trim(in.species).empty() || in.qty <= 0)
    return Status::InvalidInput("品种与放苗数量不能为空");
  return CheckValues(in);
}

Status NormalizeSample(SampleInput& in) {
  if (in.sample_date.empty() || in.avg_weight <= 0)
    return Status::InvalidInput("抽样日期与平均体重不能为空");
  TM_RETURN_IF_ERROR(CheckOptionalDate(in.sample_date, "抽样日期"));
  if (in.sample_qty < 0 || OutOfRange(in.avg_weight) ||
      OutOfRange(static_cast<double>(in.sample_qty)))
    return Status::InvalidInput(kOutOfRange);
  if (in.survival_rate < 0 || in.survival_rate > 100)
    return Status::InvalidInput("成活率需在 0—100 之间");
  return Status::OK();
}

Result<Batch> CreateBatch(db::Store::Tx& tx, BatchInput in, const std::string& now,
                          const std::string& batch_no) {
  TM_RETURN_IF_ERROR(NormalizeBatch(in));
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(tx).FindLive(in.pond_id));
  if (!pond) return Status::InvalidInput("所选塘口不存在");
  Batch b;
  static_cast<BatchInput&>(b) = std::move(in);
  b.batch_no = Trim(batch_no);
  if (b.batch_no.empty()) {
    TM_ASSIGN_OR_RETURN(b.batch_no, NextBatchNo(tx, b.stock_date));
  }
  b.seed_cost = SeedCost(b.qty, b.unit_price);
  b.survival_rate = 100;
  b.avg_weight = parseSizeGram(b.size);
  b.est_weight = Round2(b.avg_weight * b.qty / 1000);
  b.status = kBatchFarming;
  b.created_at = now;
  b.updated_at = now;
  b.pond_name = pond->name;
  auto id = BatchRepository(tx).Insert(b);
  // batch_no is the table's only unique column besides the id.
  if (id.kind() == ErrorKind::kConflict) return Status::InvalidInput("批次号已存在");
  if (!id.ok()) return id.status();
  b.id = *id;
  if (b.seed_cost > 0) TM_RETURN_IF_ERROR(BookSeedCost(tx, b, now));
  TM_RETURN_IF_ERROR(MarkPondFarming(tx, b.pond_id, now));
  return b;
}

Result<Batch> UpdateBatch(db::Store::Tx& tx, int64_t id, BatchInput in, const std::string& now) {
  CountWriteScope scope(tx);
  TM_RETURN_IF_ERROR(NormalizeBatchEdit(in));
  BatchRepository batches(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Batch> found, batches.FindLive(id));
  if (!found) return Status::NotFound(kNoBatch);
  Batch b = std::move(*found);
  const double seed_cost = SeedCost(in.qty, in.unit_price);
  TM_ASSIGN_OR_RETURN(int64_t changed, batches.Update(id, in, seed_cost, now));
  if (changed == 0) return Status::NotFound(kNoBatch);
  in.pond_id = b.pond_id;
  in.stock_date = b.stock_date;
  static_cast<BatchInput&>(b) = std::move(in);
  b.seed_cost = seed_cost;
  b.updated_at = now;
  TM_RETURN_IF_ERROR(SyncSeedCost(tx, b, now));
  // The stocked count and size are where the ledger starts.
  TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, id, now));
  TM_ASSIGN_OR_RETURN(found, batches.FindLive(id));
  if (found) {
    b.est_weight = found->est_weight;
    b.survival_rate = found->survival_rate;
    b.avg_weight = found->avg_weight;
  }
  scope.Keep();
  return b;
}

Result<Batch> AddGrowthSample(db::Store::Tx& tx, int64_t batch_id, SampleInput in,
                              const std::string& now) {
  CountWriteScope scope(tx);
  TM_RETURN_IF_ERROR(NormalizeSample(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.sample_date, now, "抽样日期不能晚于今天"));
  // The page also sends the batch in the body; it must be the batch sampled.
  if (in.batch_id != 0 && in.batch_id != batch_id)
    return Status::InvalidInput("抽样批次与所选批次不一致");
  BatchRepository batches(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Batch> found, batches.FindLive(batch_id));
  if (!found) return Status::NotFound(kNoBatch);
  GrowthSample sample;
  static_cast<SampleInput&>(sample) = std::move(in);
  sample.batch_id = batch_id;
  sample.created_at = now;
  TM_ASSIGN_OR_RETURN(sample.id, batches.InsertSample(sample));
  // The count is the ledger's (or the typed survival's, when given); the
  // sample's weight bends the growth curve from its day on.
  TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, batch_id, now));
  TM_ASSIGN_OR_RETURN(CountLedger ledger, BatchLedger(tx, batch_id, now.substr(0, 10)));
  for (const SamplePoint& p : ledger.samples)
    if (p.sample.id == sample.id) TM_RETURN_IF_ERROR(batches.SetSampleWeight(sample.id, p.biomass));
  TM_ASSIGN_OR_RETURN(found, batches.FindLive(batch_id));
  if (!found) return Status::NotFound(kNoBatch);
  scope.Keep();
  return std::move(*found);
}

Result<Batch> FinishBatch(db::Store::Tx& tx, int64_t id, const std::string& now) {
  BatchRepository batches(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Batch> b, batches.FindLive(id));
  if (!b) return Status::NotFound(kNoBatch);
  if (b->status != kBatchFarming) return Status::Conflict("仅养殖中的批次可以结算");
  TM_RETURN_IF_ERROR(batches.SetStatus(id, kBatchFinished, now));
  TM_RETURN_IF_ERROR(ReleasePond(tx, b->pond_id, kPondAwaitingCleaning, now));
  return std::move(*b);
}

Result<Batch> DeleteBatch(db::Store::Tx& tx, int64_t id, const std::string& now) {
  BatchRepository batches(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Batch> b, batches.FindLive(id));
  if (!b) return Status::NotFound(kNoBatch);
  TM_RETURN_IF_ERROR(CheckRetention(tx, Retained::kBatch, id, now.substr(0, 10)));
  TM_RETURN_IF_ERROR(batches.MarkDeleted(id, now));
  TM_RETURN_IF_ERROR(ReleasePond(tx, b->pond_id, kPondEmpty, now));
  return std::move(*b);
}

Status LowerStandingWeight(db::Store::Tx& tx, int64_t batch_id, double kg, const std::string& now) {
  return BatchRepository(tx).LowerWeight(batch_id, kg, now);
}

Result<int64_t> FindBatchPond(db::Querier& q, int64_t id) {
  return BatchRepository(q).FindPond(id);
}

Result<std::optional<Batch>> FindBatch(db::Querier& q, int64_t id) {
  return BatchRepository(q).Find(id);
}

Result<db::ListPage> ListBatches(db::Querier& q, const PondScope& scope, const BatchFilter& filter,
                                 const db::Page& page) {
  return BatchRepository(q).List(scope, filter, page);
}

Result<db::Json> BatchOptions(db::Querier& q, const PondScope& scope,
                              std::optional<int64_t> pond_id) {
  return BatchRepository(q).Options(scope, pond_id);
}

Result<db::Json> ListGrowthSamples(db::Querier& q, int64_t batch_id) {
  return BatchRepository(q).Samples(batch_id);
}

}  // namespace tidemarsh::domain
