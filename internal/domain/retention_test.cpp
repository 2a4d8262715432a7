// The retention rule of the batch records on a real database.
#include "internal/domain/retention.h"

#include <gtest/gtest.h>

#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

// Exactly two years after 2029-06-15, so a last sale on that day is just free and one on
// 2029-06-16 is held for one more day.
constexpr const char* kToday = "2031-06-15";

class RetentionTest : public ::testing::Test {
 protected:
  // Uses EXPECT because gtest's ASSERT macros need a function returning void; a failed insert is
  // reported with its SQL and the test goes on.
  int64_t Insert(const std::string& sql, const db::Params& params) {
    auto r = t_->Exec(sql, params);
    EXPECT_TRUE(r.ok()) << r.message() << " " << sql;
    return *t_->QueryInt("SELECT last_insert_rowid()");
  }
  // n_ is shared by ponds, batches, sales and disease cases. With one pond made first, the first
  // batch is RB-2, the number the expected messages spell out, so the order of inserts in a test
  // matters.
  int64_t Pond() {
    return Insert("INSERT INTO pond(pond_no, name) VALUES (?, ?)",
                  {"R" + std::to_string(++n_), "留存塘" + std::to_string(n_)});
  }
  int64_t Batch(int64_t pond, const std::string& stocked, const char* status = "已出完") {
    return Insert(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, status) VALUES (?, ?, '草鱼', "
        "?, ?)",
        {"RB-" + std::to_string(++n_), pond, stocked, std::string(status)});
  }
  // A batch of 0 is stored as NULL, which makes an order that belongs to no batch.
  int64_t Sale(int64_t pond, int64_t batch, const std::string& date, int deleted = 0) {
    return Insert(
        "INSERT INTO harvest(order_no, pond_id, batch_id, net, harvest_date, is_deleted) VALUES "
        "(?, ?, ?, 100, ?, ?)",
        {"RC-" + std::to_string(++n_), pond, batch > 0 ? db::Param(batch) : db::Param(nullptr),
         date, int64_t{deleted}});
  }
  // The time of day is added here, so the rule has to cut found_time back to its date before
  // comparing.
  int64_t Disease(int64_t pond, int64_t batch, const std::string& found) {
    return Insert(
        "INSERT INTO disease(disease_no, pond_id, batch_id, found_time) VALUES (?, ?, ?, ?)",
        {"RD-" + std::to_string(++n_), pond, batch > 0 ? db::Param(batch) : db::Param(nullptr),
         found + " 08:00:00"});
  }

  // The rule only reads, so a plain connection serves here in place of the deleting transaction.
  Status Check(Retained what, int64_t id, const std::string& today = kToday) {
    auto conn = t_->Acquire();
    return CheckRetention(conn, what, id, today);
  }

  testing::TempStore t_;
  int n_ = 0;
};

// Covers a plain shift, a leap day moved to a common year and to another leap year, and two texts
// that do not parse and so give "".
TEST(AddYears, KeepsTheDayAndMovesTheLeapDay) {
  EXPECT_EQ(AddYears("2029-06-16", 2), "2031-06-16");
  EXPECT_EQ(AddYears("2028-02-29", 2), "2030-02-28");
  EXPECT_EQ(AddYears("2028-02-29", 4), "2032-02-29");
  EXPECT_EQ(AddYears("2029/06/16", 2), "");
  EXPECT_EQ(AddYears("", 2), "");
}

TEST_F(RetentionTest, RefusesUntilTwoYearsAfterTheLastLiveSale) {
  const int64_t pond = Pond();
  const int64_t sold = Batch(pond, "2029-01-01");
  Sale(pond, sold, "2029-03-01");
  // The later of the two live sales sets the limit. Its id is kept to show that the order and its
  // batch are refused with the same dates.
  const int64_t last = Sale(pond, sold, "2029-06-16");
  Sale(pond, sold, "2031-01-01", /*deleted=*/1);  // a deleted order binds nothing
  const int64_t unsold = Batch(pond, "2031-01-01", "养殖中");
  const int64_t old = Batch(pond, "2027-01-01");
  Sale(pond, old, "2029-06-15");  // two years ago today: free again
  // Has no batch, so its own date counts: 2030-01-10 is held until 2032-01-10.
  const int64_t loose = Sale(pond, 0, "2030-01-10");

  const std::string held = "最后销售于 2029-06-16，档案须保存两年，2031-06-16 前不能删除";
  struct Case {
    Retained what;
    int64_t id;
    std::string message;  // "" when the deletion may go ahead
  } cases[] = {
      {Retained::kBatch, sold, "批次 RB-2 " + held},
      {Retained::kOrder, last, "该销售单所属批次 RB-2 " + held},
      {Retained::kBatch, unsold, ""},
      {Retained::kBatch, old, ""},
      {Retained::kOrder, loose,
       "该销售单最后销售于 2030-01-10，档案须保存两年，2032-01-10 前不能删除"},
      {Retained::kBatch, 99999, ""},
      {Retained::kOrder, 99999, ""},
  };
  // The id 99999 names no row and must pass, since reporting a missing record is left to the
  // caller.
  for (const Case& c : cases) {
    Status st = Check(c.what, c.id);
    if (c.message.empty()) {
      EXPECT_TRUE(st.ok()) << c.id << ": " << st.message();
    } else {
      EXPECT_EQ(st.kind(), ErrorKind::kConflict) << c.id;
      EXPECT_EQ(st.message(), c.message);
    }
  }
  {
    auto conn = t_->Acquire();
    EXPECT_EQ(*RetainedUntil(conn, sold), "2031-06-16");
    EXPECT_EQ(*RetainedUntil(conn, unsold), "");
  }
  // The day itself is the first day the records may go.
  EXPECT_TRUE(Check(Retained::kBatch, sold, "2031-06-16").ok());
}

TEST_F(RetentionTest, ADiseaseCaseIsHeldByItsBatchOrByTheBatchesOfItsPondThen) {
  const int64_t pond = Pond();
  const int64_t batch = Batch(pond, "2030-01-01");
  Sale(pond, batch, "2030-09-01");
  // Becomes RB-4, because the sale before it took number 3. Still being farmed, it holds later
  // cases even though its last sale is older than they are.
  const int64_t farmed = Batch(pond, "2030-10-01", "养殖中");
  Sale(pond, farmed, "2030-12-01");
  const int64_t other_pond = Pond();

  // The disease rows are inserted while this array is built, so all of them exist before the first
  // check. For the case found on 2030-05-01 only RB-2 counts, as RB-4 was stocked in October. For
  // 2031-02-01 both were stocked, but RB-2 was sold out by then, which leaves RB-4.
  struct Case {
    int64_t id;
    std::string message;
  } cases[] = {
      {Disease(pond, batch, "2030-03-01"),
       "该病害单所属批次 RB-2 最后销售于 2030-09-01，档案须保存两年，2032-09-01 前不能删除"},
      // The pond as a whole, while the first batch was farmed.
      {Disease(pond, 0, "2030-05-01"),
       "该病害单所属批次 RB-2 最后销售于 2030-09-01，档案须保存两年，2032-09-01 前不能删除"},
      // After the first batch was sold out: the batch still farmed holds it.
      {Disease(pond, 0, "2031-02-01"),
       "该病害单所属批次 RB-4 最后销售于 2030-12-01，档案须保存两年，2032-12-01 前不能删除"},
      // Before any batch was stocked, or in a pond without sales.
      {Disease(pond, 0, "2029-12-01"), ""},
      {Disease(other_pond, 0, "2030-05-01"), ""},
  };
  for (const Case& c : cases) {
    Status st = Check(Retained::kDiseaseCase, c.id);
    if (c.message.empty()) {
      EXPECT_TRUE(st.ok()) << c.id << ": " << st.message();
    } else {
      EXPECT_EQ(st.message(), c.message) << c.id;
    }
  }
}

}  // namespace
}  // namespace tidemarsh::domain
