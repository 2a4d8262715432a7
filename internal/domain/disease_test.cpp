/*
 * Checks the disease services against a real SQLite store, from case numbers and batch lookup to
 * medication, voiding, refusals and lists. The DiseaseRules tests write rows by hand into a store
 * of their own, while the DiseaseService tests each build a Farm and go through the services. Most
 * steps of a service test share one open transaction, so later checks see earlier uncommitted
 * writes and the order of the steps matters. Expected dates hang on the fixed kToday and kNow,
 * which lie on 2031-05-06, and on the sample inputs starting on 2031-05-01.
 */
#include "internal/domain/disease.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/database/store.h"
#include "internal/domain/disease_repository.h"
#include "internal/domain/stock.h"
#include "internal/domain/supplies_testing.h"
#include "internal/domain/withdrawal.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

// GoogleTest builds a new fixture object for each test, so no rows carry over from one test to the
// next.
class DiseaseRules : public ::testing::Test {
 protected:
  // Opening the store also prepares the tables, since the tests insert into them without creating
  // any.
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("data/tidemarsh.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
  }
  // A failed ASSERT here leaves only this helper; the test is marked failed but runs on.
  void Exec(const std::string& sql, const db::Params& p = {}) {
    auto r = store_->Exec(sql, p);
    ASSERT_TRUE(r.ok()) << r.message();
  }
  // Writes the row directly, not through CreateDisease, so that a test can store a number of any
  // form, well-formed or not.
  void AddCase(const std::string& no, int deleted = 0) {
    Exec("INSERT INTO disease(disease_no, pond_id, is_deleted) VALUES (?, 1, ?)",
         {no, static_cast<int64_t>(deleted)});
  }
  // Only asks for the number and lets the transaction end without a commit. Nothing is reserved,
  // so two calls with no new case in between return the same number.
  std::string Next(const std::string& year) {
    auto tx = store_->Begin();
    EXPECT_TRUE(tx.ok());
    auto n = NextDiseaseNo(*tx, year);
    EXPECT_TRUE(n.ok()) << n.message();
    return n.ok() ? *n : "";
  }
  // Declared before store_ so that it is destroyed after it: the database is closed before its
  // directory goes.
  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
};

TEST_F(DiseaseRules, NumbersFollowTheHighestOfTheYearDeletedIncluded) {
  // With no case in the year, counting starts at 1, padded to three digits.
  EXPECT_EQ(Next("2031"), "D-2031-001");
  AddCase("D-2031-001");
  EXPECT_EQ(Next("2031"), "D-2031-002");
  // A gap below the highest is not reused, and a deleted case keeps its number.
  AddCase("D-2031-007", 1);
  EXPECT_EQ(Next("2031"), "D-2031-008");
  // Other years and other forms do not count.
  AddCase("D-2030-050");
  // These three differ from the proper form in one way each: a non-digit in the tail, a lower-case
  // prefix and an underscore for the hyphen. SQLite's LIKE ignores ASCII case, so the prefix needs
  // a stricter match; if the second counted, the next number would be 501.
  AddCase("D-2031-x99");
  AddCase("d-2031-500");
  AddCase("D_2031-600");
  EXPECT_EQ(Next("2031"), "D-2031-008");
  // Each year has its own sequence: 2030 goes on from its 050, untouched by the numbers of 2031.
  EXPECT_EQ(Next("2030"), "D-2030-051");
  // Three digits are a minimum width, not a limit. From here on text order no longer follows the
  // number, as "1000" sorts before "999".
  AddCase("D-2031-999");
  EXPECT_EQ(Next("2031"), "D-2031-1000");
}

TEST_F(DiseaseRules, CaseBatchIsTheNewestInFarmingOrAMatchingLiveOne) {
  Exec("INSERT INTO pond(pond_no, name, status) VALUES ('T1', '测试塘', '养殖中')");
  const int64_t pond = store_->QueryInt("SELECT id FROM pond WHERE pond_no = 'T1'").value();
  // Inserts a batch and finds its id again by batch_no, so each call needs a number of its own.
  // The stock date is the same for all, which leaves the id to decide which is newest.
  auto add = [&](const char* no, const char* species, const char* status, int deleted,
                 int64_t pond_id) {
    Exec(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, status, is_deleted) "
        "VALUES (?, ?, ?, '2025-01-01', ?, ?)",
        {std::string(no), pond_id, std::string(species), std::string(status),
         static_cast<int64_t>(deleted)});
    return store_->QueryInt("SELECT id FROM batch WHERE batch_no = ?", {std::string(no)}).value();
  };
  // Returns a copy of the lookup, which stays usable after the transaction has ended.
  auto resolve = [&](int64_t pond_id, int64_t batch_id) {
    auto tx = store_->Begin();
    auto r = ResolveCaseBatch(*tx, pond_id, batch_id);
    EXPECT_TRUE(r.ok()) << r.message();
    return *r;
  };
  // With no batch asked for and none in farming, the result is empty but not a mismatch: a case
  // may be opened without a batch.
  EXPECT_FALSE(resolve(pond, 0).batch);
  EXPECT_FALSE(resolve(pond, 0).mismatch);
  const int64_t b1 = add("BT-001", "草鱼", "养殖中", 0, pond);
  const int64_t b2 = add("BT-002", "鲫鱼", "养殖中", 0, pond);
  // This batch and the next have higher ids than b2, but one is finished and the other deleted, so
  // a lookup that forgot either condition would pick the wrong one.
  const int64_t done = add("BT-003", "鲢鱼", "已完结", 0, pond);
  const int64_t gone = add("BT-004", "鳙鱼", "养殖中", 1, pond);
  const int64_t other = add("BT-005", "青鱼", "养殖中", 0, 1);

  // 0 asks for the default batch, which is b2 as the highest id that is live, in farming and in
  // this pond.
  CaseBatchLookup newest = resolve(pond, 0);
  ASSERT_TRUE(newest.batch);
  EXPECT_EQ(newest.batch->id, b2);
  EXPECT_EQ(newest.batch->species, "鲫鱼");
  // A batch named outright wins over the newest one.
  EXPECT_EQ(resolve(pond, b1).batch->id, b1);
  EXPECT_EQ(resolve(pond, done).batch->id, done);  // a named closed batch is still the pond's
  // Deleted, in another pond, negative and unknown: each is reported as a mismatch without falling
  // back to the newest batch. -1 is not read as "none"; only 0 is.
  for (int64_t bad : {gone, other, int64_t{-1}, int64_t{999999}}) {
    CaseBatchLookup r = resolve(pond, bad);
    EXPECT_TRUE(r.mismatch) << bad;
    EXPECT_FALSE(r.batch) << bad;
  }
}

using supplies_testing::Farm;
using supplies_testing::kNow;
using supplies_testing::kToday;

// A valid case that tests spoil or change one field at a time. It names no batch and no species,
// which leaves both for the service to fill in.
DiseaseInput CaseInput(int64_t pond) {
  DiseaseInput in;
  in.pond_id = pond;
  in.symptom = "鱼体表充血";
  in.diagnosis = "细菌性烂鳃病";
  in.deaths = 12;
  in.found_time = "2031-05-01 07:30:00";
  return in;
}

// Three days of dosing from 05-01 end on 05-03, and 7 withdrawal days after that give 2031-05-10,
// the date many checks below rest on.
MedicationInput MedInput(const std::string& drug, double qty) {
  MedicationInput in;
  in.drug_name = drug;
  in.dose = "每袋拌料 40kg";
  in.method = "拌料投喂";
  in.start_date = "2031-05-01";
  in.days = 3;
  in.qty = qty;
  in.withdraw_days = 7;
  return in;
}

TEST(DiseaseService, OpeningAndEditingReadBackThroughTheRepository) {
  Farm f;
  const int64_t pond = f.AddPond("D1");
  f.AddBatch("BD-001", pond);
  const int64_t newest = f.AddBatch("BD-002", pond);
  auto tx = f.store().Begin();
  ASSERT_TRUE(tx.ok());
  DiseaseInput in = CaseInput(pond);
  // Left empty to show that opening a case fills in the current time; an edit refuses the same
  // empty value.
  in.found_time = "";
  auto made = CreateDisease(*tx, in, "技术员", kToday, kNow);
  ASSERT_TRUE(made.ok()) << made.message();
  // Reads the row back through the repository, so the check covers the stored columns and their
  // order and not just the struct the service returned.
  auto found = DiseaseRepository(*tx).FindLive(made->id);
  // Both layers are checked before the double dereference: the query may fail, and it may succeed
  // without finding a row.
  ASSERT_TRUE(found.ok() && found->has_value());
  const Disease& d = **found;
  EXPECT_EQ(d.disease_no, "D-2031-001");
  EXPECT_EQ(d.pond_id, pond);
  // The input named no batch, so the case took the later of the pond's two.
  EXPECT_EQ(d.batch_id, newest);
  EXPECT_EQ(d.species, "草鱼");
  EXPECT_EQ(d.symptom, "鱼体表充血");
  EXPECT_EQ(d.diagnosis, "细菌性烂鳃病");
  EXPECT_EQ(d.deaths, 12);
  EXPECT_EQ(d.found_time, kNow);
  EXPECT_EQ(d.status, "待处理");
  EXPECT_EQ(d.reporter, "技术员");
  EXPECT_EQ(d.created_at, kNow);
  // Opening a case also moves its pond under watch.
  EXPECT_EQ(*tx->QueryText("SELECT status FROM pond WHERE id = ?", {pond}), "病害观察");

  DiseaseInput edit = CaseInput(0);  // pond, batch and species of an edit are ignored
  edit.species = "青鱼";
  edit.status = "已处理";
  edit.remark = "复查";
  // Uses a time other than kNow, so that updated_at can be told apart from created_at.
  auto updated = UpdateDisease(*tx, made->id, edit, "2031-05-07 00:00:00");
  ASSERT_TRUE(updated.ok()) << updated.message();
  EXPECT_EQ(updated->pond_id, pond);
  EXPECT_EQ(updated->species, "草鱼");
  EXPECT_EQ(updated->status, "已处理");
  EXPECT_EQ(updated->remark, "复查");
  // The time from the edit replaces the kNow filled in on opening.
  EXPECT_EQ(updated->found_time, "2031-05-01 07:30:00");
  EXPECT_EQ(updated->updated_at, "2031-05-07 00:00:00");
  ASSERT_TRUE(DeleteDisease(*tx, made->id, kNow).ok());
  EXPECT_FALSE(FindLiveDisease(*tx, made->id)->has_value());
  // The outer star opens the Result and the inner one the optional; an unknown id is a successful
  // call with an empty optional.
  EXPECT_EQ(**FindCasePond(*tx, made->id), pond) << "a deleted case keeps its pond for the scope";
  EXPECT_FALSE(FindCasePond(*tx, 999999)->has_value());
}

TEST(DiseaseService, MedicationTakesTheDrugBooksTheCostAndSetsTheCase) {
  Farm f;
  const int64_t pond = f.AddPond("D1");
  const int64_t batch = f.AddBatch("BD-001", pond);
  // 10 in stock at a price of 12.345; the three decimals make the rounding of the amount visible.
  const int64_t item = f.AddItem("聚维酮碘", 10, 12.345, "渔药");
  int64_t case_id = 0;
  {
    // The case is committed first, so the medication below works in a transaction of its own on a
    // case already stored.
    auto tx = f.store().Begin();
    case_id = CreateDisease(*tx, CaseInput(pond), "技术员", kToday, kNow)->id;
    ASSERT_TRUE(tx->Commit().ok());
  }
  auto tx = f.store().Begin();
  ASSERT_TRUE(tx.ok());
  // The blanks around the name must be trimmed before the stock item is looked up, or the drug
  // would not be found.
  auto made = CreateMedication(*tx, case_id, MedInput("  聚维酮碘 ", 2.5), "系统管理员", kNow);
  ASSERT_TRUE(made.ok()) << made.message();
  auto found = MedicationRepository(*tx).Find(made->id);
  ASSERT_TRUE(found.ok() && found->has_value());
  const Medication& m = **found;
  EXPECT_EQ(m.disease_id, case_id);
  EXPECT_EQ(m.pond_id, pond);
  // The medication input has no batch; this one comes from the case.
  EXPECT_EQ(m.batch_id, batch);
  EXPECT_EQ(m.drug_name, "聚维酮碘");
  EXPECT_EQ(m.dose, "每袋拌料 40kg");
  EXPECT_EQ(m.method, "拌料投喂");
  EXPECT_EQ(m.start_date, "2031-05-01");
  EXPECT_EQ(m.days, 3);
  EXPECT_DOUBLE_EQ(m.qty, 2.5);
  EXPECT_DOUBLE_EQ(m.amount, 30.86);  // 2.5 × 12.345 = 30.8625
  EXPECT_EQ(m.withdraw_days, 7);
  EXPECT_EQ(m.withdraw_until, "2031-05-10");
  EXPECT_EQ(m.operator_name, "系统管理员");
  EXPECT_EQ(m.created_at, kNow);
  // 10 − 2.5 = 7.5.
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {item}), 7.5);
  auto flow = *tx->QueryOne(
      "SELECT type, pond_id, batch_no, flow_date, remark, operator FROM stock_flow "
      "WHERE item_id = ?",
      {item});
  EXPECT_EQ(flow["type"], "用药领用");
  EXPECT_EQ(flow["pond_id"], pond);
  // The movement leaves batch_no empty; the fish batch is carried by the cost row checked below.
  EXPECT_EQ(flow["batch_no"], "");
  // The movement is dated by the start of the medication, not by the day it was entered.
  EXPECT_EQ(flow["flow_date"], "2031-05-01");
  EXPECT_EQ(flow["remark"], "用药记录自动扣减");
  EXPECT_EQ(flow["operator"], "系统管理员");
  auto cost = *tx->QueryOne(
      "SELECT batch_id, amount, period, remark FROM cost_alloc WHERE source = '用药领用'");
  EXPECT_EQ(cost["batch_id"], batch);
  // Equals the medication's amount, so the rounded value is booked and not the raw 30.8625.
  EXPECT_DOUBLE_EQ(cost["amount"].get<double>(), 30.86);
  EXPECT_EQ(cost["period"], "2031-05");
  EXPECT_EQ(cost["remark"], "用药自动归集");
  EXPECT_EQ(*tx->QueryText("SELECT status FROM disease WHERE id = ?", {case_id}), "用药中");
  // The end date itself is the first day a sale may go through: 05-09 is refused, 05-10 passes.
  EXPECT_EQ(CheckWithdrawal(*tx, pond, batch, "2031-05-09", "2031-05-09").kind(),
            ErrorKind::kWithdrawalRefused);
  EXPECT_TRUE(CheckWithdrawal(*tx, pond, batch, "2031-05-10", "2031-05-10").ok());

  // Nothing taken (no quantity, or "不扣库存" for a drug with or without a
  // stock item): no movement, amount 0, no cost row; only the choice is marked.
  struct Case {
    const char* drug;
    double qty;
    bool no_stock;
  };
  for (const Case& c :
       {Case{"聚维酮碘", 0, false}, Case{"库里没有的药", 5, true}, Case{"聚维酮碘", 5, true}}) {
    MedicationInput in = MedInput(c.drug, c.qty);
    in.no_stock = c.no_stock;
    auto none = CreateMedication(*tx, case_id, in, "系统管理员", kNow);
    ASSERT_TRUE(none.ok()) << none.message();
    EXPECT_EQ(none->amount, 0) << c.drug;
    auto stored = MedicationRepository(*tx).Find(none->id);
    // Shows that quantity 0 alone does not set the mark; it follows the input's choice.
    EXPECT_EQ((*stored)->no_stock, c.no_stock) << c.drug;
  }
  // Even with quantity 0 the drug must exist in the stock unless no_stock is set.
  auto refused = CreateMedication(*tx, case_id, MedInput("库里没有的药", 0), "系统管理员", kNow);
  EXPECT_EQ(refused.status().kind(), ErrorKind::kInvalidInput);
  EXPECT_EQ(refused.message(), kDrugNotInStock);
  // Stock, movements and cost rows are still those of the first medication, so neither the three
  // empty ones nor the refusal left a trace.
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {item}), 7.5);
  EXPECT_EQ(*tx->QueryInt("SELECT COUNT(*) FROM stock_flow WHERE item_id = ?", {item}), 1);
  EXPECT_EQ(*tx->QueryInt("SELECT COUNT(*) FROM cost_alloc WHERE source = '用药领用'"), 1);
}

TEST(DiseaseService, VoidingAMedicationReversesWhatItTookAndItsWithdrawal) {
  Farm f;
  const int64_t pond = f.AddPond("D1");
  const int64_t batch = f.AddBatch("BD-001", pond);
  const int64_t item = f.AddItem("聚维酮碘", 10, 12.345, "渔药");
  auto tx = f.store().Begin();
  ASSERT_TRUE(tx.ok());
  const int64_t case_id = CreateDisease(*tx, CaseInput(pond), "技术员", kToday, kNow)->id;
  // The same drug saved twice by a double click: the second is voided.
  MedicationInput shorter = MedInput("聚维酮碘", 1);
  // Dosing ends on 05-03 and 2 more days give 05-05, which puts the sale day 05-06 used below
  // between the ends of the two medications.
  shorter.withdraw_days = 2;  // ends 2031-05-05
  auto kept = CreateMedication(*tx, case_id, shorter, "技术员", kNow);
  auto twice = CreateMedication(*tx, case_id, MedInput("聚维酮碘", 2.5), "技术员", kNow);
  ASSERT_TRUE(kept.ok() && twice.ok());
  // 10 − 1 − 2.5 = 6.5.
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {item}), 6.5);
  // Held until 2031-05-10 by the longer one.
  EXPECT_FALSE(CheckWithdrawal(*tx, pond, batch, "2031-05-06", kToday).ok());

  auto voided = VoidMedication(*tx, twice->id, "场长", "2031-05-06 09:00:00");
  ASSERT_TRUE(voided.ok()) << voided.message();
  EXPECT_EQ(voided->id, twice->id);
  // Exactly what it took comes back (its movement's 2.5, at the item's
  // average price), its cost row goes, the other medication's stays.
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {item}), 9);
  // The highest id is the movement written by the void, as the two withdrawals came before it.
  auto back = *tx->QueryOne(
      "SELECT type, qty, pond_id, flow_date, operator FROM stock_flow WHERE item_id = ? ORDER BY "
      "id DESC LIMIT 1",
      {item});
  EXPECT_EQ(back["type"], "用药冲销");
  EXPECT_EQ(back["qty"], 2.5);
  EXPECT_EQ(back["pond_id"], pond);
  // The return is dated by the day of the void, not by the medication's start on 05-01.
  EXPECT_EQ(back["flow_date"], "2031-05-06");
  EXPECT_EQ(back["operator"], "场长");
  // What is left is the cost of the kept medication, 1 × 12.345 rounded to 12.35.
  EXPECT_EQ(tx->QueryOne("SELECT amount FROM cost_alloc WHERE source = '用药领用'")->dump(),
            R"({"amount":12.35})");
  // Kept as a record, marked; the sale is held only by the standing one.
  auto row = **MedicationRepository(*tx).Find(twice->id);
  EXPECT_EQ(row.voided_at, "2031-05-06 09:00:00");
  EXPECT_EQ(row.voided_by, "场长");
  // The voided medication's 05-10 no longer counts, so the maximum drops to the shorter one's end.
  EXPECT_EQ(*LatestWithdrawUntil(*tx, pond, batch), "2031-05-05");
  EXPECT_TRUE(CheckWithdrawal(*tx, pond, batch, "2031-05-06", kToday).ok());
  // One medication still stands, so the case stays under medication.
  EXPECT_EQ(*tx->QueryText("SELECT status FROM disease WHERE id = ?", {case_id}), "用药中");

  // Twice is refused; voiding the last standing one reopens the case.
  EXPECT_EQ(VoidMedication(*tx, twice->id, "场长", kNow).message(), "该用药记录已作废");
  // An unknown id is told apart from one already voided, which has its own message.
  EXPECT_EQ(VoidMedication(*tx, 999999, "场长", kNow).kind(), ErrorKind::kNotFound);
  ASSERT_TRUE(VoidMedication(*tx, kept->id, "场长", kNow).ok());
  // 9 plus the 1 of the kept medication brings back the full 10.
  EXPECT_DOUBLE_EQ(*tx->QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {item}), 10);
  EXPECT_EQ(*tx->QueryInt("SELECT COUNT(*) FROM cost_alloc WHERE source = '用药领用'"), 0);
  EXPECT_EQ(*tx->QueryText("SELECT status FROM disease WHERE id = ?", {case_id}), "待处理");
  // With every medication voided there is no end date left, and the lookup gives "" and not an
  // error.
  EXPECT_EQ(*LatestWithdrawUntil(*tx, pond, batch), "");

  // A medication that took nothing is voided without touching the stock.
  MedicationInput outside = MedInput("库里没有的药", 5);
  outside.no_stock = true;
  auto none = CreateMedication(*tx, case_id, outside, "技术员", kNow);
  ASSERT_TRUE(none.ok());
  // Compared before and after, because the steps above have already written movements.
  const int64_t flows = *tx->QueryInt("SELECT COUNT(*) FROM stock_flow");
  ASSERT_TRUE(VoidMedication(*tx, none->id, "场长", kNow).ok());
  EXPECT_EQ(*tx->QueryInt("SELECT COUNT(*) FROM stock_flow"), flows);
}

TEST(DiseaseService, ClosingThePondsLastOpenCaseEndsItsWatch) {
  Farm f;
  const int64_t pond = f.AddPond("D1");
  f.AddBatch("BD-001", pond);
  const int64_t bare = f.AddPond("D2");  // no batch in farming
  auto tx = f.store().Begin();
  ASSERT_TRUE(tx.ok());
  // Reads the status anew at each call through the same transaction, so it sees changes not yet
  // committed.
  auto status = [&](int64_t p) {
    return *tx->QueryText("SELECT status FROM pond WHERE id = ?", {p});
  };
  const int64_t first = CreateDisease(*tx, CaseInput(pond), "技术员", kToday, kNow)->id;
  const int64_t second = CreateDisease(*tx, CaseInput(pond), "技术员", kToday, kNow)->id;
  ASSERT_EQ(status(pond), "病害观察");
  // Pond 0 would be refused when opening a case, but an edit ignores the field.
  DiseaseInput close = CaseInput(0);
  close.status = "已处理";
  DiseaseInput medicated = CaseInput(0);
  medicated.status = "用药中";
  // One case closed, one still open: the pond stays under watch.
  ASSERT_TRUE(UpdateDisease(*tx, first, close, kNow).ok());
  EXPECT_EQ(status(pond), "病害观察");
  // A case under medication is still open, so it keeps the watch on.
  ASSERT_TRUE(UpdateDisease(*tx, second, medicated, kNow).ok());
  EXPECT_EQ(status(pond), "病害观察");
  // The last one closed: back to farming.
  ASSERT_TRUE(UpdateDisease(*tx, second, close, kNow).ok());
  EXPECT_EQ(status(pond), "养殖中");
  // Deleting the last open case ends the watch the same way.
  const int64_t third = CreateDisease(*tx, CaseInput(pond), "技术员", kToday, kNow)->id;
  ASSERT_EQ(status(pond), "病害观察");
  ASSERT_TRUE(DeleteDisease(*tx, third, kNow).ok());
  EXPECT_EQ(status(pond), "养殖中");
  // A pond without a batch in farming keeps the status it was given.
  ASSERT_TRUE(tx->Exec("UPDATE pond SET status = '病害观察' WHERE id = ?", {bare}).ok());
  const int64_t lone = CreateDisease(*tx, CaseInput(bare), "技术员", kToday, kNow)->id;
  ASSERT_TRUE(UpdateDisease(*tx, lone, close, kNow).ok());
  EXPECT_EQ(status(bare), "病害观察");
}

TEST(DiseaseService, RefusalsCarryTheirKindAndChangeNothing) {
  Farm f;
  const int64_t pond = f.AddPond("D1");
  const int64_t other = f.AddPond("D2");
  // A live batch of the other pond, so that only the pond check can refuse it.
  const int64_t foreign = f.AddBatch("BD-009", other);
  // Only 2 in stock, which the "drug short" row exceeds by asking for 3.
  f.AddItem("敌百虫", 2, 30, "渔药");
  int64_t live = 0, gone = 0;
  {
    // Committed before the snapshot, so that both cases exist for each of the later transactions.
    auto tx = f.store().Begin();
    live = CreateDisease(*tx, CaseInput(pond), "技术员", kToday, kNow)->id;
    gone = CreateDisease(*tx, CaseInput(pond), "技术员", kToday, kNow)->id;
    ASSERT_TRUE(DeleteDisease(*tx, gone, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  // Spoils one field of an otherwise valid input, so the refusal can only come from the rule under
  // test.
  auto case_with = [&](std::function<void(DiseaseInput&)> change) {
    DiseaseInput in = CaseInput(pond);
    change(in);
    return in;
  };
  auto med_with = [&](std::function<void(MedicationInput&)> change) {
    MedicationInput in = MedInput("敌百虫", 1);
    change(in);
    return in;
  };
  // Taken after the setup and compared at the end, so it covers exactly the refused calls.
  const std::string before = f.Snapshot();
  struct Case {
    const char* what;
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"no pond",
       [&](auto& tx) {
         return CreateDisease(tx, case_with([](auto& i) { i.pond_id = 0; }), "u", kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "请选择塘口并填写症状"},
      {"no such pond",
       [&](auto& tx) {
         return CreateDisease(tx, case_with([](auto& i) { i.pond_id = 999999; }), "u", kToday, kNow)
             .status();
       },
       ErrorKind::kNotFound, "塘口不存在"},
      {"foreign batch",
       [&](auto& tx) {
         return CreateDisease(tx, case_with([&](auto& i) { i.batch_id = foreign; }), "u", kToday,
                              kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "所选批次与塘口不匹配"},
      {"no symptom",
       [&](auto& tx) {
         // A lone blank counts as empty, so the text is trimmed before the check.
         return UpdateDisease(tx, live, case_with([](auto& i) { i.symptom = " "; }), kNow).status();
       },
       ErrorKind::kInvalidInput, "病害症状不能为空"},
      {"found time",
       [&](auto& tx) {
         // A date without a time is not enough; the full form down to the seconds is required.
         return UpdateDisease(tx, live, case_with([](auto& i) { i.found_time = "2031-05-01"; }),
                              kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "发现时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {"no found time on edit",
       [&](auto& tx) {
         // Opening a case fills in an empty time, but an edit refuses it and does not put a new
         // time over the stored one.
         return UpdateDisease(tx, live, case_with([](auto& i) { i.found_time = ""; }), kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "发现时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {"deaths",
       [&](auto& tx) {
         return CreateDisease(tx, case_with([](auto& i) { i.deaths = -1; }), "u", kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "死亡尾数不能为负数"},
      {"edit of a deleted case",
       [&](auto& tx) { return UpdateDisease(tx, gone, CaseInput(pond), kNow).status(); },
       ErrorKind::kNotFound, "病害单不存在"},
      {"delete twice", [&](auto& tx) { return DeleteDisease(tx, gone, kNow); },
       ErrorKind::kNotFound, "病害单不存在"},
      {"medication of a deleted case",
       [&](auto& tx) {
         return CreateMedication(tx, gone, MedInput("敌百虫", 1), "u", kNow).status();
       },
       ErrorKind::kNotFound, "病害单不存在"},
      {"drug short",
       [&](auto& tx) {
         // The message states what is in stock, with two decimals, not what was asked for.
         return CreateMedication(tx, live, MedInput("敌百虫", 3), "u", kNow).status();
       },
       ErrorKind::kStockShort, "渔药库存不足，当前库存 2.00"},
      {"no drug",
       [&](auto& tx) {
         return CreateMedication(tx, live, med_with([](auto& m) { m.drug_name = " "; }), "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "药品名称与用药日期不能为空"},
      {"start date",
       [&](auto& tx) {
         return CreateMedication(tx, live, med_with([](auto& m) { m.start_date = "2031/05/01"; }),
                                 "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "用药日期格式应为 YYYY-MM-DD"},
      {"negative qty",
       [&](auto& tx) {
         return CreateMedication(tx, live, med_with([](auto& m) { m.qty = -1; }), "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "领用数量不能为负数"},
      {"absurd qty",
       [&](auto& tx) {
         // 1e308 is a finite, positive double, so neither a sign check nor a test for infinity
         // would stop it; it takes an upper bound.
         return CreateMedication(tx, live, med_with([](auto& m) { m.qty = 1e308; }), "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "领用数量超出范围"},
      {"days",
       [&](auto& tx) {
         return CreateMedication(tx, live, med_with([](auto& m) { m.days = 100000; }), "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "用药天数超出范围"},
      {"withdrawal days",
       [&](auto& tx) {
         return CreateMedication(tx, live, med_with([](auto& m) { m.withdraw_days = 100000; }), "u",
                                 kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "休药天数超出范围"},
      {"found after today",
       [&](auto& tx) {
         // The first second of the day after kToday, which is the closest value that has to be
         // refused.
         return CreateDisease(tx, case_with([](auto& i) { i.found_time = "2031-05-07 00:00:00"; }),
                              "u", kToday, kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "发现时间不能晚于今天"},
      {"edited to after today",
       [&](auto& tx) {
         // UpdateDisease takes no separate today, so kNow is the only date this call gives it to
         // measure against.
         return UpdateDisease(tx, live,
                              case_with([](auto& i) { i.found_time = "2031-06-01 08:00:00"; }),
                              kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "发现时间不能晚于今天"},
      {"medication after today",
       [&](auto& tx) {
         return CreateMedication(tx, live, med_with([](auto& m) { m.start_date = "2031-05-07"; }),
                                 "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "用药日期不能晚于今天"},
      {"end past the calendar",
       [&](auto& tx) {
         // Three days from 9999-12-30 already end on 10000-01-01, past what a four-digit year can
         // hold. The start is also after today, so the expected message fixes which of the two
         // checks comes first.
         return CreateMedication(tx, live, med_with([](auto& m) { m.start_date = "9999-12-30"; }),
                                 "u", kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "休药期超出可记录的日期范围"},
  };
  for (const auto& c : cases) {
    // Each refusal gets its own transaction, which ends without a commit, so no row of the table
    // depends on the one before.
    auto tx = f.store().Begin();
    ASSERT_TRUE(tx.ok());
    Status st = c.run(*tx);
    // EXPECT and not ASSERT, so one wrong row does not hide the rest; `what` names the row in the
    // output.
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(f.Snapshot(), before);
}

TEST(DiseaseService, ListsByScopeFilterAndLiteralKeyword) {
  Farm f;
  // Hides whatever cases the store may start with, so the totals below count only the three made
  // here.
  f.Exec("UPDATE disease SET is_deleted = 1");
  const int64_t east = f.AddPond("东湖");
  const int64_t west = f.AddPond("西湖");
  int64_t a = 0, b = 0, c = 0;
  {
    auto tx = f.store().Begin();
    DiseaseInput in = CaseInput(east);
    // The "_" here and the "%" in the next symptom are wildcards in LIKE; the keyword rows below
    // search for them as plain characters.
    in.symptom = "烂鳃_重";
    a = CreateDisease(*tx, in, "u", kToday, kNow)->id;
    in.symptom = "白点 100%";
    b = CreateDisease(*tx, in, "u", kToday, kNow)->id;
    in = CaseInput(west);
    // Opened as already closed, which gives the status filter exactly one match.
    in.status = "已处理";
    c = CreateDisease(*tx, in, "u", kToday, kNow)->id;
    // Neither drug is in the stock, so no_stock is what lets the medications be recorded at all.
    MedicationInput older = MedInput("旧药", 0);
    older.no_stock = true;
    ASSERT_TRUE(CreateMedication(*tx, a, older, "u", kNow).ok());
    MedicationInput newer = MedInput("新药", 0);
    newer.no_stock = true;
    // Starts on 05-06, so dosing ends on 05-08 and the withdrawal on 05-15. It is also inserted
    // last, and its higher id makes it the case's latest medication.
    newer.start_date = kToday;
    ASSERT_TRUE(CreateMedication(*tx, a, newer, "u", kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  struct Case {
    PondScope scope;
    DiseaseFilter filter;
    std::vector<int64_t> ids;  // newest first
  } cases[] = {
      {PondScope::Every(), {}, {c, b, a}},
      {PondScope::Only({east}), {}, {b, a}},
      {PondScope::Only({}), {}, {}},
      {PondScope::Every(), {west, "", ""}, {c}},
      {PondScope::Every(), {std::nullopt, "已处理", ""}, {c}},
      {PondScope::Every(), {std::nullopt, "", "_"}, {a}},  // literal
      {PondScope::Every(), {std::nullopt, "", "%"}, {b}},
      {PondScope::Every(), {std::nullopt, "", " 西湖 "}, {c}},  // the pond's name
      {PondScope::Only({east}), {std::nullopt, "", "西湖"}, {}},
  };
  // Lists need only a plain connection, and they see the rows because the transaction above was
  // committed.
  auto conn = f.store().Acquire();
  for (const auto& cs : cases) {
    auto page = ListDiseases(conn, cs.scope, cs.filter, db::Page{1, 20}, kToday);
    ASSERT_TRUE(page.ok()) << page.message();
    std::vector<int64_t> ids;
    // The ids are compared as a sequence, so this checks the order as well as the selection.
    for (const auto& row : page->list) ids.push_back(row["id"].get<int64_t>());
    EXPECT_EQ(ids, cs.ids) << cs.filter.keyword << "/" << cs.filter.status;
    EXPECT_EQ(page->total, static_cast<int64_t>(cs.ids.size()));
  }
  auto all = ListDiseases(conn, PondScope::Every(), {}, db::Page{1, 20}, kToday);
  // Newest first gives c, b, a, so index 2 is the case with the two medications.
  const db::Json& row = all->list[2];
  EXPECT_EQ(row["last_drug"], "新药");
  EXPECT_EQ(row["withdraw_until"], "2031-05-15");
  // From kToday, 05-06, to 05-15 is 9 days.
  EXPECT_EQ(row["withdraw_remaining"], 9);
  EXPECT_EQ(row["pond_name"], "东湖号塘");
  // Case c has no medication: the left join keeps its row with a null drug, and the remaining days
  // come out as 0.
  EXPECT_TRUE(all->list[0]["last_drug"].is_null());
  EXPECT_EQ(all->list[0]["withdraw_remaining"], 0);

  // Both medications belong to the eastern pond, so a scope of the western one must hide them.
  auto meds = ListMedications(conn, PondScope::Only({west}), {}, db::Page{});
  ASSERT_TRUE(meds.ok());
  EXPECT_TRUE(meds->list.empty());
  meds = ListMedications(conn, PondScope::Every(), {std::nullopt, a}, db::Page{});
  ASSERT_EQ(meds->list.size(), 2u);
  EXPECT_EQ(meds->total, 2);
  EXPECT_EQ(meds->list[0]["drug_name"], "新药") << "newest first";
  EXPECT_EQ(meds->list[0]["pond_name"], "东湖号塘");
}

}  // namespace
}  // namespace tidemarsh::domain
