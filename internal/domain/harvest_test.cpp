// Order amounts, settlement states, payment limits, order numbers and the
// batch an order is booked to.
#include "internal/domain/harvest.h"

#include <gtest/gtest.h>

#include "internal/database/store.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::domain {
namespace {

TEST(Harvest, AmountIsRoundedHalfAwayFromZero) {
  struct Case {
    double net, price, amount;
  } cases[] = {
      {500, 12.5, 6250},     {12.35, 10.01, 123.62}, {1.5, 0.01, 0.02},       {0.05, 0.1, 0.01},
      {1000, 18.525, 18525}, {3.3, 3.3, 10.89},      {964.5, 13.7, 13213.65},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OrderAmount(c.net, c.price), c.amount) << c.net << "×" << c.price;
}

TEST(Harvest, SettlementFollowsThePaidAmount) {
  struct Case {
    double paid, amount;
    const char* state;
  } cases[] = {
      {0, 1000, "待回款"},        {400, 1000, "部分回款"}, {999.99, 1000, "部分回款"},
      {1000, 1000, "已结算"},     {1000, 900, "已结算"},   {0, 0, "待回款"},
      {0.7 - 0.4, 0.3, "已结算"},  // binary noise does not leave a cent open
  };
  for (const auto& c : cases)
    EXPECT_EQ(SettleStatus(c.paid, c.amount), c.state) << c.paid << "/" << c.amount;
}

TEST(Harvest, PaymentsAreLimitedToTheOutstandingAmount) {
  EXPECT_EQ(Outstanding(1000, 999.99), 0.01);
  EXPECT_EQ(Outstanding(0.3, 0.1), 0.2);
  struct Case {
    double payment, outstanding;
    const char* refusal;  // "" when allowed
  } cases[] = {
      {600, 600, ""},
      {0.01, 0.01, ""},
      {100.0005, 100, ""},  // booked as 100.00
      {0.02, 0.01, "回款金额不能大于待回款金额 0.01 元"},
      {100.005, 100, "回款金额不能大于待回款金额 100.00 元"},
      {0.001, 0, "回款金额必须大于 0"},
      {0.01, 0, "回款金额不能大于待回款金额 0.00 元"},
      {-5, 100, "回款金额必须大于 0"},
      {1e308, 100, "回款金额不能大于待回款金额 100.00 元"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PaymentRefusal(c.payment, c.outstanding).value_or(""), c.refusal) << c.payment;
}

TEST(Harvest, OrderNumbersFollowTheHighestUsed) {
  EXPECT_EQ(FormatOrderNo("2026-03-05", 1), "C-20260305-001");
  EXPECT_EQ(FormatOrderNo("2026-03-05", 1000), "C-20260305-1000");

  testing::TempDir dir;
  auto store = db::Store::Open(dir.Join("data/tidemarsh.db"));
  ASSERT_TRUE(store.ok()) << store.message();
  auto insert = [&](const std::string& no, int deleted) {
    auto r = (*store)->Exec(
        "INSERT INTO harvest(order_no, pond_id, harvest_date, is_deleted) VALUES (?, 1, "
        "'2026-03-05', ?)",
        {no, static_cast<int64_t>(deleted)});
    ASSERT_TRUE(r.ok()) << r.message();
  };
  auto next = [&](const std::string& date) {
    auto tx = (*store)->Begin();
    EXPECT_TRUE(tx.ok());
    auto no = NextOrderNo(*tx, date);
    EXPECT_TRUE(no.ok()) << no.message();
    return no.ok() ? *no : std::string();
  };
  EXPECT_EQ(next("2026-03-05"), "C-20260305-001");
  insert("C-20260305-001", 0);
  insert("C-20260305-002", 1);
  EXPECT_EQ(next("2026-03-05"), "C-20260305-003");
  // A gap left by a deleted order is never refilled: the highest counts.
  insert("C-20260305-007", 1);
  EXPECT_EQ(next("2026-03-05"), "C-20260305-008");
  // Other dates and similar prefixes do not count.
  insert("C-20260306-050", 0);
  insert("C-2026030-999", 0);
  EXPECT_EQ(next("2026-03-06"), "C-20260306-051");
  EXPECT_EQ(next("2026-03-04"), "C-20260304-001");
  insert("C-20260305-999", 0);
  EXPECT_EQ(next("2026-03-05"), "C-20260305-1000");
}

TEST(Harvest, BatchResolution) {
  testing::TempDir dir;
  auto store = db::Store::Open(dir.Join("data/tidemarsh.db"));
  ASSERT_TRUE(store.ok()) << store.message();
  auto batch = [&](const std::string& no, int64_t pond, const char* status, int deleted) {
    auto r = (*store)->Exec(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, status, is_deleted) VALUES "
        "(?, ?, ?, '2026-01-01', ?, ?)",
        {no, pond, "鲈" + no, std::string(status), static_cast<int64_t>(deleted)});
    EXPECT_TRUE(r.ok()) << r.message();
    return (*store)->Query("SELECT last_insert_rowid() AS id")->at(0)["id"].get<int64_t>();
  };
  const int64_t older = batch("X1", 901, "养殖中", 0);
  const int64_t newer = batch("X2", 901, "养殖中", 0);
  const int64_t finished = batch("X3", 901, "已出塘", 0);
  const int64_t gone = batch("X4", 901, "养殖中", 1);
  const int64_t elsewhere = batch("X5", 902, "养殖中", 0);
  auto resolve = [&](int64_t pond, int64_t id) {
    auto conn = (*store)->Acquire();
    auto r = ResolveHarvestBatch(conn, pond, id);
    EXPECT_TRUE(r.ok()) << r.message();
    return *r;
  };
  HarvestBatch b = resolve(901, 0);
  EXPECT_FALSE(b.mismatch);
  EXPECT_EQ(b.id, newer);
  EXPECT_EQ(b.species, "鲈X2");
  EXPECT_EQ(resolve(901, -3).id, newer);
  EXPECT_EQ(resolve(901, older).id, older);
  EXPECT_EQ(resolve(901, finished).id, finished);  // a named batch need not be in farming
  EXPECT_TRUE(resolve(901, gone).mismatch);
  EXPECT_TRUE(resolve(901, elsewhere).mismatch);
  EXPECT_TRUE(resolve(901, 99999).mismatch);
  HarvestBatch none = resolve(903, 0);
  EXPECT_FALSE(none.mismatch);
  EXPECT_EQ(none.id, 0);
}

}  // namespace
}  // namespace tidemarsh::domain
