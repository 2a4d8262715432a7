// Order amounts, settlement states, payment limits, order numbers and the
// batch an order is booked to; the order services on a real database.
#include "internal/domain/harvest.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/database/store.h"
#include "internal/domain/batch.h"
#include "internal/domain/payment.h"
#include "internal/domain/sales_testing.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/temp_store.h"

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

// An order of amount 0 with nothing paid still counts as awaiting payment, and one paid above its
// amount (1000 against 900) is settled. In doubles 0.7 − 0.4 comes out just under 0.3, so a plain
// comparison of paid with amount would call the last case partly paid.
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
  // In doubles 1000 − 999.99 is not exactly 0.01, so these two equalities hold only because
  // Outstanding rounds the difference.
  EXPECT_EQ(Outstanding(1000, 999.99), 0.01);
  EXPECT_EQ(Outstanding(0.3, 0.1), 0.2);
  // The payment is rounded to two decimals before it is judged. 100.0005 becomes 100.00 and fits
  // an outstanding 100, 100.005 becomes 100.01 and is too much, and 0.001 becomes 0 and is refused
  // as not positive. 1e308 checks that a huge amount still ends in the ordinary refusal, although
  // scaling it to cents would overflow a double.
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

// The sequence is padded to three digits but not limited to them, so number 1000 simply makes the
// text longer.
TEST(Harvest, OrderNumbersFollowTheHighestUsed) {
  EXPECT_EQ(FormatOrderNo("2026-03-05", 1), "C-20260305-001");
  EXPECT_EQ(FormatOrderNo("2026-03-05", 1000), "C-20260305-1000");

  testing::TempDir dir;
  auto store = db::Store::Open(dir.Join("data/tidemarsh.db"));
  ASSERT_TRUE(store.ok()) << store.message();
  // Writes the row straight into the table, so that the test picks the order number and the
  // deleted flag itself instead of getting them from CreateHarvest.
  auto insert = [&](const std::string& no, int deleted) {
    auto r = (*store)->Exec(
        "INSERT INTO harvest(order_no, pond_id, harvest_date, is_deleted) VALUES (?, 1, "
        "'2026-03-05', ?)",
        {no, static_cast<int64_t>(deleted)});
    ASSERT_TRUE(r.ok()) << r.message();
  };
  // Each call opens its own transaction and drops it without a commit, so asking for a number
  // reserves nothing: the answer depends only on the rows inserted so far. The checks are EXPECT
  // because ASSERT cannot be used in a lambda that returns a value.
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
  // 002 belongs to a deleted order and still counts, so the next number is 003 and not 002 again.
  EXPECT_EQ(next("2026-03-05"), "C-20260305-003");
  // A gap left by a deleted order is never refilled: the highest counts.
  insert("C-20260305-007", 1);
  EXPECT_EQ(next("2026-03-05"), "C-20260305-008");
  // Other dates and similar prefixes do not count.
  insert("C-20260306-050", 0);
  // This number is one date digit short. It must not count for 6 March, where the highest is 050
  // and the next therefore 051.
  insert("C-2026030-999", 0);
  EXPECT_EQ(next("2026-03-06"), "C-20260306-051");
  EXPECT_EQ(next("2026-03-04"), "C-20260304-001");
  insert("C-20260305-999", 0);
  // After 999 the sequence goes on to 1000 rather than wrapping or failing.
  EXPECT_EQ(next("2026-03-05"), "C-20260305-1000");
}

TEST(Harvest, BatchResolution) {
  testing::TempDir dir;
  auto store = db::Store::Open(dir.Join("data/tidemarsh.db"));
  ASSERT_TRUE(store.ok()) << store.message();
  // last_insert_rowid() is kept per SQLite connection, so the helper depends on Query running on
  // the connection that Exec has just written with.
  auto batch = [&](const std::string& no, int64_t pond, const char* status, int deleted) {
    auto r = (*store)->Exec(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, status, is_deleted) VALUES "
        "(?, ?, ?, '2026-01-01', ?, ?)",
        {no, pond, "鲈" + no, std::string(status), static_cast<int64_t>(deleted)});
    EXPECT_TRUE(r.ok()) << r.message();
    return (*store)->Query("SELECT last_insert_rowid() AS id")->at(0)["id"].get<int64_t>();
  };
  // X1 and X2 share pond, status and stock date, so only the order of insertion tells which one is
  // newer. X3, X4 and X5 are inserted later still, but one is finished, one deleted and one in
  // another pond; a lookup that missed any of these conditions would pick the wrong batch below.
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
  // An id of 0 means that no batch was named, and a negative id is treated the same way.
  HarvestBatch b = resolve(901, 0);
  EXPECT_FALSE(b.mismatch);
  EXPECT_EQ(b.id, newer);
  EXPECT_EQ(b.species, "鲈X2");
  EXPECT_EQ(resolve(901, -3).id, newer);
  EXPECT_EQ(resolve(901, older).id, older);
  EXPECT_EQ(resolve(901, finished).id, finished);  // a named batch need not be in farming
  // A batch that is deleted, in another pond or unknown is reported through the mismatch flag of a
  // successful result, not as an error status; resolve itself expects r.ok().
  EXPECT_TRUE(resolve(901, gone).mismatch);
  EXPECT_TRUE(resolve(901, elsewhere).mismatch);
  EXPECT_TRUE(resolve(901, 99999).mismatch);
  // A pond without batches gives id 0 and no mismatch. CreateHarvest needs the two outcomes apart,
  // because it refuses them with different messages.
  HarvestBatch none = resolve(903, 0);
  EXPECT_FALSE(none.mismatch);
  EXPECT_EQ(none.id, 0);
}

// The farm of the order service tests: a pond with two batches in farming
// (500 kg standing in the newer), a second pond, a customer.
class HarvestService : public ::testing::Test {
 protected:
  // The older batch must be made first, since an order that names no batch goes to the newest one.
  // 100 fish at 50 g stand for 5 kg and 10000 for 500 kg, the figures the weight checks start
  // from. The newer batch gets its own species so that a test can see it copied into an order.
  void SetUp() override {
    pond_ = sales_testing::MakePond(s(), "H01");
    older_ = sales_testing::MakeBatch(s(), sales_testing::Stocking(pond_, 100, "50 g"));
    BatchInput newer = sales_testing::Stocking(pond_, 10000, "50 g");
    newer.species = "加州鲈";
    newer_ = sales_testing::MakeBatch(s(), newer);
    other_pond_ = sales_testing::MakePond(s(), "H02");
    other_batch_ = sales_testing::MakeBatch(s(), sales_testing::Stocking(other_pond_));
    customer_ = sales_testing::MakeCustomer(s(), "鑫源水产");
  }
  db::Store& s() { return t_.store(); }
  // Leaves batch and species unset, so the service has to choose them. The default date must not
  // lie after the day of kNow, or CreateHarvest would refuse the order.
  HarvestInput Order(double net, double price, const std::string& date = "2031-05-05") {
    HarvestInput in;
    in.pond_id = pond_;
    in.customer_id = customer_;
    in.net = net;
    in.price = price;
    in.harvest_date = date;
    return in;
  }
  // The callback can only hand back a Status, so the order is copied out through `out`. If
  // creation fails, the test is marked failed but goes on with an empty Harvest.
  Harvest Create(const HarvestInput& in) {
    Harvest out;
    Status st = sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
      auto h = CreateHarvest(tx, in, "张三", sales_testing::kNow);
      if (h.ok()) out = *h;
      return h.status();
    });
    EXPECT_TRUE(st.ok()) << st.message();
    return out;
  }
  // Reads the row back on a connection of its own after the commit, so that tests compare what the
  // table holds and not just what the service returned.
  Harvest Stored(int64_t id) {
    auto conn = s().Acquire();
    auto h = FindHarvest(conn, id);
    EXPECT_TRUE(h.ok() && h->has_value()) << h.message();
    return h.ok() && h->has_value() ? **h : Harvest{};
  }
  double Standing(int64_t batch) {
    return *s().QueryFloat("SELECT est_weight FROM batch WHERE id = ?", {batch});
  }
  // `until` is the first day on which selling is allowed again, as the refusal text in the tests
  // shows. A batch id of 0 or less is stored as NULL, which ties the treatment to the pond alone.
  void Medicate(int64_t batch, const std::string& until) {
    ASSERT_TRUE(s().Exec("INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, "
                         "start_date, withdraw_until) VALUES (1, ?, ?, '氟苯尼考粉', "
                         "'2031-05-01', ?)",
                         {pond_, batch > 0 ? db::Param(batch) : db::Param(nullptr), until})
                    .ok());
  }

  testing::TempStore t_;
  int64_t pond_ = 0, older_ = 0, newer_ = 0, other_pond_ = 0, other_batch_ = 0, customer_ = 0;
};

TEST_F(HarvestService, CreateWritesEveryFieldAndLowersTheBatch) {
  HarvestInput in = Order(12.346, 10.004);
  in.tare = 0.5;
  in.spec = "1.5斤/尾";
  in.plate = "粤A·88888";
  in.escort = "李四";
  in.remark = "早班";
  // Net and price are rounded before they are multiplied: 12.346 becomes 12.35 and 10.004 becomes
  // 10.00, which gives 123.50. Multiplying the raw values would give 123.509 and so 123.51.
  const Harvest made = Create(in);
  const Harvest h = Stored(made.id);
  EXPECT_EQ(h.order_no, "C-20310505-001");
  EXPECT_EQ(h.pond_id, pond_);
  EXPECT_EQ(h.batch_id, newer_);   // the pond's newest batch in farming
  EXPECT_EQ(h.species, "加州鲈");  // the batch's, when none is given
  EXPECT_EQ(h.net, 12.35);         // at two decimals
  EXPECT_EQ(h.gross, 12.35);       // 0: the net weight
  EXPECT_EQ(h.tare, 0.5);
  EXPECT_EQ(h.price, 10);
  EXPECT_EQ(h.amount, 123.5);
  EXPECT_EQ(h.spec, "1.5斤/尾");
  EXPECT_EQ(h.customer_id, customer_);
  EXPECT_EQ(h.plate, "粤A·88888");
  EXPECT_EQ(h.escort, "李四");
  EXPECT_EQ(h.harvest_date, "2031-05-05");
  EXPECT_EQ(h.settle_status, kAwaitingPayment);
  EXPECT_EQ(h.paid_amount, 0);
  EXPECT_EQ(h.remark, "早班");
  EXPECT_EQ(h.operator_name, "张三");
  EXPECT_EQ(h.created_at, sales_testing::kNow);
  EXPECT_EQ(h.updated_at, sales_testing::kNow);
  EXPECT_FALSE(h.is_deleted);
  EXPECT_EQ(made.order_no, h.order_no);
  EXPECT_EQ(made.amount, h.amount);
  // 500 − 12.35 = 487.65 kg, while the batch the order was not booked to keeps its 5 kg.
  EXPECT_EQ(Standing(newer_), 487.65);
  EXPECT_EQ(Standing(older_), 5);

  // A named batch and species are kept; more than stands empties the batch.
  in = Order(600, 10);
  in.batch_id = older_;
  in.species = "草鱼(大)";
  // 600 kg are sold from a batch of 5 kg. The sale is accepted and the standing weight stops at 0
  // instead of going negative.
  const Harvest named = Stored(Create(in).id);
  EXPECT_EQ(named.order_no, "C-20310505-002");
  EXPECT_EQ(named.batch_id, older_);
  EXPECT_EQ(named.species, "草鱼(大)");
  EXPECT_EQ(Standing(older_), 0);
}

TEST_F(HarvestService, EditRecomputesTheStateAndKeepsWhatIsNotTheUsers) {
  // 100 kg at 10 make an amount of 1000, which the payment below covers in full, so the edits
  // start from a settled order.
  const Harvest made = Create(Order(100, 10));
  ASSERT_TRUE(sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
                PaymentInput p;
                p.amount = 1000;
                return BookPayment(tx, made.id, p, "会计", sales_testing::kNow).status();
              }).ok());
  // Taken before the edits, because they move the order to the older batch and give this weight
  // back.
  const double standing = Standing(newer_);
  // The cases run in sequence on the same order. With 1000 paid, 90 × 10 = 900 is refused, 1000 is
  // still settled and 150 × 10 = 1500 reopens the order as partly paid. The state is read from the
  // table after the refusal too, which shows that the refused edit left it alone.
  struct Case {
    double net;
    ErrorKind kind;
    const char* state;
  } cases[] = {
      {90, ErrorKind::kInvalidInput, kSettled},  // below what was paid: refused
      {100, ErrorKind::kNone, kSettled},         // exactly what was paid
      {150, ErrorKind::kNone, kPartlyPaid},      // raised above it
  };
  for (const auto& c : cases) {
    HarvestInput in = Order(c.net, 10, "2031-05-07");
    in.batch_id = older_;
    Status st = sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
      // The time passed here is a day after the new harvest date; with kNow the date 2031-05-07
      // would be refused as lying in the future.
      return UpdateHarvest(tx, made.id, in, "2031-05-08 00:00:00").status();
    });
    EXPECT_EQ(st.kind(), c.kind) << c.net << ": " << st.message();
    EXPECT_EQ(Stored(made.id).settle_status, c.state) << c.net;
  }
  const Harvest h = Stored(made.id);
  EXPECT_EQ(h.order_no, made.order_no);
  EXPECT_EQ(h.paid_amount, 1000);
  EXPECT_EQ(h.operator_name, "张三");
  EXPECT_EQ(h.created_at, sales_testing::kNow);
  EXPECT_EQ(h.updated_at, "2031-05-08 00:00:00");
  EXPECT_EQ(h.harvest_date, "2031-05-07");
  EXPECT_EQ(h.batch_id, older_);
  EXPECT_EQ(h.species, "");  // an edit does not fill the species in
  EXPECT_EQ(h.amount, 1500);
  // The edit gave the newer batch its 2000 fish back (100 kg at 50 g) and
  // took the older one's 100, all that stood there.
  EXPECT_EQ(standing, 400);
  EXPECT_EQ(Standing(newer_), 500);
  EXPECT_EQ(Standing(older_), 0);

  // The customer an order has may stay after its deletion; another deleted one may not.
  ASSERT_TRUE(sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
                return DeleteCustomer(tx, customer_, sales_testing::kNow).status();
              }).ok());
  // The edit sends the same customer_id as before, now of a deleted customer, and must still pass.
  Status kept = sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
    return UpdateHarvest(tx, made.id, Order(150, 10), sales_testing::kNow).status();
  });
  EXPECT_TRUE(kept.ok()) << kept.message();
}

TEST_F(HarvestService, AnEditAfterThePondsBatchesEndedKeepsTheOrdersBatch) {
  const Harvest made = Create(Order(100, 10));
  ASSERT_EQ(made.batch_id, newer_);
  // Ends both batches of the pond directly in the table, so that the automatic choice finds
  // nothing in farming.
  ASSERT_TRUE(s().Exec("UPDATE batch SET status = '已出完' WHERE pond_id = ?", {pond_}).ok());
  // A new sale naming no batch has none to go to; the edit of the old one
  // keeps its batch (its weight and revenue stay with it).
  Status refused = sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
    return CreateHarvest(tx, Order(5, 10), "张三", sales_testing::kNow).status();
  });
  EXPECT_EQ(refused.message(), "该塘口没有养殖中的批次，请选择出鱼批次");
  Status edited = sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
    // This input names no batch either, like the refused sale above. The difference is that an
    // edit can fall back on the batch the order already has.
    return UpdateHarvest(tx, made.id, Order(120, 10), sales_testing::kNow).status();
  });
  ASSERT_TRUE(edited.ok()) << edited.message();
  EXPECT_EQ(Stored(made.id).batch_id, newer_);
  EXPECT_EQ(Stored(made.id).net, 120);
  // Naming the closed batch still sells from it.
  HarvestInput named = Order(5, 10);
  named.batch_id = older_;
  Status sold = sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
    return CreateHarvest(tx, named, "张三", sales_testing::kNow).status();
  });
  EXPECT_TRUE(sold.ok()) << sold.message();
}

// Sets up one order for each kind of obstacle, then runs a table of calls that must all fail. Each
// case checks both the error kind and the exact message, and a snapshot around the loop shows that
// no refusal left a change behind.
TEST_F(HarvestService, RefusalsCarryTheirKindAndWriteNothing) {
  const Harvest order = Create(Order(100, 10));
  const int64_t empty_pond = sales_testing::MakePond(s(), "H03");
  ASSERT_TRUE(sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
                PaymentInput p;
                p.amount = 500;
                return BookPayment(tx, order.id, p, "会计", sales_testing::kNow).status();
              }).ok());
  const Harvest gone = Create(Order(10, 10));
  // Marked deleted directly: the retention rule refuses deleting a sale this recent.
  ASSERT_TRUE(s().Exec("UPDATE harvest SET is_deleted = 1 WHERE id = ?", {gone.id}).ok());
  const int64_t gone_customer = sales_testing::MakeCustomer(s(), "旧客户");
  ASSERT_TRUE(sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
                return DeleteCustomer(tx, gone_customer, sales_testing::kNow).status();
              }).ok());
  // The treatment is tied to the older batch, so just the cases that name older_ expect the
  // withdrawal refusal.
  Medicate(older_, "2031-05-10");

  // Every case starts from a valid order and spoils one thing, so the message shows which check
  // refused it.
  auto with = [&](std::function<void(HarvestInput&)> change) {
    HarvestInput in = Order(100, 10);
    change(in);
    return in;
  };
  using Run = std::function<Status(db::Store::Tx&)>;
  // The input is captured by value because the call runs later, in the loop, when the temporary it
  // was built from is gone.
  auto create = [](HarvestInput in) -> Run {
    return [in](auto& tx) { return CreateHarvest(tx, in, "张三", sales_testing::kNow).status(); };
  };
  auto update = [](int64_t id, HarvestInput in) -> Run {
    return [id, in](auto& tx) { return UpdateHarvest(tx, id, in, sales_testing::kNow).status(); };
  };
  const ErrorKind kInvalid = ErrorKind::kInvalidInput;
  const std::string withdrawal = "该塘口处于休药期，2031-05-10 起方可出鱼销售（剩余 4 天）";
  // Some cases fix the order of checks and defaults. A missing gross weight takes the net weight,
  // so a tare of 100 on 100 kg is not below it. The edit of order 999999 reports its zero price,
  // so the fields are checked before the order is looked up. The edit to 49 kg makes 490, below
  // the 500 already paid.
  struct Case {
    const char* what;
    Run run;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"no customer", create(with([](auto& in) { in.customer_id = 0; })), kInvalid,
       "请选择塘口与客户"},
      {"not a date", create(with([](auto& in) { in.harvest_date = "2031-02-29"; })), kInvalid,
       "出鱼日期必须是有效日期（YYYY-MM-DD）"},
      {"net rounds to 0", create(with([](auto& in) { in.net = 0.004; })), kInvalid,
       "出鱼净重必须大于 0"},
      {"tare above an absent gross", create(with([](auto& in) { in.tare = 100; })), kInvalid,
       "皮重必须小于毛重"},
      {"worth nothing", create(with([](auto& in) {
         // Both values are positive, but 0.3 × 0.01 = 0.003 rounds to an amount of 0.00.
         in.net = 0.3;
         in.price = 0.01;
       })),
       kInvalid, "销售金额必须大于 0"},
      {"deleted customer", create(with([&](auto& in) { in.customer_id = gone_customer; })),
       kInvalid, "请选择塘口与客户"},
      {"no such pond", create(with([](auto& in) { in.pond_id = 999999; })), kInvalid,
       "请选择塘口与客户"},
      {"batch of another pond", create(with([&](auto& in) { in.batch_id = other_batch_; })),
       kInvalid, "所选批次与塘口不匹配"},
      {"medicated batch", create(with([&](auto& in) { in.batch_id = older_; })),
       ErrorKind::kWithdrawalRefused, withdrawal},
      {"after today", create(with([](auto& in) { in.harvest_date = "2031-05-07"; })), kInvalid,
       "出鱼日期不能晚于今天"},
      {"edit to after today",
       update(order.id, with([](auto& in) { in.harvest_date = "2031-06-01"; })), kInvalid,
       "出鱼日期不能晚于今天"},
      {"pond with no batch in farming", create(with([&](auto& in) { in.pond_id = empty_pond; })),
       kInvalid, "该塘口没有养殖中的批次，请选择出鱼批次"},
      {"edit into the period", update(order.id, with([&](auto& in) { in.batch_id = older_; })),
       ErrorKind::kWithdrawalRefused, withdrawal},
      {"edit below the paid amount", update(order.id, with([](auto& in) { in.net = 49; })),
       kInvalid, "修改后金额小于已回款金额，请先处理回款"},
      {"edit of a deleted order", update(gone.id, Order(10, 10)), ErrorKind::kNotFound,
       "出鱼单不存在"},
      {"edit with a bad field first", update(999999, with([](auto& in) { in.price = 0; })),
       kInvalid, "销售单价必须大于 0"},
      {"delete twice", [&](auto& tx) { return DeleteHarvest(tx, gone.id, "").status(); },
       ErrorKind::kNotFound, "出鱼单不存在"},
  };
  // Taken after the whole setup, so that any difference at the end comes from one of the refused
  // calls.
  const std::string before = sales_testing::Snapshot(s());
  for (const auto& c : cases) {
    Status st = sales_testing::CommitAfter(s(), c.run);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(sales_testing::Snapshot(s()), before);

  // The medications cannot be read: the sale is refused, never let through.
  auto tx = s().Begin();
  // The table is renamed inside a transaction that is never committed. CreateHarvest must run on
  // this same transaction to find the table gone, and the rename disappears with it.
  ASSERT_TRUE(tx->Exec("ALTER TABLE medication RENAME TO medication_away").ok());
  auto unread = CreateHarvest(*tx, Order(10, 10), "张三", sales_testing::kNow);
  EXPECT_EQ(unread.kind(), ErrorKind::kWithdrawalRefused) << unread.message();
}

TEST_F(HarvestService, ListFiltersAndJoins) {
  // The names are chosen for the keyword cases: this pond and the customer below both contain 南,
  // but only the customer has an underscore after it.
  const int64_t south = sales_testing::MakePond(s(), "南湖");
  sales_testing::MakeBatch(s(), sales_testing::Stocking(south));
  const int64_t other = sales_testing::MakeCustomer(s(), "江南_批发");
  auto make = [&](int64_t pond, int64_t customer, const char* date) {
    HarvestInput in = Order(10, 10, date);
    in.pond_id = pond;
    in.customer_id = customer;
    return Create(in).id;
  };
  const int64_t a1 = make(pond_, customer_, "2030-02-27");
  // This order and the next share a date, so their places in the list are decided by id.
  const int64_t a2 = make(south, other, "2030-03-01");
  const int64_t a3 = make(pond_, other, "2030-03-01");
  const int64_t a4 = make(south, customer_, "2030-03-15");
  // 10 kg at 10 make 100, so this payment settles a4 and leaves it the only match for the settled
  // state.
  ASSERT_TRUE(sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
                PaymentInput p;
                p.amount = 100;
                return BookPayment(tx, a4, p, "会计", sales_testing::kNow).status();
              }).ok());
  // Deleted only after its orders exist, because a new order for a deleted customer is refused.
  // The list must still find a2 and a3 by this customer's name.
  ASSERT_TRUE(sales_testing::CommitAfter(s(), [&](db::Store::Tx& tx) {
                return DeleteCustomer(tx, other, sales_testing::kNow).status();
              }).ok());

  auto filter = [](std::function<void(HarvestFilter&)> change) {
    HarvestFilter f;
    f.date_from = "2030-01-01";
    change(f);
    return f;
  };
  using V = std::vector<int64_t>;
  // The date bounds are inclusive: date_to 2030-03-01 keeps both orders of that day. The
  // underscore cases would differ if SQL LIKE read it as a wildcard: "C-2030022_" would find a1,
  // and "南_" would also match the pond 南湖 and add a4.
  struct Case {
    const char* what;
    HarvestFilter filter;
    V want;
  } cases[] = {
      {"newest date first, then newest id", filter([](auto&) {}), V{a4, a3, a2, a1}},
      {"month", filter([](auto& f) { f.month = "2030-03"; }), V{a4, a3, a2}},
      {"dates", filter([](auto& f) { f.date_to = "2030-03-01"; }), V{a3, a2, a1}},
      {"pond", filter([&](auto& f) { f.pond_id = south; }), V{a4, a2}},
      {"state", filter([](auto& f) { f.settle_status = kSettled; }), V{a4}},
      {"a deleted customer's name", filter([](auto& f) { f.keyword = "江南"; }), V{a3, a2}},
      {"pond name", filter([](auto& f) { f.keyword = " 南湖 "; }), V{a4, a2}},
      {"order number", filter([](auto& f) { f.keyword = "C-20300227"; }), V{a1}},
      {"_ is literal", filter([](auto& f) { f.keyword = "C-2030022_"; }), V{}},
      {"_ in a name", filter([](auto& f) { f.keyword = "南_"; }), V{a3, a2}},
      {"% is literal", filter([](auto& f) { f.keyword = "%"; }), V{}},
  };
  const std::string batch_no = *s().QueryText("SELECT batch_no FROM batch WHERE id = ?", {newer_});
  auto conn = s().Acquire();
  for (const auto& c : cases) {
    // The default page must hold all four orders, since the ids are compared with the complete
    // expected list.
    auto page = ListHarvests(conn, c.filter, {});
    ASSERT_TRUE(page.ok()) << c.what << ": " << page.message();
    V got;
    for (const auto& row : page->list) got.push_back(row["id"].get<int64_t>());
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(page->total, static_cast<int64_t>(c.want.size())) << c.what;
  }
  // Page 2 with one row per page. The pond has a3 and a1, newest first, so the page holds a1 while
  // total still counts both.
  auto page = ListHarvests(conn, filter([&](auto& f) { f.pond_id = pond_; }), db::Page{2, 1});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->total, 2);
  ASSERT_EQ(page->list.size(), 1u);
  const db::Json& row = page->list[0];
  EXPECT_EQ(row["id"], a1);
  EXPECT_EQ(row["pond_name"], "H01号塘");
  EXPECT_EQ(row["pond_no"], "H01");
  EXPECT_EQ(row["customer_name"], "鑫源水产");
  EXPECT_EQ(row["batch_no"], batch_no);
  // A malformed month or an impossible date is refused, not ignored; ignoring it would list more
  // than was asked for.
  for (auto bad : {filter([](auto& f) { f.month = "2030-3"; }),
                   filter([](auto& f) { f.date_to = "2030-02-30"; })}) {
    EXPECT_EQ(ListHarvests(conn, bad, {}).kind(), ErrorKind::kInvalidInput);
  }
}

}  // namespace
}  // namespace tidemarsh::domain
