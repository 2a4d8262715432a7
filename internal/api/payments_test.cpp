// Payments against harvest orders, settlement, bad input over the sales
// routes, and the races between payments, edits and creations.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "internal/api/sales_test_fixture.h"
#include "internal/base/dates.h"

namespace tidemarsh::api {
namespace {

using namespace sales_testing;  // NOLINT

// Drives the payment routes through a test server and checks the answers against what the database
// then holds. Each test starts with its own server, pond, stocked batch and customer; NewOrder and
// Pay build on these, while Order_ and PaymentSum read the stored totals directly, past the API.
// The rule under test is that an order's paid_amount matches its payment rows and never passes its
// amount. The race tests send their requests through Together and Call, with a separate client on
// each thread.
class PaymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_ = t_.Login();
    pond_ = AddPond(t_, "回款塘");
    AddBatch(t_, pond_, "草鱼", 100000);  // the fish sold
    customer_ = AddCustomer(t_, admin_, "绿洲收购站");
  }
  // A fresh order of `amount` yuan (net 100 kg).
  int64_t NewOrder(double amount) {
    // The price is chosen so that 100 kg come to the wanted amount: 250 yuan gives 2.5 a kilogram.
    Answer a = t_.Post("/harvests", Order(pond_, customer_, 100, amount / 100).dump(), admin_);
    EXPECT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.data()["amount"], amount);
    return a.data()["id"];
  }
  // An empty token means the administrator, so only the tests of rights pass one.
  Answer Pay(int64_t id, const Json& body, const std::string& token = "") {
    return t_.Post("/harvests/" + std::to_string(id) + "/payments", body.dump(),
                   token.empty() ? admin_ : token);
  }
  Json Order_(int64_t id) {
    return Row(t_, "SELECT amount, paid_amount, settle_status FROM harvest WHERE id = ?", {id});
  }
  // Rounded to cents because a sum of doubles can end just beside the true value. Voided payments
  // are not filtered out, so compare this with paid_amount only where nothing was voided.
  double PaymentSum(int64_t id) {
    return *t_.store().QueryFloat(
        "SELECT ROUND(COALESCE(SUM(amount), 0), 2) FROM payment WHERE harvest_id = ?", {id});
  }

  TestServer t_;
  std::string admin_;
  int64_t pond_ = 0;
  int64_t customer_ = 0;
};

TEST_F(PaymentTest, PaymentsSettleTheOrder) {
  const int64_t id = NewOrder(1000);
  Answer a = Pay(
      id, {{"amount", 400}, {"paid_at", "2026-03-06"}, {"method", "微信"}, {"voucher_no", "WX01"}});
  ASSERT_EQ(a.status, 200) << a.raw;
  // Comparing the dumped text also fixes the order of the fields and that the amount is a float,
  // 400.0 and not 400.
  EXPECT_EQ(a.data().dump(), R"({"paid_amount":400.0,"settle_status":"部分回款"})");
  Json p = Row(
      t_, "SELECT amount, paid_at, method, voucher_no, operator FROM payment WHERE harvest_id = ?",
      {id});
  EXPECT_EQ(
      p.dump(),
      R"({"amount":400.0,"paid_at":"2026-03-06","method":"微信","voucher_no":"WX01","operator":"系统管理员"})");
  // The number ends in 001, so this order must be the first of its day; an order of the same date
  // made earlier in the test would shift it.
  EXPECT_EQ(
      Row(t_, "SELECT action, target, detail FROM sys_log ORDER BY id DESC LIMIT 1").dump(),
      R"({"action":"回款","target":"出鱼单：C-20260305-001","detail":"回款 400.00 元，微信"})");

  // With 400 of 1000 paid, 600.00 is still owed: one cent more is refused, the exact rest settles
  // the order.
  Answer over = Pay(id, {{"amount", 600.01}});
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(over.message(), "回款金额不能大于待回款金额 600.00 元");
  a = Pay(id, {{"amount", 600}});
  EXPECT_EQ(a.data()["settle_status"], "已结算");
  EXPECT_EQ(Order_(id).dump(),
            R"({"amount":1000.0,"paid_amount":1000.0,"settle_status":"已结算"})");
  // A settled order takes nothing more.
  EXPECT_EQ(Pay(id, {{"amount", 0.01}}).message(), "回款金额不能大于待回款金额 0.00 元");
  // An empty date is today.
  EXPECT_EQ(Row(t_, "SELECT paid_at FROM payment WHERE harvest_id = ? ORDER BY id DESC LIMIT 1",
                {id})["paid_at"],
            Today());
}

TEST_F(PaymentTest, CentsAndRounding) {
  const int64_t a = NewOrder(1000);
  ASSERT_EQ(Pay(a, {{"amount", 999.99}}).status, 200);
  EXPECT_EQ(Pay(a, {{"amount", 0.02}}).message(), "回款金额不能大于待回款金额 0.01 元");
  // In doubles 1000 - 999.99 comes out slightly below 0.01, so a comparison without rounding would
  // refuse this last cent.
  EXPECT_EQ(Pay(a, {{"amount", 0.01}}).data()["settle_status"], "已结算");

  // 100.0005 is booked as 100.00, so the rows add up to the paid amount.
  const int64_t b = NewOrder(100);
  // More than the 100 owed, yet accepted: the amount is rounded to cents before it is held against
  // the limit.
  Answer r = Pay(b, {{"amount", 100.0005}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.data()["paid_amount"], 100);
  EXPECT_EQ(r.data()["settle_status"], "已结算");
  EXPECT_EQ(PaymentSum(b), 100);

  // Many small payments never drift from the sum of their rows.
  const int64_t c = NewOrder(1);
  // Ten times 0.1 added up in doubles gives 0.9999999999999999, which would leave the order short
  // of settled if the total were not rounded.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Pay(c, {{"amount", 0.1}}).status, 200) << i;
  EXPECT_EQ(Order_(c)["paid_amount"], 1);
  EXPECT_EQ(Order_(c)["settle_status"], "已结算");
  EXPECT_EQ(PaymentSum(c), 1);
}

TEST_F(PaymentTest, RefusalsChangeNothing) {
  const int64_t id = NewOrder(1000);
  const int64_t gone = NewOrder(500);
  // Marked deleted directly: the retention rule refuses deleting a sale of
  // a batch this recent.
  ASSERT_TRUE(t_.store().Exec("UPDATE harvest SET is_deleted = 1 WHERE id = ?", {gone}).ok());
  // Taken after both orders and the deletion, so a difference at the end can only come from the
  // refused calls.
  const std::string before = SalesSnapshot(t_);
  // A payment that must be refused, with its message. 0.004 rounds to no cents at all, "100" is
  // text and not a number, and 2026 has no 29 February. 1e308 is a finite double, but turning it
  // into cents by multiplying by 100 would overflow.
  struct Case {
    int64_t order;
    Json body;
    std::string message;
  } cases[] = {
      {id, {{"amount", 0}}, "回款金额必须大于 0"},
      {id, {{"amount", -10}}, "回款金额必须大于 0"},
      {id, {{"amount", 0.004}}, "回款金额必须大于 0"},
      {id, {{"amount", "100"}}, "回款金额必须大于 0"},
      {id, {{"amount", "NaN"}}, "回款金额必须大于 0"},
      {id, {{"paid_at", "2026-03-06"}}, "回款金额必须大于 0"},
      {id, {{"amount", 100}, {"method", 5}}, "回款金额必须大于 0"},
      {id, {{"amount", 1e308}}, "回款金额不能大于待回款金额 1000.00 元"},
      {id, {{"amount", 100}, {"paid_at", "2026-3-6"}}, "回款日期必须是有效日期（YYYY-MM-DD）"},
      {id, {{"amount", 100}, {"paid_at", "2026-02-29"}}, "回款日期必须是有效日期（YYYY-MM-DD）"},
      {id,
       {{"amount", 100}, {"paid_at", "2026-03-06 10:00:00"}},
       "回款日期必须是有效日期（YYYY-MM-DD）"},
      {gone, {{"amount", 100}}, "出鱼单不存在"},
      {0, {{"amount", 100}}, "出鱼单不存在"},
      {99999, {{"amount", 100}}, "出鱼单不存在"},
  };
  for (const auto& c : cases) {
    Answer a = Pay(c.order, c.body);
    EXPECT_EQ(a.status, 400) << c.body.dump();
    EXPECT_EQ(a.body["code"], "INVALID_INPUT") << c.body.dump();
    EXPECT_EQ(a.message(), c.message) << c.body.dump();
  }
  // An id that is no number is answered like an unknown order.
  EXPECT_EQ(t_.Post("/harvests/abc/payments", R"({"amount":1})", admin_).message(), "出鱼单不存在");
  EXPECT_EQ(SalesSnapshot(t_), before);
}

TEST_F(PaymentTest, HistoryVoidAndWhatIsStillOwed) {
  auto receivable = [&] { return t_.Get("/harvests", admin_).data()["receivable"].get<double>(); };
  // Kept as a baseline, so the test checks only by how much its own orders change the total.
  const double before = receivable();  // the demonstration farm's orders
  const int64_t id = NewOrder(1000);
  const int64_t other = NewOrder(250);
  ASSERT_EQ(Pay(id, {{"amount", 400}}).status, 200);
  ASSERT_EQ(Pay(id, {{"amount", 600}}).status, 200);
  // The list: what each order still owes, and the total of every order.
  EXPECT_DOUBLE_EQ(receivable(), before + 250);
  const Json orders = t_.Get("/harvests", admin_).data()["list"];
  for (const Json& row : orders) {
    if (row["id"] == id) {
      EXPECT_EQ(row["outstanding"], 0);
    }
    if (row["id"] == other) {
      EXPECT_EQ(row["outstanding"], 250);
    }
  }

  const std::string history = "/harvests/" + std::to_string(id) + "/payments";
  Json paid = t_.Get(history, admin_).data()["list"];
  ASSERT_EQ(paid.size(), 2u);
  // The list is newest first, so entry 0 is the payment of 600.
  const int64_t last = paid[0]["id"];
  EXPECT_EQ(paid[0]["amount"], 600);
  // Voiding needs the payment action; the order owes the amount again.
  const std::string path = "/payments/" + std::to_string(last) + "/void";
  // The refused attempt comes first: had it voided the payment, the administrator's call after it
  // would fail as a second voiding.
  EXPECT_EQ(t_.Post(path, "", t_.LoginAs("tech")).status, 403);
  Answer a = t_.Post(path, "", admin_);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.data().dump(), R"({"paid_amount":400.0,"settle_status":"部分回款"})");
  EXPECT_EQ(Order_(id).dump(),
            R"({"amount":1000.0,"paid_amount":400.0,"settle_status":"部分回款"})");
  // The other order's 250 plus the 600 owed again make 850.
  EXPECT_DOUBLE_EQ(receivable(), before + 850);
  paid = t_.Get(history, admin_).data()["list"];
  // Voiding marks the row and does not remove it, so the history still has two entries.
  ASSERT_EQ(paid.size(), 2u);
  EXPECT_EQ(paid[0]["voided_by"], "系统管理员");
  // The raw string is split to put today's date between the full-width brackets; the payment was
  // booked without a date and so carries today's.
  EXPECT_EQ(Row(t_, "SELECT action, detail FROM sys_log ORDER BY id DESC LIMIT 1").dump(),
            R"({"action":"作废回款","detail":"作废回款 600.00 元（)" + Today() + R"(）"})");
  Answer again = t_.Post(path, "", admin_);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.message(), "该回款记录已作废");
  EXPECT_EQ(t_.Post("/payments/999999/void", "", admin_).message(), "回款记录不存在");
}

TEST_F(PaymentTest, WhoMayBookPayments) {
  const int64_t id = NewOrder(1000);
  // The cost menu alone is enough with the payment action.
  ASSERT_EQ(t_.Put("/roles/finance", R"({"menus":["cost"],"actions":["harvest:payment"]})", admin_)
                .status,
            200);
  std::string finance = t_.LoginAs("finance");
  EXPECT_EQ(Pay(id, {{"amount", 10}}, finance).status, 200);
  std::string sales = t_.LoginAs("sales");
  EXPECT_EQ(Pay(id, {{"amount", 10}}, sales).status, 200);
  ASSERT_EQ(
      t_.Put("/roles/sales", R"({"menus":["harvest"],"actions":["harvest:add"]})", admin_).status,
      200);
  // Signs in again after the role has changed, so the test does not depend on when an open session
  // picks up new rights.
  sales = t_.LoginAs("sales");
  // Sales still has the harvest menu, so it is the missing action that is named; tech below has
  // neither menu and is stopped at that earlier check.
  EXPECT_EQ(Pay(id, {{"amount", 10}}, sales).message(), "当前账号无此操作权限");
  std::string tech = t_.LoginAs("tech");
  EXPECT_EQ(Pay(id, {{"amount", 10}}, tech).message(), "当前账号无此模块访问权限");
  // Only the two accepted payments of 10 count.
  EXPECT_EQ(Order_(id)["paid_amount"], 20);
}

// Unreadable bodies and ids on every sales route: 400 INVALID_INPUT, nothing stored changes.
TEST_F(PaymentTest, BadInputOnEverySalesRoute) {
  const int64_t order = NewOrder(1000);
  const std::string o = std::to_string(order);
  const std::string cu = std::to_string(customer_);
  // Among these, 1e400 and 1e999 lie beyond the range of a double, the bytes c3 28 are not valid
  // UTF-8, and the last entry is two JSON documents in a row.
  const std::vector<std::string> malformed = {"",
                                              "{",
                                              "[1,2]",
                                              "\"text\"",
                                              "null",
                                              "{\"a\":1e400}",
                                              "{\"name\":\"\xc3\x28\"}",
                                              "{\"net\":100,\"price\":1e999}",
                                              "{\"name\":\"x\"}{\"name\":\"y\"}"};
  struct Route {
    const char* method;
    std::string path;
  } routes[] = {{"POST", "/customers"},
                {"PUT", "/customers/" + cu},
                {"POST", "/harvests"},
                {"PUT", "/harvests/" + o},
                {"POST", "/harvests/" + o + "/payments"}};
  const std::string before = SalesSnapshot(t_);
  for (const auto& r : routes)
    for (const auto& body : malformed) {
      Answer a = t_.Send(r.method, r.path, body, admin_);
      EXPECT_EQ(a.status, 400) << r.method << " " << r.path << " " << body << " -> " << a.raw;
      EXPECT_EQ(a.body["code"], "INVALID_INPUT") << r.method << " " << r.path << " " << body;
    }
  // 99999999999999999999 does not fit in 64 bits, whose signed limit is about 9.2e18, and %20 is a
  // blank once decoded.
  for (const char* id : {"0", "-1", "99999999999999999999", "1.5", "%20"}) {
    for (const char* base : {"/customers/", "/harvests/"}) {
      Answer d = t_.Delete(std::string(base) + id, admin_);
      EXPECT_EQ(d.status, 400) << base << id;
    }
    // The body is a good one here, so only the id can be the cause of the 400.
    EXPECT_EQ(
        t_.Post(std::string("/harvests/") + id + "/payments", R"({"amount":1})", admin_).status,
        400)
        << id;
  }
  EXPECT_EQ(SalesSnapshot(t_), before);
}

// Runs `n` requests at the same moment, each on its own connection.
std::vector<Answer> Together(TestServer& t, int n,
                             const std::function<Answer(httplib::Client&, int)>& send) {
  // Sized before the threads start: each writes only its own slot, so no lock is needed and no
  // element moves.
  std::vector<Answer> out(n);
  // Holds every thread until all n have arrived, so that the requests overlap instead of following
  // the order in which the threads were started.
  std::latch start(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      // One client per thread, since requests through a shared client would wait for one another.
      // The index i is captured by value because the loop goes on changing it.
      httplib::Client cl("127.0.0.1", t.server().port());
      cl.set_read_timeout(60, 0);
      start.arrive_and_wait();
      out[i] = send(cl, i);
    });
  // The threads hold references to out, start and send, so all of them must end before this
  // function returns.
  for (auto& th : threads) th.join();
  return out;
}

// Any method other than PUT is sent as POST. A request without a response returns the connection
// error in raw, where the caller's failure message shows it.
Answer Call(httplib::Client& cl, const char* method, const std::string& path,
            const std::string& body, const std::string& token) {
  httplib::Headers h = {{"Authorization", "Bearer " + token}};
  auto r = std::string(method) == "PUT" ? cl.Put("/api" + path, h, body, "application/json")
                                        : cl.Post("/api" + path, h, body, "application/json");
  Answer a;
  if (!r) {
    a.raw = httplib::to_string(r.error());
    return a;
  }
  a.status = r->status;
  a.raw = r->body;
  a.body = Json::parse(r->body, nullptr, false);
  return a;
}

TEST_F(PaymentTest, RacingPaymentsNeverExceedTheAmount) {
  // Several rounds, because the order in which the threads get through differs from run to run.
  for (int round = 0; round < 3; ++round) {
    const int64_t id = NewOrder(1000);
    auto answers = Together(t_, 6, [&](httplib::Client& cl, int) {
      return Call(cl, "POST", "/harvests/" + std::to_string(id) + "/payments", R"({"amount":300})",
                  admin_);
    });
    int ok = 0;
    for (const Answer& a : answers) {
      if (a.status == 200)
        ++ok;
      else
        EXPECT_EQ(a.message(), "回款金额不能大于待回款金额 100.00 元") << a.raw;
    }
    // Three times 300 is 900; a fourth would make 1200 of 1000.
    EXPECT_EQ(ok, 3);
    EXPECT_EQ(Order_(id).dump(),
              R"({"amount":1000.0,"paid_amount":900.0,"settle_status":"部分回款"})");
    EXPECT_EQ(PaymentSum(id), 900);
  }
}

TEST_F(PaymentTest, EditRacingAPaymentKeepsPaidWithinTheAmount) {
  for (int round = 0; round < 4; ++round) {
    const int64_t id = NewOrder(1000);
    const std::string path = "/harvests/" + std::to_string(id);
    // The two requests exclude each other: once 900 is paid the amount cannot drop to 500, and
    // once it is 500 a payment of 900 is too much.
    const std::string lower = Order(pond_, customer_, 100, 5).dump();  // 500 yuan
    auto answers = Together(t_, 2, [&](httplib::Client& cl, int i) {
      return i == 0 ? Call(cl, "POST", path + "/payments", R"({"amount":900})", admin_)
                    : Call(cl, "PUT", path, lower, admin_);
    });
    // Exactly one of them wins, whichever came first.
    EXPECT_NE(answers[0].status == 200, answers[1].status == 200)
        << answers[0].raw << answers[1].raw;
    Json o = Order_(id);
    // Holds for either winner: 900 paid of 1000, or nothing paid of 500.
    EXPECT_LE(o["paid_amount"].get<double>(), o["amount"].get<double>()) << o.dump();
    EXPECT_EQ(PaymentSum(id), o["paid_amount"].get<double>());
  }
}

TEST_F(PaymentTest, TwentyOrdersAtOnceGetDistinctNumbers) {
  const std::string body = Order(pond_, customer_, 10, 10, "2026-04-01").dump();
  auto answers = Together(t_, 20, [&](httplib::Client& cl, int) {
    return Call(cl, "POST", "/harvests", body, admin_);
  });
  std::set<std::string> numbers;
  for (const Answer& a : answers) {
    ASSERT_EQ(a.status, 200) << a.raw;
    numbers.insert(a.data()["order_no"].get<std::string>());
  }
  // Twenty different numbers running from 001 to 020 leave no room for a gap. The zero padding
  // makes the set's text order the same as the number order.
  EXPECT_EQ(numbers.size(), 20u);
  EXPECT_EQ(*numbers.begin(), "C-20260401-001");
  EXPECT_EQ(*numbers.rbegin(), "C-20260401-020");
}

}  // namespace
}  // namespace tidemarsh::api
