// The batch services on a real database, without HTTP.
#include <gtest/gtest.h>

#include <functional>

#include "internal/domain/batch.h"
#include "internal/domain/batch_repository.h"
#include "internal/domain/cost_ledger.h"
#include "internal/domain/sales_testing.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

using namespace sales_testing;  // NOLINT

// Reads through the store and not through an open transaction, so the tests call it after their
// commit.
std::string PondStatus(db::Store& s, int64_t pond) {
  return *s.QueryText("SELECT status FROM pond WHERE id = ?", {pond});
}

// Returns only the ledger rows of the seed category and source, so other costs of the batch don't
// disturb the counts. A failed lookup is reported by EXPECT, since ASSERT cannot be used in a
// function that returns a value, and then yields an empty list.
std::vector<CostRow> SeedRows(db::Store& s, int64_t batch) {
  auto conn = s.Acquire();
  auto rows = FindCostsOf(conn, batch, kCostSeed, kSeedCostSource);
  EXPECT_TRUE(rows.ok()) << rows.message();
  return rows.ok() ? *rows : std::vector<CostRow>{};
}

TEST(BatchService, CreateWritesEveryFieldItsSeedCostAndThePond) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t pond = MakePond(s, "B01");
  // Starts the pond in a status other than farming, so the check at the end proves that creating a
  // batch sets it.
  ASSERT_TRUE(s.Exec("UPDATE pond SET status = '病害观察' WHERE id = ?", {pond}).ok());
  // 0.125 has an exact binary form, so the seed cost can be compared with EXPECT_EQ without a
  // tolerance.
  BatchInput in = Stocking(pond, 1000, "0.5g", 0.125);
  in.species = " 草鱼 ";
  in.supplier = "苗场";
  in.expect_date = "2031-12-01";
  in.remark = "备注";
  auto tx = s.Begin();
  auto made = CreateBatch(*tx, in, kNow);
  ASSERT_TRUE(made.ok()) << made.message();
  // Reads back through the same transaction, before the commit, to compare the stored row with the
  // batch that CreateBatch returned.
  auto found = BatchRepository(*tx).Find(made->id);
  ASSERT_TRUE(found.ok() && found->has_value()) << found.message();
  const Batch& b = **found;
  // The year is that of the stocking date and the number counts up within it, here the first of
  // 2031.
  EXPECT_EQ(b.batch_no, "B2031-001");
  EXPECT_EQ(b.pond_id, pond);
  EXPECT_EQ(b.pond_name, "B01号塘");
  EXPECT_EQ(b.species, " 草鱼 ");  // stored as sent
  EXPECT_EQ(b.stock_date, "2031-03-08");
  EXPECT_EQ(b.qty, 1000);
  EXPECT_EQ(b.size, "0.5g");
  EXPECT_EQ(b.unit_price, 0.125);
  // 1000 × 0.125 = 125.
  EXPECT_EQ(b.seed_cost, 125);
  EXPECT_EQ(b.supplier, "苗场");
  EXPECT_EQ(b.expect_date, "2031-12-01");
  EXPECT_EQ(b.survival_rate, 100);
  // Taken from the size text "0.5g".
  EXPECT_EQ(b.avg_weight, 0.5);
  // In kg while the average is in g: 1000 × 0.5 g = 500 g = 0.5 kg, at the starting survival of
  // 100.
  EXPECT_EQ(b.est_weight, 0.5);
  EXPECT_EQ(b.status, kBatchFarming);
  EXPECT_EQ(b.remark, "备注");
  EXPECT_EQ(b.created_at, kNow);
  EXPECT_EQ(b.updated_at, kNow);
  EXPECT_FALSE(b.is_deleted);
  EXPECT_EQ(made->batch_no, b.batch_no);
  EXPECT_EQ(made->pond_name, b.pond_name);
  ASSERT_TRUE(tx->Commit().ok());

  const std::vector<CostRow> seed = SeedRows(s, b.id);
  ASSERT_EQ(seed.size(), 1u);
  EXPECT_EQ(seed[0].amount, 125);
  // The ledger month follows the stocking date, 2031-03-08, not the time of entry.
  EXPECT_EQ(seed[0].period, "2031-03");
  EXPECT_EQ(seed[0].remark, kSeedCostRemark);
  EXPECT_EQ(seed[0].created_at, kNow);
  EXPECT_EQ(PondStatus(s, pond), kPondFarming);  // whatever it was

  // No seed amount, no ledger row; the next number of the year.
  const int64_t free = MakeBatch(s, Stocking(pond, 10000, "8cm", 0, "2031-12-31"));
  EXPECT_TRUE(SeedRows(s, free).empty());
  EXPECT_EQ(*s.QueryText("SELECT batch_no FROM batch WHERE id = ?", {free}), "B2031-002");
  // "8cm" is a length and gives no weight per fish, so the estimate stays 0 whatever the count.
  EXPECT_EQ(*s.QueryFloat("SELECT est_weight FROM batch WHERE id = ?", {free}), 0);
}

TEST(BatchService, EditKeepsTheStockingAndMovesTheSeedCostRow) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t pond = MakePond(s, "B01");
  const int64_t other = MakePond(s, "B02");
  const int64_t id = MakeBatch(s, Stocking(pond, 1000, "0.5g", 0.125));
  // Each call commits an edit of the same batch, so later calls start from what earlier ones left.
  auto edit = [&](double qty, double price) {
    BatchInput in = Stocking(other, qty, "60 g", price, "2030-01-01");  // pond and date ignored
    in.species = "鲫鱼";
    return CommitAfter(s, [&](db::Store::Tx& tx) {
      return UpdateBatch(tx, id, in, "2031-06-01 00:00:00").status();
    });
  };
  ASSERT_TRUE(edit(2000, 0.2).ok());
  {
    // The block ends the life of conn, so the connection is not held during the edits that follow.
    auto conn = s.Acquire();
    Batch b = **FindBatch(conn, id);
    EXPECT_EQ(b.pond_id, pond);
    EXPECT_EQ(b.stock_date, "2031-03-08");
    EXPECT_EQ(b.species, "鲫鱼");
    EXPECT_EQ(b.qty, 2000);
    EXPECT_EQ(b.size, "60 g");
    // 2000 × 0.2 = 400, replacing the 125 of the stocking.
    EXPECT_EQ(b.seed_cost, 400);
    // The count ledger starts again from the edited stocking: 2000 × 60 g.
    EXPECT_EQ(b.avg_weight, 60);
    EXPECT_EQ(b.est_weight, 120);
    EXPECT_EQ(b.updated_at, "2031-06-01 00:00:00");
  }
  // The steps run in order on one batch. A price of 0 removes the seed row, 100 × 1.5 brings it
  // back at 150, the same edit again must not add a second row, and 3 × 0.333 = 0.999 is booked as
  // 1.
  struct Step {
    double qty, price;
    std::vector<double> rows;  // the seed rows' amounts afterwards
  } steps[] = {{2000, 0, {}}, {100, 1.5, {150}}, {100, 1.5, {150}}, {3, 0.333, {1}}};
  for (const auto& st : steps) {
    ASSERT_TRUE(edit(st.qty, st.price).ok());
    std::vector<double> got;
    // Comparing the whole list of amounts catches a duplicate or leftover row as well as a wrong
    // amount.
    for (const CostRow& r : SeedRows(s, id)) {
      got.push_back(r.amount);
      EXPECT_EQ(r.period, "2031-03") << "the month of the stocking";
    }
    EXPECT_EQ(got, st.rows) << st.qty << " × " << st.price;
  }
}

TEST(BatchService, SamplesEstimateFromTheStockedCount) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t pond = MakePond(s, "B01");
  // Starts at 10000 fish; the weights below are worked out from this count and the survival rate.
  const int64_t id = MakeBatch(s, Stocking(pond, 10000, "50 g"));
  // The first three samples share the default date, so their order in the list rests on the id
  // alone.
  auto sample = [&](double avg, double survival, const char* date = "2031-05-01") {
    SampleInput in;
    in.batch_id = id;
    in.sample_date = date;
    in.sample_qty = 50;
    in.avg_weight = avg;
    in.survival_rate = survival;
    in.remark = "网箱";
    Batch out;
    Status st = CommitAfter(s, [&](db::Store::Tx& tx) {
      auto b = AddGrowthSample(tx, id, in, kNow);
      // Passes on the batch as the service returned it, so the caller can check that apart from
      // the stored row.
      if (b.ok()) out = *b;
      return b.status();
    });
    EXPECT_TRUE(st.ok()) << st.message();
    return out;
  };
  // A typed survival sets the count (9000); a sample without one leaves
  // the count as the ledger has it and only weighs.
  Batch b = sample(250, 90);
  // 10000 × 90 % = 9000 fish, × 250 g = 2250 kg.
  EXPECT_EQ(b.est_weight, 2250);
  EXPECT_EQ(b.survival_rate, 90);
  // A survival of 0 means none was given, so the 9000 fish stay: 9000 × 300 g = 2700 kg.
  EXPECT_EQ(sample(300, 0).est_weight, 2700);
  b = sample(100, 0);
  EXPECT_EQ(b.survival_rate, 90);
  // 9000 × 100 g = 900 kg; a lighter sample lowers the estimate, which need not grow.
  EXPECT_EQ(b.est_weight, 900);

  {
    auto conn = s.Acquire();
    Batch stored = **FindBatch(conn, id);
    EXPECT_EQ(stored.avg_weight, 100);
    EXPECT_EQ(stored.survival_rate, 90);
    EXPECT_EQ(stored.est_weight, 900);
    auto list = ListGrowthSamples(conn, id);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 3u);
    // The list comes newest first and the dates are equal, so this is the sample entered last, the
    // one of 100 g.
    const int64_t newest = (*list)[0]["id"].get<int64_t>();
    auto row = BatchRepository(conn).FindSample(newest);
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->batch_id, id);
    EXPECT_EQ((*row)->sample_date, "2031-05-01");
    EXPECT_EQ((*row)->sample_qty, 50);
    EXPECT_EQ((*row)->avg_weight, 100);
    EXPECT_EQ((*row)->est_weight, 900);
    // The rate that was typed is not kept with the sample, so reading one back gives 0 even though
    // the batch stands at 90.
    EXPECT_EQ((*row)->survival_rate, 0);
    EXPECT_EQ((*row)->remark, "网箱");
    EXPECT_EQ((*row)->created_at, kNow);
  }

  // A weighing entered late, dated before the latest one, is listed but
  // leaves the batch's figures as the latest-dated sample set them; one of
  // the same date or later takes over. The count stays the ledger's 9000.
  struct Case {
    const char* date;
    double avg;
    double want_avg;  // the batch's average weight afterwards
  } cases[] = {
      {"2031-04-20", 50, 100},
      {"2031-05-01", 120, 120},
      {"2031-04-30", 60, 120},
      {"2031-05-02", 130, 130},
  };
  // The latest date so far is 2031-05-01 with 100 g. 04-20 is earlier and changes nothing, a
  // second 05-01 ties and wins with 120, 04-30 is again too early, and 05-02 takes over with 130.
  // The order of the cases matters, as each one builds on the last.
  for (const Case& c : cases) {
    Batch after = sample(c.avg, 0, c.date);
    EXPECT_EQ(after.avg_weight, c.want_avg) << c.date;
    auto check = s.Acquire();
    Batch kept = **FindBatch(check, id);
    EXPECT_EQ(kept.avg_weight, c.want_avg) << c.date;
    // Grams to kg: for 120 g, 9000 × 120 / 1000 = 1080.
    EXPECT_EQ(kept.est_weight, 9000 * c.want_avg / 1000) << c.date;
  }
  // Three samples from the first part and four from the cases: the late ones are stored too,
  // although they leave the batch alone.
  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM growth_sample WHERE batch_id = ?", {id}), 7);
}

// Runs one refused call after another against a single store and checks the error kind and the
// exact message shown to the user.
TEST(BatchService, RefusalsCarryTheirKindAndWriteNothing) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t pond = MakePond(s, "B01");
  const int64_t gone_pond = MakePond(s, "B02");
  ASSERT_TRUE(s.Exec("UPDATE pond SET is_deleted = 1 WHERE id = ?", {gone_pond}).ok());
  const int64_t id = MakeBatch(s, Stocking(pond, 1000, "50 g", 1));
  const int64_t other = MakeBatch(s, Stocking(pond));
  // closed and gone start as ordinary batches and are then finished and deleted through the
  // services, so they are in the state real calls leave behind.
  const int64_t closed = MakeBatch(s, Stocking(pond));
  const int64_t gone = MakeBatch(s, Stocking(pond));
  ASSERT_TRUE(
      CommitAfter(s, [&](auto& tx) { return FinishBatch(tx, closed, kNow).status(); }).ok());
  ASSERT_TRUE(CommitAfter(s, [&](auto& tx) { return DeleteBatch(tx, gone, kNow).status(); }).ok());

  // Starts from an input that is valid for creating a batch and applies one change, so a refusal
  // can be put down to that change.
  auto with = [&](std::function<void(BatchInput&)> change) {
    BatchInput in = Stocking(pond, 1000, "50 g", 1);
    change(in);
    return in;
  };
  // Names no batch; only the case about another batch sets batch_id, to an id that disagrees with
  // the one passed beside it.
  SampleInput good_sample;
  good_sample.sample_date = "2031-05-01";
  good_sample.avg_weight = 10;
  auto sample_with = [&](std::function<void(SampleInput&)> change) {
    SampleInput in = good_sample;
    change(in);
    return in;
  };
  using Run = std::function<Status(db::Store::Tx&)>;
  // Captures the input by value because the returned function runs later, in the loop, when this
  // call's parameter is gone.
  auto create = [&](BatchInput in) -> Run {
    return [in](auto& tx) { return CreateBatch(tx, in, kNow).status(); };
  };
  auto update = [&](int64_t b, BatchInput in) -> Run {
    return [b, in](auto& tx) { return UpdateBatch(tx, b, in, kNow).status(); };
  };
  auto add_sample = [&](int64_t b, SampleInput in) -> Run {
    return [b, in](auto& tx) { return AddGrowthSample(tx, b, in, kNow).status(); };
  };
  const ErrorKind kInvalid = ErrorKind::kInvalidInput;
  // Some inputs are chosen to get past a simpler check: the blank species is a full-width space,
  // not an ASCII one; 2031-02-30 has the right shape but is no calendar day; 1e300 is above 0 and
  // so falls to the range check. An edit without fish has a message of its own, different from the
  // one for creating.
  struct Case {
    const char* what;
    Run run;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"no pond", create(with([](auto& in) { in.pond_id = 0; })), kInvalid,
       "请选择塘口并填写养殖品种"},
      {"blank species", create(with([](auto& in) { in.species = "　"; })), kInvalid,
       "请选择塘口并填写养殖品种"},
      {"no date", create(with([](auto& in) { in.stock_date = ""; })), kInvalid, "请选择放苗日期"},
      {"bad date", create(with([](auto& in) { in.stock_date = "2031-02-30"; })), kInvalid,
       "放苗日期格式不正确，应为 YYYY-MM-DD"},
      {"no fish", create(with([](auto& in) { in.qty = 0; })), kInvalid, "放苗数量必须大于 0"},
      {"negative price", create(with([](auto& in) { in.unit_price = -0.01; })), kInvalid,
       "苗种单价不能为负数"},
      {"absurd count", create(with([](auto& in) { in.qty = 1e300; })), kInvalid,
       "数值超出允许范围"},
      {"bad harvest date", create(with([](auto& in) { in.expect_date = "明年"; })), kInvalid,
       "预计出鱼日期格式不正确，应为 YYYY-MM-DD"},
      {"deleted pond", create(with([&](auto& in) { in.pond_id = gone_pond; })), kInvalid,
       "所选塘口不存在"},
      {"no such pond", create(with([](auto& in) { in.pond_id = 999999; })), kInvalid,
       "所选塘口不存在"},
      {"edit without fish", update(id, with([](auto& in) { in.qty = 0; })), kInvalid,
       "品种与放苗数量不能为空"},
      {"edit to a negative price", update(id, with([](auto& in) { in.unit_price = -1; })), kInvalid,
       "苗种单价不能为负数"},
      {"edit of a deleted batch", update(gone, with([](auto&) {})), ErrorKind::kNotFound,
       "批次不存在"},
      {"edit of no batch", update(999999, with([](auto&) {})), ErrorKind::kNotFound, "批次不存在"},
      {"sample without weight", add_sample(id, sample_with([](auto& in) { in.avg_weight = 0; })),
       kInvalid, "抽样日期与平均体重不能为空"},
      {"sample date", add_sample(id, sample_with([](auto& in) { in.sample_date = "6月1日"; })),
       kInvalid, "抽样日期格式不正确，应为 YYYY-MM-DD"},
      {"sample after today",
       add_sample(id, sample_with([](auto& in) { in.sample_date = "2031-05-07"; })), kInvalid,
       "抽样日期不能晚于今天"},
      {"sample survival", add_sample(id, sample_with([](auto& in) { in.survival_rate = 120; })),
       kInvalid, "成活率需在 0—100 之间"},
      {"negative sample count", add_sample(id, sample_with([](auto& in) { in.sample_qty = -1; })),
       kInvalid, "数值超出允许范围"},
      {"sample of another batch",
       add_sample(id, sample_with([&](auto& in) { in.batch_id = other; })), kInvalid,
       "抽样批次与所选批次不一致"},
      {"sample of a deleted batch", add_sample(gone, good_sample), ErrorKind::kNotFound,
       "批次不存在"},
      {"finish twice", [&](auto& tx) { return FinishBatch(tx, closed, kNow).status(); },
       ErrorKind::kConflict, "仅养殖中的批次可以结算"},
      {"finish a deleted batch", [&](auto& tx) { return FinishBatch(tx, gone, kNow).status(); },
       ErrorKind::kNotFound, "批次不存在"},
      {"delete twice", [&](auto& tx) { return DeleteBatch(tx, gone, kNow).status(); },
       ErrorKind::kNotFound, "批次不存在"},
  };
  // Taken after the setup and compared once after the loop, so it spans all the cases; a mismatch
  // says that something was written, not by which of them.
  const std::string before = Snapshot(s);
  for (const auto& c : cases) {
    Status st = CommitAfter(s, c.run);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(Snapshot(s), before);
}

// Follows one pond through its statuses: finishing the last farmed batch leaves it awaiting
// cleaning, deleting leaves it empty, and while some batch is still farmed it stays in farming.
TEST(BatchService, FinishAndDeleteReleaseThePondWithItsLastBatch) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t pond = MakePond(s, "B01");
  const int64_t a = MakeBatch(s, Stocking(pond));
  const int64_t b = MakeBatch(s, Stocking(pond));
  auto finish = [&](int64_t id) {
    return CommitAfter(s, [&](auto& tx) { return FinishBatch(tx, id, kNow).status(); });
  };
  auto remove = [&](int64_t id) {
    return CommitAfter(s, [&](auto& tx) { return DeleteBatch(tx, id, kNow).status(); });
  };
  ASSERT_TRUE(finish(a).ok());
  EXPECT_EQ(PondStatus(s, pond), kPondFarming) << "another batch is still farmed";
  ASSERT_TRUE(finish(b).ok());
  EXPECT_EQ(PondStatus(s, pond), kPondAwaitingCleaning);
  EXPECT_EQ(*s.QueryText("SELECT status FROM batch WHERE id = ?", {b}), kBatchFinished);
  // Deleting an already finished batch is allowed and moves the pond from awaiting cleaning to
  // empty, even though finished batch b is still on it.
  ASSERT_TRUE(remove(a).ok());
  EXPECT_EQ(PondStatus(s, pond), kPondEmpty);
  // Stocking puts the emptied pond back into farming, with two batches so that removing the first
  // must not release it.
  const int64_t c = MakeBatch(s, Stocking(pond));
  const int64_t d = MakeBatch(s, Stocking(pond));
  ASSERT_TRUE(remove(c).ok());
  EXPECT_EQ(PondStatus(s, pond), kPondFarming);
  ASSERT_TRUE(remove(d).ok());
  EXPECT_EQ(PondStatus(s, pond), kPondEmpty);
  // The deleted batch keeps its pond for the scope check of its routes.
  auto conn = s.Acquire();
  EXPECT_EQ(*FindBatchPond(conn, d), pond);
  // An id without a batch gives 0 and not an error.
  EXPECT_EQ(*FindBatchPond(conn, 999999), 0);
}

TEST(BatchService, StandingWeightNeverDropsBelowZero) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t id = MakeBatch(s, Stocking(MakePond(s, "B01"), 10000, "50 g"));  // 500 kg
  // Each pair is the kg taken and the kg left, in turn from one batch: 500 − 120.5 = 379.5, then
  // 379.5 − 379.5 = 0, then 10 more leaves 0. Only the first element spells out std::pair, which
  // fixes the type for the rest.
  for (auto [kg, left] : {std::pair{120.5, 379.5}, {379.5, 0.0}, {10.0, 0.0}}) {
    ASSERT_TRUE(
        CommitAfter(s, [&](auto& tx) { return LowerStandingWeight(tx, id, kg, kNow); }).ok());
    EXPECT_EQ(*s.QueryFloat("SELECT est_weight FROM batch WHERE id = ?", {id}), left) << kg;
  }
}

TEST(BatchService, ListFiltersScopeAndOptions) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t p1 = MakePond(s, "B01");
  const int64_t p2 = MakePond(s, "B02");
  // The year 2035 gives these batches numbers starting with B2035, which the filters below use to
  // pick them out.
  BatchInput in = Stocking(p1, 100, "50 g", 0, "2035-01-01");
  // The species of a and b end in % and _, the wildcards of LIKE, to show that a keyword takes
  // them literally.
  in.species = "鲈鱼%";
  const int64_t a = MakeBatch(s, in);
  in.species = "鲈鱼_大";
  const int64_t b = MakeBatch(s, in);
  in.pond_id = p2;
  in.species = "草鱼";
  const int64_t c = MakeBatch(s, in);
  // Has the same pond and species as c, so if the deleted flag were ignored it would turn up
  // beside c in the results.
  const int64_t gone = MakeBatch(s, in);
  ASSERT_TRUE(CommitAfter(s, [&](auto& tx) { return FinishBatch(tx, a, kNow).status(); }).ok());
  ASSERT_TRUE(CommitAfter(s, [&](auto& tx) { return DeleteBatch(tx, gone, kNow).status(); }).ok());
  // Two feedings for c; the one of 1 is then marked deleted, so only 12.5 may reach feed_total.
  ASSERT_TRUE(s.Exec("INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty) VALUES "
                     "('2035-02-01', ?, ?, '料', 12.5), ('2035-02-02', ?, ?, '料', 1)",
                     {p2, c, p2, c})
                  .ok());
  ASSERT_TRUE(
      s.Exec("UPDATE feed_log SET is_deleted = 1 WHERE qty = 1 AND batch_id = ?", {c}).ok());

  using V = std::vector<int64_t>;
  auto filter = [](std::optional<int64_t> pond, std::string species, std::string status,
                   std::string keyword) {
    return BatchFilter{pond, std::move(species), std::move(status), std::move(keyword)};
  };
  // The wanted ids are listed highest first, as the list is ordered. The spaces around B2035 must
  // be ignored. As wildcards, % would match a, b and c, and 鱼_ would match a besides b. A scope
  // without ponds shows nothing, unlike an empty filter field, which sets no condition.
  struct Case {
    const char* what;
    PondScope scope;
    BatchFilter filter;
    V want;
  } cases[] = {
      {"the year's numbers", PondScope::Every(), filter({}, "", "", " B2035 "), V{c, b, a}},
      {"% is literal", PondScope::Every(), filter({}, "", "", "%"), V{a}},
      {"_ is literal", PondScope::Every(), filter({}, "", "", "鱼_"), V{b}},
      {"pond", PondScope::Every(), filter(p1, "", "", "B2035"), V{b, a}},
      {"species", PondScope::Every(), filter({}, "草鱼", "", "B2035"), V{c}},
      {"status", PondScope::Every(), filter({}, "", kBatchFinished, "B2035"), V{a}},
      {"worker's ponds", PondScope::Only({p2}), filter({}, "", "", "B2035"), V{c}},
      {"worker without ponds", PondScope::Only({}), filter({}, "", "", ""), V{}},
  };
  auto conn = s.Acquire();
  for (const auto& k : cases) {
    auto page = ListBatches(conn, k.scope, k.filter, {});
    ASSERT_TRUE(page.ok()) << page.message();
    V got;
    for (const auto& row : page->list) got.push_back(row["id"].get<int64_t>());
    EXPECT_EQ(got, k.want) << k.what;
    // The total counts all matches and not the rows of one page; here the two agree because each
    // result fits on the first page.
    EXPECT_EQ(page->total, static_cast<int64_t>(k.want.size())) << k.what;
  }
  // Two rows a page: c and b fill the first, so the second holds only a while the total stays 3.
  auto second = ListBatches(conn, PondScope::Every(), filter({}, "", "", "B2035"), db::Page{2, 2});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->total, 3);
  ASSERT_EQ(second->list.size(), 1u);
  EXPECT_EQ(second->list[0]["id"], a);
  auto row = ListBatches(conn, PondScope::Every(), filter(p2, "", "", ""), {});
  ASSERT_EQ(row->list.size(), 1u);
  EXPECT_EQ(row->list[0]["pond_name"], "B02号塘");
  EXPECT_EQ(row->list[0]["pond_no"], "B02");
  EXPECT_EQ(row->list[0]["feed_total"], 12.5);
  // No harvest was entered, so the sum must come out as 0 and not as null.
  EXPECT_EQ(row->list[0]["harvest_total"], 0);

  // Options: batches in farming only, in scope and pond.
  auto ids = [&](const PondScope& scope, std::optional<int64_t> pond) {
    V out;
    auto l = BatchOptions(conn, scope, pond);
    EXPECT_TRUE(l.ok()) << l.message();
    // Keeps only numbers that begin with B2035: rfind with position 0 can match nowhere but at the
    // start.
    for (const auto& r : *l)
      if (r["batch_no"].get<std::string>().rfind("B2035", 0) == 0) out.push_back(r["id"]);
    return out;
  };
  // a is finished and gone is deleted, which leaves c and b.
  EXPECT_EQ(ids(PondScope::Every(), std::nullopt), (V{c, b}));
  EXPECT_EQ(ids(PondScope::Every(), p1), V{b});
  // A pond outside the scope gives an empty list, not an error.
  EXPECT_EQ(ids(PondScope::Only({p1}), p2), V{});
  auto options = BatchOptions(conn, PondScope::Every(), p2);
  // Comparing the whole text pins the names and order of the keys, so reordering the columns in
  // the query for the options fails here. The weight is 100 × 50 g = 5 kg, written as 5.0 because
  // it is a float.
  EXPECT_EQ((*options)[0].dump(), R"({"id":)" + std::to_string(c) +
                                      R"(,"batch_no":"B2035-003","species":"草鱼","pond_id":)" +
                                      std::to_string(p2) +
                                      R"(,"pond_name":"B02号塘","est_weight":5.0})");
}

}  // namespace
}  // namespace tidemarsh::domain
