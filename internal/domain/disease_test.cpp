#include "internal/domain/disease.h"

#include <gtest/gtest.h>

#include "internal/database/store.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

class DiseaseRules : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("data/tidemarsh.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
  }
  void Exec(const std::string& sql, const db::Params& p = {}) {
    auto r = store_->Exec(sql, p);
    ASSERT_TRUE(r.ok()) << r.message();
  }
  void AddCase(const std::string& no, int deleted = 0) {
    Exec("INSERT INTO disease(disease_no, pond_id, is_deleted) VALUES (?, 1, ?)",
         {no, static_cast<int64_t>(deleted)});
  }
  std::string Next(const std::string& year) {
    auto tx = store_->Begin();
    EXPECT_TRUE(tx.ok());
    auto n = nextDiseaseNo(*tx, year);
    EXPECT_TRUE(n.ok()) << n.message();
    return n.ok() ? *n : "";
  }
  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
};

TEST_F(DiseaseRules, NumbersFollowTheHighestOfTheYearDeletedIncluded) {
  EXPECT_EQ(Next("2031"), "D-2031-001");
  AddCase("D-2031-001");
  EXPECT_EQ(Next("2031"), "D-2031-002");
  // A gap below the highest is not reused, and a deleted case keeps its number.
  AddCase("D-2031-007", 1);
  EXPECT_EQ(Next("2031"), "D-2031-008");
  // Other years and other forms do not count.
  AddCase("D-2030-050");
  AddCase("D-2031-x99");
  AddCase("d-2031-500");
  AddCase("D_2031-600");
  EXPECT_EQ(Next("2031"), "D-2031-008");
  EXPECT_EQ(Next("2030"), "D-2030-051");
  AddCase("D-2031-999");
  EXPECT_EQ(Next("2031"), "D-2031-1000");
}

TEST_F(DiseaseRules, CaseBatchIsTheNewestInFarmingOrAMatchingLiveOne) {
  Exec("INSERT INTO pond(pond_no, name, status) VALUES ('T1', '测试塘', '养殖中')");
  const int64_t pond = store_->QueryInt("SELECT id FROM pond WHERE pond_no = 'T1'").value();
  auto add = [&](const char* no, const char* species, const char* status, int deleted,
                 int64_t pond_id) {
    Exec(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, status, is_deleted) "
        "VALUES (?, ?, ?, '2025-01-01', ?, ?)",
        {std::string(no), pond_id, std::string(species), std::string(status),
         static_cast<int64_t>(deleted)});
    return store_->QueryInt("SELECT id FROM batch WHERE batch_no = ?", {std::string(no)}).value();
  };
  auto resolve = [&](int64_t pond_id, int64_t batch_id) {
    auto tx = store_->Begin();
    auto r = resolveCaseBatch(*tx, pond_id, batch_id);
    EXPECT_TRUE(r.ok()) << r.message();
    return *r;
  };
  EXPECT_FALSE(resolve(pond, 0).batch);
  EXPECT_FALSE(resolve(pond, 0).mismatch);
  const int64_t b1 = add("BT-001", "草鱼", "养殖中", 0, pond);
  const int64_t b2 = add("BT-002", "鲫鱼", "养殖中", 0, pond);
  const int64_t done = add("BT-003", "鲢鱼", "已完结", 0, pond);
  const int64_t gone = add("BT-004", "鳙鱼", "养殖中", 1, pond);
  const int64_t other = add("BT-005", "青鱼", "养殖中", 0, 1);

  CaseBatchLookup newest = resolve(pond, 0);
  ASSERT_TRUE(newest.batch);
  EXPECT_EQ(newest.batch->id, b2);
  EXPECT_EQ(newest.batch->species, "鲫鱼");
  EXPECT_EQ(resolve(pond, b1).batch->id, b1);
  EXPECT_EQ(resolve(pond, done).batch->id, done);  // a named closed batch is still the pond's
  for (int64_t bad : {gone, other, int64_t{-1}, int64_t{999999}}) {
    CaseBatchLookup r = resolve(pond, bad);
    EXPECT_TRUE(r.mismatch) << bad;
    EXPECT_FALSE(r.batch) << bad;
  }
}

}  // namespace
}  // namespace tidemarsh::domain
