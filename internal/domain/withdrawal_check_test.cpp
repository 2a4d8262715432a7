// The withdrawal check on a real database file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/database/store.h"
#include "internal/domain/withdrawal.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

class WithdrawCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = db::Store::Open(dir_.Join("data/tidemarsh.db"));
    ASSERT_TRUE(s.ok()) << s.message();
    store_ = std::move(*s);
  }
  // A medication of the pond (batch 0: given to the pond as a whole).
  void Medicate(int64_t pond, int64_t batch, const std::string& until) {
    auto r = store_->Exec(
        "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, start_date, "
        "withdraw_until) VALUES (1, ?, ?, '氟苯尼考粉', '2026-03-01', ?)",
        {pond, batch > 0 ? db::Param(batch) : db::Param(nullptr), until});
    ASSERT_TRUE(r.ok()) << r.message();
  }
  // The check's answer with the end date it measured against.
  struct WithdrawCheck {
    std::string until;
    Status status;
  };
  // A sale on `date` entered on `today` (the same day unless given).
  WithdrawCheck Check(int64_t pond, int64_t batch, const std::string& date,
                      std::string today = "") {
    if (today.empty()) today = date;
    auto conn = store_->Acquire();
    auto until = LatestWithdrawUntil(conn, pond, batch);
    EXPECT_TRUE(until.ok()) << until.message();
    return {until.ok() ? *until : "?", CheckWithdrawal(conn, pond, batch, date, today)};
  }

  testing::TempDir dir_;
  std::unique_ptr<db::Store> store_;
};

constexpr int64_t kPond = 901;  // no demonstration data touches it

TEST_F(WithdrawCheckTest, RefusesUntilTheLastDayOfThePeriod) {
  EXPECT_TRUE(Check(kPond, 0, "2026-03-08").status.ok());
  Medicate(kPond, 0, "2026-03-10");
  Medicate(kPond, 0, "2026-02-01");
  // The message names the first day a sale is allowed (the end day) and
  // counts the days to it from today, whatever day the sale is dated.
  struct Case {
    const char* date;
    const char* today;
    const char* message;  // "" when the sale is allowed
  } cases[] = {
      {"2026-03-08", "2026-03-08", "该塘口处于休药期，2026-03-10 起方可出鱼销售（剩余 2 天）"},
      {"2026-03-09", "2026-03-09", "该塘口处于休药期，2026-03-10 起方可出鱼销售（剩余 1 天）"},
      {"2025-12-31", "2025-12-31", "该塘口处于休药期，2026-03-10 起方可出鱼销售（剩余 69 天）"},
      // A sale dated back into the period, entered two days before its end.
      {"2026-03-01", "2026-03-08", "该塘口处于休药期，2026-03-10 起方可出鱼销售（剩余 2 天）"},
      // ... and entered after the end: refused, with no days left to count.
      {"2026-03-09", "2026-03-12", "该塘口处于休药期，2026-03-10 起方可出鱼销售"},
      {"2026-03-10", "2026-03-10", ""},
      {"2026-03-11", "2026-03-11", ""},
  };
  for (const auto& c : cases) {
    WithdrawCheck w = Check(kPond, 0, c.date, c.today);
    EXPECT_EQ(w.until, "2026-03-10") << c.date;
    EXPECT_EQ(w.status.message(), c.message) << c.date;
    EXPECT_EQ(w.status.kind(), *c.message ? ErrorKind::kWithdrawalRefused : ErrorKind::kNone)
        << c.date;
  }
}

TEST_F(WithdrawCheckTest, AFailedReadRefusesTheSale) {
  Medicate(kPond, 0, "2026-03-10");
  // The medications cannot be read: whatever the date, the sale is refused
  // with the storage error, never let through as a pond without withdrawal.
  ASSERT_TRUE(store_->Exec("ALTER TABLE medication RENAME TO medication_gone").ok());
  for (const char* date : {"2026-03-08", "2026-03-11", "2030-01-01"}) {
    auto conn = store_->Acquire();
    Status st = CheckWithdrawal(conn, kPond, 0, date, date);
    EXPECT_FALSE(st.ok()) << date;
    EXPECT_EQ(st.kind(), ErrorKind::kInternal) << date;
    EXPECT_NE(st.message().find("medication"), std::string::npos) << st.message();
    EXPECT_FALSE(CheckWithdrawal(conn, kPond, 7, date, date).ok()) << date;
  }
}

TEST_F(WithdrawCheckTest, BatchesOfThePondBindTheirOwnSales) {
  Medicate(kPond, 7, "2026-03-20");
  // The whole pond (no batch) is held by any batch's medication ...
  EXPECT_FALSE(Check(kPond, 0, "2026-03-10").status.ok());
  // ... a sale of that batch too, but not one of another batch.
  EXPECT_FALSE(Check(kPond, 7, "2026-03-10").status.ok());
  WithdrawCheck other = Check(kPond, 8, "2026-03-10");
  EXPECT_TRUE(other.status.ok());
  EXPECT_EQ(other.until, "");
  // A medication given without a batch holds every batch of the pond.
  Medicate(kPond, 0, "2026-03-15");
  WithdrawCheck held = Check(kPond, 8, "2026-03-10");
  EXPECT_EQ(held.until, "2026-03-15");
  EXPECT_EQ(held.status.message(), "该塘口处于休药期，2026-03-15 起方可出鱼销售（剩余 5 天）");
  // Other ponds are free.
  EXPECT_TRUE(Check(kPond + 1, 0, "2026-03-10").status.ok());
}

TEST_F(WithdrawCheckTest, DaylightSavingDaysCountWhole) {
  // Spring forward in New York is 2026-03-08: the span has one 23-hour day.
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  EXPECT_EQ(WithdrawMessage("2026-03-09", "2026-03-07"),
            "该塘口处于休药期，2026-03-09 起方可出鱼销售（剩余 2 天）");
  EXPECT_EQ(WithdrawMessage("2026-11-02", "2026-10-31"),
            "该塘口处于休药期，2026-11-02 起方可出鱼销售（剩余 2 天）");
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(WithdrawCheckTest, MalformedStoredEndDatesHoldThePond) {
  // An end date that is not a date must never free the pond.
  Medicate(kPond, 0, "2026-03-01");
  Medicate(kPond, 0, "2026/03/01");
  WithdrawCheck w = Check(kPond, 0, "2026-03-05");
  EXPECT_FALSE(w.status.ok());
  EXPECT_EQ(w.status.message(), "该塘口处于休药期，2026/03/01 起方可出鱼销售");
}

}  // namespace
}  // namespace tidemarsh::domain
