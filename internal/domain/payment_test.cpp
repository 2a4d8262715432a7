// Payments and the settlement they move, on a real database without HTTP.
#include "internal/domain/payment.h"

#include <gtest/gtest.h>

#include "internal/domain/harvest.h"
#include "internal/domain/harvest_repository.h"
#include "internal/domain/sales_testing.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

using namespace sales_testing;  // NOLINT

// Gives each test its own store with one stocked pond and one customer; the helpers below book
// orders and payments through the services at the fixed time kNow.
class PaymentService : public ::testing::Test {
 protected:
  void SetUp() override {
    pond_ = MakePond(s(), "PAY1");
    MakeBatch(s(), Stocking(pond_, 100000, "50 g"));  // the fish sold
    customer_ = MakeCustomer(s(), "绿洲收购站");
  }
  db::Store& s() { return t_.store(); }
  // A committed order of `amount` yuan (100 kg).
  int64_t NewOrder(double amount) {
    HarvestInput in;
    in.pond_id = pond_;
    in.customer_id = customer_;
    in.net = 100;
    // With 100 kg net, the price is a hundredth of the amount: 1000 yuan gives 10 a kilogram.
    in.price = amount / 100;
    in.harvest_date = "2031-05-05";
    int64_t id = 0;
    Status st = CommitAfter(s(), [&](db::Store::Tx& tx) {
      auto h = CreateHarvest(tx, in, "张三", kNow);
      if (h.ok()) id = h->id;
      return h.status();
    });
    // EXPECT rather than ASSERT, since ASSERT returns without a value and would not compile in a
    // function that returns one.
    EXPECT_TRUE(st.ok()) << st.message();
    return id;
  }
  Result<Settlement> Pay(int64_t order, double amount, const std::string& paid_at = "") {
    PaymentInput in;
    in.amount = amount;
    in.paid_at = paid_at;
    in.method = "微信";
    in.voucher_no = "WX01";
    // Replaced inside the callback; if that never ran, the caller would see this kInternal message
    // instead of a booking.
    Result<Settlement> out = Status::Internal("not run");
    Status st = CommitAfter(s(), [&](db::Store::Tx& tx) {
      out = BookPayment(tx, order, in, "会计", kNow);
      return out.status();
    });
    return out;
  }
  Harvest Order(int64_t id) {
    auto conn = s().Acquire();
    // The first * opens the Result, the second the optional, so the id must belong to an existing
    // order.
    return **FindHarvest(conn, id);
  }

  testing::TempStore t_;
  int64_t pond_ = 0, customer_ = 0;
};

TEST_F(PaymentService, PaymentsRaiseThePaidAmountAndSettle) {
  const int64_t id = NewOrder(1000);
  // The steps build on one another: 400 leaves 600 open, 599.99 leaves 0.01, and 0.0105 is taken
  // as 0.01 and settles. Unrounded, the last would exceed what is open.
  struct Step {
    double amount;
    double paid;
    const char* state;
  } steps[] = {
      {400, 400, kPartlyPaid},
      {599.99, 999.99, kPartlyPaid},
      {0.0105, 1000, kSettled},  // taken at 0.01
  };
  for (const auto& st : steps) {
    auto r = Pay(id, st.amount);
    ASSERT_TRUE(r.ok()) << st.amount << ": " << r.message();
    EXPECT_EQ(r->paid_amount, st.paid) << st.amount;
    EXPECT_EQ(r->settle_status, st.state) << st.amount;
    EXPECT_EQ(r->order_no, "C-20310505-001");
    // Read again from the database, because the returned settlement alone would not show that the
    // order row was updated.
    const Harvest h = Order(id);
    EXPECT_EQ(h.paid_amount, st.paid);
    EXPECT_EQ(h.settle_status, st.state);
    EXPECT_EQ(h.updated_at, kNow);
  }
  // A second order, paid in full at once and dated the day before its harvest: an earlier date is
  // accepted, unlike one after the booking day.
  auto last = Pay(NewOrder(50), 50, "2031-05-04");
  ASSERT_TRUE(last.ok()) << last.message();
  auto conn = s().Acquire();
  auto row = HarvestRepository(conn).FindPayment(last->payment.id);
  ASSERT_TRUE(row.ok() && row->has_value());
  const Payment& p = **row;
  EXPECT_EQ(p.harvest_id, last->payment.harvest_id);
  EXPECT_EQ(p.amount, 50);
  EXPECT_EQ(p.paid_at, "2031-05-04");
  EXPECT_EQ(p.method, "微信");
  EXPECT_EQ(p.voucher_no, "WX01");
  EXPECT_EQ(p.operator_name, "会计");
  EXPECT_EQ(p.created_at, kNow);
  // The payment rows add up to the paid amount, each taken at two decimals.
  EXPECT_EQ(
      *conn.QueryFloat("SELECT ROUND(SUM(amount), 2) FROM payment WHERE harvest_id = ?", {id}),
      1000);
  // No date: the day the payment is booked.
  EXPECT_EQ(
      *conn.QueryText("SELECT paid_at FROM payment WHERE harvest_id = ? ORDER BY id LIMIT 1", {id}),
      "2031-05-06");
}

TEST_F(PaymentService, RefusalsCarryTheirKindAndWriteNothing) {
  const int64_t id = NewOrder(1000);
  // Leaves 0.01 outstanding, the limit the 0.02 case runs into.
  ASSERT_TRUE(Pay(id, 999.99).ok());
  const int64_t gone = NewOrder(500);
  // Marked deleted directly: the retention rule refuses deleting a sale this recent.
  ASSERT_TRUE(s().Exec("UPDATE harvest SET is_deleted = 1 WHERE id = ?", {gone}).ok());
  // Each case breaks one rule: 0.004 rounds to 0, 2031-5-6 lacks its zeros, 2031-05-07 is the day
  // after kNow, and 0 is no order's id.
  struct Case {
    int64_t order;
    double amount;
    std::string paid_at;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {id, 0, "", ErrorKind::kInvalidInput, "回款金额必须大于 0"},
      {id, 0.004, "", ErrorKind::kInvalidInput, "回款金额必须大于 0"},
      {id, -5, "", ErrorKind::kInvalidInput, "回款金额必须大于 0"},
      {id, 1, "2031-5-6", ErrorKind::kInvalidInput, "回款日期必须是有效日期（YYYY-MM-DD）"},
      {id, 1, "2031-05-07", ErrorKind::kInvalidInput, "回款日期不能晚于今天"},
      {id, 0.02, "", ErrorKind::kInvalidInput, "回款金额不能大于待回款金额 0.01 元"},
      {gone, 1, "", ErrorKind::kNotFound, "出鱼单不存在"},
      {0, 1, "", ErrorKind::kNotFound, "出鱼单不存在"},
  };
  // Taken after the setup writes, so a later difference could only come from a refused payment.
  const std::string before = Snapshot(s());
  for (const auto& c : cases) {
    auto r = Pay(c.order, c.amount, c.paid_at);
    EXPECT_EQ(r.kind(), c.kind) << c.amount << " " << c.paid_at << ": " << r.message();
    EXPECT_EQ(r.message(), c.message) << c.amount << " " << c.paid_at;
  }
  EXPECT_EQ(Snapshot(s()), before);
}

TEST_F(PaymentService, AVoidedPaymentLeavesThePaidAmountToTheOthers) {
  const int64_t id = NewOrder(1000);
  // 400.1 and 599.9 make up the full 1000, so voiding either one must reopen the order.
  auto first = Pay(id, 400.1);
  auto second = Pay(id, 599.9);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_EQ(Order(id).settle_status, kSettled);
  auto run = [&](int64_t payment) {
    Result<Settlement> out = Status::Internal("not run");
    Status st = CommitAfter(s(), [&](db::Store::Tx& tx) {
      out = VoidPayment(tx, payment, "会计", "2031-05-06 10:00:00");
      return out.status();
    });
    return out;
  };
  auto voided = run(second->payment.id);
  ASSERT_TRUE(voided.ok()) << voided.message();
  // 1000 less the voided 599.9: the order falls back from settled to partly paid.
  EXPECT_EQ(voided->paid_amount, 400.1);
  EXPECT_EQ(voided->settle_status, kPartlyPaid);
  EXPECT_EQ(voided->payment.amount, 599.9);
  EXPECT_EQ(Order(id).paid_amount, 400.1);
  EXPECT_EQ(Order(id).settle_status, kPartlyPaid);
  EXPECT_EQ(run(second->payment.id).message(), "该回款记录已作废");
  EXPECT_EQ(run(999999).kind(), ErrorKind::kNotFound);
  // The voided one stays in the history; paying again is allowed up to the
  // amount outstanding once more.
  ASSERT_TRUE(Pay(id, 599.9).ok());
  EXPECT_EQ(Order(id).settle_status, kSettled);
  // Now the first goes too: what stands is the repeated 599.9 payment alone.
  ASSERT_TRUE(run(first->payment.id).ok());
  EXPECT_EQ(Order(id).paid_amount, 599.9);
  auto conn = s().Acquire();
  auto history = ListPayments(conn, id);
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 3u);
  int voided_rows = 0;
  // Each comparison adds 1 for a row with a voiding time; two of the three payments were voided.
  for (const auto& p : *history) voided_rows += p["voided_at"] != "";
  EXPECT_EQ(voided_rows, 2);
  // Newest first, so index 0 is the repeated payment, which still stands and names nobody as its
  // voider.
  EXPECT_EQ((*history)[0]["voided_by"], "");
}

}  // namespace
}  // namespace tidemarsh::domain
