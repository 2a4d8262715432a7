// Harvest orders through the API: numbering, weights, the withdrawal check,
// batch weights, edits and deletion.
#include <gtest/gtest.h>

#include "internal/api/sales_test_fixture.h"
#include "internal/base/dates.h"

namespace tidemarsh::api {
namespace {

using namespace sales_testing;  // NOLINT

// Each test starts with an administrator, one pond and one customer. The pond has no batch yet,
// because which batches exist decides how a sale without a batch is resolved.
class HarvestTest : public ::testing::Test {
 protected:
  // Login has to come first, since adding the customer uses its token.
  void SetUp() override {
    admin_ = t_.Login();
    pond_ = AddPond(t_, "试验塘");
    customer_ = AddCustomer(t_, admin_, "鑫源水产");
  }
  // Returns the whole answer without checking it, so the same helper serves accepted and refused
  // orders.
  Answer Create(const Json& body) { return t_.Post("/harvests", body.dump(), admin_); }
  Answer Update(int64_t id, const Json& body) {
    return t_.Put("/harvests/" + std::to_string(id), body.dump(), admin_);
  }
  // Reads the table directly, so a test compares what was saved and not what the API chose to
  // report.
  Json Stored(int64_t id) { return Row(t_, "SELECT * FROM harvest WHERE id = ?", {id}); }

  TestServer t_;
  std::string admin_;
  int64_t pond_ = 0;
  int64_t customer_ = 0;
};

// Follows three sales: one that leaves batch and gross to be filled in, one that names everything,
// and one from a pond with nothing in farming.
TEST_F(HarvestTest, CreateFillsNumberAmountBatchAndWeight) {
  // Two batches in farming with different species and weights, so the checks below can tell which
  // one an unnamed sale took. It is the newer one, and the order takes its species as well.
  const int64_t older = AddBatch(t_, pond_, "草鱼", 5000);
  const int64_t newer = AddBatch(t_, pond_, "加州鲈", 300);
  Json body = Order(pond_, customer_, 500, 12.5);
  // A gross of 0 counts as not weighed: the stored gross becomes 500, the same as the net.
  body["gross"] = 0;
  body["plate"] = "粤A·88888";
  Answer a = Create(body);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.data()["order_no"], "C-20260305-001");
  // 500 kg × 12.5 = 6250.
  EXPECT_EQ(a.data()["amount"], 6250);
  const int64_t id = a.data()["id"];
  Json h = Stored(id);
  EXPECT_EQ(h["gross"], 500);
  EXPECT_EQ(h["batch_id"], newer);
  EXPECT_EQ(h["species"], "加州鲈");
  EXPECT_EQ(h["settle_status"], "待回款");
  EXPECT_EQ(h["paid_amount"], 0);
  EXPECT_EQ(h["operator"], "系统管理员");
  EXPECT_EQ(h["plate"], "粤A·88888");
  // 300 kg standing, 500 kg sold: the batch is empty, not negative.
  EXPECT_EQ(Row(t_, "SELECT est_weight FROM batch WHERE id = ?", {newer})["est_weight"], 0);
  EXPECT_EQ(Row(t_, "SELECT est_weight FROM batch WHERE id = ?", {older})["est_weight"], 5000);
  EXPECT_EQ(Row(t_, "SELECT target, detail FROM sys_log ORDER BY id DESC LIMIT 1").dump(),
            R"({"target":"出鱼单：C-20260305-001","detail":"500.00 kg × 12.50 元 = 6250.00 元"})");

  // A named batch and species are kept; its weight drops by the net.
  body = Order(pond_, customer_, 12.35, 10.01);
  body["batch_id"] = older;
  body["species"] = "草鱼(大)";
  // Gross 20 less tare 7.65 gives 12.35, which agrees with the net in the order.
  body["gross"] = 20;
  body["tare"] = 7.65;
  a = Create(body);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.data()["order_no"], "C-20260305-002");
  // 12.35 × 10.01 = 123.6235, kept to two decimals as 123.62.
  EXPECT_EQ(a.data()["amount"], 123.62);
  h = Stored(a.data()["id"]);
  EXPECT_EQ(h["batch_id"], older);
  EXPECT_EQ(h["species"], "草鱼(大)");
  // 5000 − 12.35 = 4987.65.
  EXPECT_EQ(Row(t_, "SELECT est_weight FROM batch WHERE id = ?", {older})["est_weight"], 4987.65);

  // A pond without a batch in farming: the sale must name its batch.
  const int64_t bare = AddPond(t_, "空塘");
  // The batch exists but has the status 已出塘, so it is not picked on its own; the sale below
  // succeeds once it is named.
  const int64_t ended = AddBatch(t_, bare, "鲫鱼", 100, "已出塘");
  // Taken just before the refused sale, so an equal snapshot afterwards shows that no sales data
  // was left behind.
  const std::string before = SalesSnapshot(t_);
  a = Create(Order(bare, customer_, 10, 10));
  EXPECT_EQ(a.status, 400) << a.raw;
  EXPECT_EQ(a.message(), "该塘口没有养殖中的批次，请选择出鱼批次");
  EXPECT_EQ(SalesSnapshot(t_), before);
  Json named = Order(bare, customer_, 10, 10);
  named["batch_id"] = ended;
  a = Create(named);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(Stored(a.data()["id"])["batch_id"], ended);
}

// Sales of 2024: more than two years ago, so the records no longer hold
// them and they may be deleted.
TEST_F(HarvestTest, NumbersSkipDeletedOrders) {
  AddBatch(t_, pond_, "草鱼", 1000);
  // These two orders take -001 and -002 of 2024-03-05.
  for (int i = 1; i <= 2; ++i)
    ASSERT_EQ(Create(Order(pond_, customer_, 10, 10, "2024-03-05")).status, 200);
  // The highest id is the second order, -002. Deleting the last one is the telling case: numbering
  // from the remaining orders alone would hand out -002 again, while the next order must get -003.
  ASSERT_EQ(
      t_.Delete("/harvests/" + std::to_string(Count(t_, "SELECT MAX(id) FROM harvest")), admin_)
          .status,
      200);
  Answer a = Create(Order(pond_, customer_, 10, 10, "2024-03-05"));
  EXPECT_EQ(a.data()["order_no"], "C-20240305-003");
  // The sequence belongs to the harvest date, so another day starts again at 001.
  EXPECT_EQ(Create(Order(pond_, customer_, 10, 10, "2024-03-06")).data()["order_no"],
            "C-20240306-001");
}

// Sends each bad body to both create and edit and expects the same message from the two, then
// compares the sales data with its state before the first refusal.
TEST_F(HarvestTest, RefusalsChangeNothing) {
  const int64_t batch = AddBatch(t_, pond_, "草鱼", 1000);
  const int64_t other_pond = AddPond(t_, "邻塘");
  // Exists and is in farming, but in another pond, so naming it tests the match between batch and
  // pond and not mere existence.
  const int64_t other_batch = AddBatch(t_, other_pond, "鲫鱼", 1000);
  const int64_t gone_batch = AddBatch(t_, pond_, "鲫鱼", 1000);
  // The row stays in the table with is_deleted set, so the lookup has to test the flag. An id such
  // as 999999 covers the case of no row at all.
  t_.store().Exec("UPDATE batch SET is_deleted = 1 WHERE id = ?", {gone_batch}).value();
  const int64_t gone_pond = AddPond(t_, "已删塘");
  t_.store().Exec("UPDATE pond SET is_deleted = 1 WHERE id = ?", {gone_pond}).value();
  const int64_t gone_customer = AddCustomer(t_, admin_, "旧客户");
  ASSERT_EQ(t_.Delete("/customers/" + std::to_string(gone_customer), admin_).status, 200);

  // Starts from an order that would be accepted and overrides only the given fields, so the
  // message can be traced to those fields.
  auto with = [&](std::initializer_list<std::pair<const char*, Json>> changes) {
    Json b = Order(pond_, customer_, 500, 12);
    for (const auto& [k, v] : changes) b[k] = v;
    return b;
  };
  // Several values sit at an edge. A net of 0.004 is above zero but vanishes at two decimals, and
  // 0.3 × 0.01 = 0.003 does the same to the amount although both factors are valid. 1e308 is a
  // finite number that the upper limits must catch. A gross of 2e6 is refused even though the net
  // stays at 500. The last five have the wrong JSON type and fail while the body is read, before
  // the domain rules.
  struct Case {
    Json body;
    // Compared in full, because several rules share the same status and code and only the text
    // tells which one refused.
    std::string message;
  } cases[] = {
      {with({{"pond_id", 0}}), "请选择塘口与客户"},
      {with({{"customer_id", -1}}), "请选择塘口与客户"},
      {with({{"pond_id", gone_pond}}), "请选择塘口与客户"},
      {with({{"pond_id", 999999}}), "请选择塘口与客户"},
      {with({{"customer_id", gone_customer}}), "请选择塘口与客户"},
      {with({{"customer_id", 999999}}), "请选择塘口与客户"},
      {with({{"harvest_date", ""}}), "请选择出鱼日期"},
      {with({{"harvest_date", "2026-3-5"}}), "出鱼日期必须是有效日期（YYYY-MM-DD）"},
      {with({{"harvest_date", "2026-02-30"}}), "出鱼日期必须是有效日期（YYYY-MM-DD）"},
      {with({{"harvest_date", "2026-03-05 08:00:00"}}), "出鱼日期必须是有效日期（YYYY-MM-DD）"},
      {with({{"harvest_date", "2026/03/05"}}), "出鱼日期必须是有效日期（YYYY-MM-DD）"},
      {with({{"net", 0}}), "出鱼净重必须大于 0"},
      {with({{"net", -3}}), "出鱼净重必须大于 0"},
      {with({{"net", 0.004}}), "出鱼净重必须大于 0"},
      {with({{"price", 0}}), "销售单价必须大于 0"},
      {with({{"price", -1}}), "销售单价必须大于 0"},
      {with({{"gross", -600}}), "毛重不能为负数"},
      {with({{"gross", 500}, {"tare", 500}}), "皮重不能大于毛重"},
      {with({{"gross", 600}, {"tare", -1}}), "皮重不能大于毛重"},
      {with({{"gross", 0}, {"tare", 600}}), "皮重必须小于毛重"},
      {with({{"net", 1e308}}), "出鱼重量不能超过 1000000 kg"},
      {with({{"gross", 2e6}, {"tare", 10}}), "出鱼重量不能超过 1000000 kg"},
      {with({{"price", 1e308}}), "销售单价不能超过 100000 元"},
      {with({{"net", 0.3}, {"price", 0.01}}), "销售金额必须大于 0"},
      {with({{"batch_id", other_batch}}), "所选批次与塘口不匹配"},
      {with({{"batch_id", gone_batch}}), "所选批次与塘口不匹配"},
      {with({{"batch_id", 999999}}), "所选批次与塘口不匹配"},
      {with({{"net", "NaN"}}), "销售信息填写不完整"},
      {with({{"net", "500"}}), "销售信息填写不完整"},
      {with({{"pond_id", 1.5}}), "销售信息填写不完整"},
      {with({{"customer_id", "2"}}), "销售信息填写不完整"},
      {with({{"harvest_date", 20260305}}), "销售信息填写不完整"},
  };
  // Gives the edits below a real order to aim at, and shows that the base body is accepted when it
  // names the pond's own batch.
  ASSERT_EQ(Create(with({{"batch_id", batch}})).status, 200);
  const int64_t order = Count(t_, "SELECT MAX(id) FROM harvest");
  // Taken after that order is saved, so only refused requests lie between the two snapshots.
  const std::string before = SalesSnapshot(t_);
  for (const auto& c : cases) {
    Answer a = Create(c.body);
    EXPECT_EQ(a.status, 400) << c.body.dump();
    EXPECT_EQ(a.body["code"], "INVALID_INPUT") << c.body.dump();
    EXPECT_EQ(a.message(), c.message) << c.body.dump();
    // The same body as an edit of the valid order: a rule applied only on create would show up
    // here.
    Answer u = Update(order, c.body);
    EXPECT_EQ(u.status, 400) << "edit " << c.body.dump();
    EXPECT_EQ(u.message(), c.message) << "edit " << c.body.dump();
  }
  // One comparison after the loop covers the refused creates and edits together.
  EXPECT_EQ(SalesSnapshot(t_), before);
}

// Walks the withdrawal rule from a medicated batch to a medicated pond, with the sale date and not
// today's date deciding the outcome.
TEST_F(HarvestTest, WithdrawalPeriodRefusesEveryRoute) {
  const int64_t batch = AddBatch(t_, pond_, "草鱼", 1000);
  // Made before the medication is recorded, so it can serve as the order that is later edited into
  // the period.
  ASSERT_EQ(Create(Order(pond_, customer_, 100, 10, "2026-03-01")).status, 200);
  const int64_t order = Count(t_, "SELECT MAX(id) FROM harvest");
  // The date is the first day on which selling is allowed again, as the refusal text shows.
  Medicate(t_, pond_, batch, "2026-03-10");
  // Dated back into a period that has ended since: no days are left to count.
  const std::string refusal = "该塘口处于休药期，2026-03-10 起方可出鱼销售";
  const std::string before = SalesSnapshot(t_);
  Json named = Order(pond_, customer_, 100, 10, "2026-03-08");
  named["batch_id"] = batch;
  // The first body leaves the batch open and resolves to the only one in farming, which is the
  // medicated one; the second names it. Both must end in the same refusal.
  for (const Json& body : {Order(pond_, customer_, 100, 10, "2026-03-08"), named}) {
    Answer a = Create(body);
    EXPECT_EQ(a.status, 400) << a.raw;
    EXPECT_EQ(a.body["code"], "WITHDRAW_PERIOD");
    EXPECT_EQ(a.message(), refusal);
    // Editing an existing order into the period is refused the same way,
    // whether it names the batch or leaves it to be resolved.
    Answer u = Update(order, body);
    EXPECT_EQ(u.body["code"], "WITHDRAW_PERIOD") << u.raw;
    EXPECT_EQ(u.message(), refusal);
  }
  // Also shows that the refused edits left the existing order at its old date.
  EXPECT_EQ(SalesSnapshot(t_), before);
  // The last day of the period is free.
  Answer ok = Create(Order(pond_, customer_, 100, 10, "2026-03-10"));
  EXPECT_EQ(ok.status, 200) << ok.raw;
  // A clean batch of the same pond can be sold; the pond as a whole cannot
  // once the medicated batch is no longer the one in farming.
  const int64_t clean = AddBatch(t_, pond_, "鲫鱼", 1000, "已出塘");
  Json clean_sale = Order(pond_, customer_, 100, 10, "2026-03-08");
  clean_sale["batch_id"] = clean;
  EXPECT_EQ(Create(clean_sale).status, 200);
  // Now no batch of the pond is in farming. The unnamed sale is still answered with
  // WITHDRAW_PERIOD, and not with the request to choose a batch that a pond without medication
  // gets.
  t_.store().Exec("UPDATE batch SET status = '已出塘' WHERE id = ?", {batch}).value();
  Answer whole = Create(Order(pond_, customer_, 100, 10, "2026-03-08"));
  EXPECT_EQ(whole.body["code"], "WITHDRAW_PERIOD") << whole.raw;
  // A medication without a batch holds every batch of the pond.
  Medicate(t_, pond_, 0, "2026-03-12");
  // The very body that was accepted above is now refused, and the message carries the date of the
  // pond-wide medication.
  Answer held = Create(clean_sale);
  EXPECT_EQ(held.message(), "该塘口处于休药期，2026-03-12 起方可出鱼销售");
}

// Takes one order through edits before and after payment, then through changes of customer, pond
// and batch. The steps build on each other, so their order matters.
TEST_F(HarvestTest, EditRecomputesAmountAndState) {
  const int64_t batch = AddBatch(t_, pond_, "草鱼", 1000);
  Answer a = Create(Order(pond_, customer_, 100, 10));
  const int64_t id = a.data()["id"];
  // Kept to show that moving the order to another day does not renumber it.
  const std::string no = a.data()["order_no"];
  // Editing an unpaid order leaves it awaiting payment; the number, paid
  // amount and operator stay.
  Json body = Order(pond_, customer_, 120, 10, "2026-03-07");
  body["remark"] = "改秤";
  ASSERT_EQ(Update(id, body).status, 200);
  Json h = Stored(id);
  EXPECT_EQ(h["amount"], 1200);
  EXPECT_EQ(h["settle_status"], "待回款");
  EXPECT_EQ(h["order_no"], no);
  EXPECT_EQ(h["harvest_date"], "2026-03-07");
  // The gross follows the new net of 120 and does not stay at the 100 from creation.
  EXPECT_EQ(h["gross"], 120);
  EXPECT_EQ(h["batch_id"], batch);
  // The edit takes out 120 kg instead of 100.
  EXPECT_EQ(Row(t_, "SELECT est_weight FROM batch WHERE id = ?", {batch})["est_weight"], 880);
  EXPECT_EQ(Row(t_, "SELECT target, detail FROM sys_log ORDER BY id DESC LIMIT 1").dump(),
            R"({"target":"出鱼单 ID：)" + std::to_string(id) +
                R"(","detail":"净重 120.00 kg，单价 10.00"})");

  // Pays 1000 of the 1200 owed, so the order is partly paid when the cases below start.
  ASSERT_EQ(
      t_.Post("/harvests/" + std::to_string(id) + "/payments", R"({"amount":1000})", admin_).status,
      200);
  // The cases run in this order against the same order, each starting from the state the previous
  // one left. At a price of 10, the nets give amounts of 900, 1000 and 1500 against 1000 paid.
  struct Case {
    double net;
    int status;
    const char* state;
  } cases[] = {
      {90, 400, "部分回款"},   // 900 < 1000 paid: refused, the state stays
      {100, 200, "已结算"},    // exactly what was paid
      {150, 200, "部分回款"},  // raised above what was paid
  };
  for (const auto& c : cases) {
    Answer u = Update(id, Order(pond_, customer_, c.net, 10));
    EXPECT_EQ(u.status, c.status) << c.net << " " << u.raw;
    if (c.status == 400) {
      EXPECT_EQ(u.message(), "修改后金额小于已回款金额，请先处理回款");
    }
    // Read from the table after refusals too, so the 900 case proves that the old state survived.
    EXPECT_EQ(Stored(id)["settle_status"], c.state) << c.net;
    // Editing moves the amount and the state, never the money already received.
    EXPECT_EQ(Stored(id)["paid_amount"], 1000);
  }

  // A customer deleted since the order was made may stay; switching to another deleted one may not.
  ASSERT_EQ(t_.Delete("/customers/" + std::to_string(customer_), admin_).status, 200);
  // The same customer as the order already has, so the deletion does not block the edit.
  EXPECT_EQ(Update(id, Order(pond_, customer_, 150, 10)).status, 200);
  const int64_t gone = AddCustomer(t_, admin_, "另一家");
  ASSERT_EQ(t_.Delete("/customers/" + std::to_string(gone), admin_).status, 200);
  EXPECT_EQ(Update(id, Order(pond_, gone, 150, 10)).message(), "请选择塘口与客户");
  // Batch 0 resolves to the pond's batch in farming, as on create.
  const int64_t other_pond = AddPond(t_, "二号试验塘");
  const int64_t other_batch = AddBatch(t_, other_pond, "鲫鱼", 10);
  // The order needs a customer that still exists, because this edit switches away from the deleted
  // one.
  const int64_t keep = AddCustomer(t_, admin_, "新客户");
  ASSERT_EQ(Update(id, Order(other_pond, keep, 150, 10)).status, 200);
  // Nothing was named, so the batch follows the pond: the old pond's batch is not carried over.
  EXPECT_EQ(Stored(id)["batch_id"], other_batch);
  // The batch is the one the order holds at this moment, but the body moves the order back to the
  // first pond, so the pair no longer matches.
  Json wrong = Order(pond_, keep, 150, 10);
  wrong["batch_id"] = other_batch;
  EXPECT_EQ(Update(id, wrong).message(), "所选批次与塘口不匹配");
}

// Deletes a partly paid order, then checks that it can no longer be reached through the API while
// its data stays in the tables.
TEST_F(HarvestTest, DeleteAndMissingOrders) {
  AddBatch(t_, pond_, "草鱼", 1000);
  Answer a = Create(Order(pond_, customer_, 100, 10, "2024-03-05"));  // past the records' two years
  const int64_t id = a.data()["id"];
  ASSERT_EQ(
      t_.Post("/harvests/" + std::to_string(id) + "/payments", R"({"amount":300})", admin_).status,
      200);
  ASSERT_EQ(t_.Delete("/harvests/" + std::to_string(id), admin_).status, 200);
  EXPECT_EQ(Row(t_, "SELECT target, detail FROM sys_log ORDER BY id DESC LIMIT 1").dump(),
            R"({"target":"出鱼单：C-20240305-001","detail":"删除出鱼单"})");
  // The payment row outlives the order it belongs to.
  EXPECT_EQ(Count(t_, "SELECT COUNT(*) FROM payment WHERE harvest_id = ?", {id}), 1);
  // Counted after the successful deletion, so the refused calls below must add nothing to the log.
  const int64_t logs = Count(t_, "SELECT COUNT(*) FROM sys_log");
  // An order already deleted, an id that was never used and an id that is not a number all get the
  // same answer.
  for (const std::string& path : {"/harvests/" + std::to_string(id), std::string("/harvests/99999"),
                                  std::string("/harvests/x")}) {
    Answer del = t_.Delete(path, admin_);
    EXPECT_EQ(del.status, 400) << path;
    EXPECT_EQ(del.message(), "出鱼单不存在") << path;
    // The body is valid, so the missing order is the only possible reason for the refusal.
    Answer put = t_.Put(path, Order(pond_, customer_, 10, 10).dump(), admin_);
    EXPECT_EQ(put.status, 400) << path;
    EXPECT_EQ(put.message(), "出鱼单不存在") << path;
  }
  EXPECT_EQ(Count(t_, "SELECT COUNT(*) FROM sys_log"), logs);
  // The row is still there with its original 100 kg: deletion only hides it, and the edit to 10 kg
  // did not reach it.
  EXPECT_EQ(Stored(id)["net"], 100);
}

// Builds four orders across two ponds, two customers and three dates, so that each filter selects
// a different, predictable set.
TEST_F(HarvestTest, ListFiltersAndJoins) {
  const int64_t batch = AddBatch(t_, pond_, "草鱼", 1000);
  const int64_t pond2 = AddPond(t_, "南湖塘");
  AddBatch(t_, pond2, "草鱼", 1000);
  const int64_t other = AddCustomer(t_, admin_, "江南批发");
  // Each order is 10 kg × 10 = 100. The id is returned because the checks below compare lists of
  // ids.
  auto make = [&](int64_t pond, int64_t cust, const char* date) {
    Answer a = Create(Order(pond, cust, 10, 10, date));
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.data()["id"].get<int64_t>();
  };
  const int64_t a1 = make(pond_, customer_, "2026-02-27");
  const int64_t a2 = make(pond2, other, "2026-03-01");
  // Shares its date with the order before it, so only the id can decide which of the two is listed
  // first.
  const int64_t a3 = make(pond_, other, "2026-03-01");
  const int64_t a4 = make(pond2, customer_, "2026-03-15");
  // 100 is the full amount, which makes this the only settled order.
  ASSERT_EQ(
      t_.Post("/harvests/" + std::to_string(a4) + "/payments", R"({"amount":100})", admin_).status,
      200);
  // The customer is deleted since: the order still shows the name.
  ASSERT_EQ(t_.Delete("/customers/" + std::to_string(other), admin_).status, 200);

  // Keeps the order of the answer, so sorting is checked along with filtering. Rows of other ponds
  // are dropped, so the expected lists depend only on the orders made here.
  auto ids = [&](const std::string& query) {
    Answer r = t_.Get("/harvests?" + query, admin_);
    EXPECT_EQ(r.status, 200) << query << " " << r.raw;
    std::vector<int64_t> out;
    for (const Json& row : r.data()["list"])
      if (row["pond_id"] == pond_ || row["pond_id"] == pond2) out.push_back(row["id"]);
    return out;
  };
  using V = std::vector<int64_t>;
  EXPECT_EQ(ids("month=2026-03"), (V{a4, a3, a2}));  // date descending, then id descending
  // Both ends of the range count: orders dated exactly 2026-02-27 and 2026-03-01 are included.
  EXPECT_EQ(ids("date_from=2026-02-27&date_to=2026-03-01"), (V{a3, a2, a1}));
  EXPECT_EQ(ids("pond_id=" + std::to_string(pond2)), (V{a4, a2}));
  EXPECT_EQ(ids("settle_status=%E5%B7%B2%E7%BB%93%E7%AE%97"), (V{a4}));  // 已结算
  EXPECT_EQ(ids("keyword=%E6%B1%9F%E5%8D%97"), (V{a3, a2}));             // 江南: customer name
  EXPECT_EQ(ids("keyword=%E5%8D%97%E6%B9%96"), (V{a4, a2}));             // 南湖: pond name
  // The keyword also matches order numbers, and part of one is enough.
  EXPECT_EQ(ids("keyword=C-20260227"), (V{a1}));
  EXPECT_EQ(ids("keyword=C-2026022_"), V{});  // "_" is no wildcard
  // Parameters that are present but empty act as if they were not sent.
  EXPECT_EQ(ids("month=&pond_id=&keyword=&settle_status="), (V{a4, a3, a2, a1}));

  // The first pond has two orders, the newer on page 1 and the older on page 2. The total stays 2,
  // as it counts the matches and not the rows of the page.
  Answer page = t_.Get("/harvests?pond_id=" + std::to_string(pond_) + "&page=2&pageSize=1", admin_);
  EXPECT_EQ(page.data()["total"], 2);
  ASSERT_EQ(page.data()["list"].size(), 1u);
  const Json& row = page.data()["list"][0];
  EXPECT_EQ(row["id"], a1);
  EXPECT_EQ(row["pond_name"], "试验塘");
  EXPECT_EQ(row["customer_name"], "鑫源水产");
  EXPECT_EQ(row["batch_id"], batch);
  // Only presence is checked for the batch and pond numbers, since the test does not set them
  // itself.
  EXPECT_TRUE(row["batch_no"].is_string());
  EXPECT_TRUE(row.contains("pond_no"));
  Json deleted_customer =
      t_.Get("/harvests?pond_id=" + std::to_string(pond2) + "&month=2026-03&pageSize=1&page=2",
             admin_)
          .data()["list"][0];
  // Of the second pond's two March orders, the one of the 15th fills page 1, which leaves the
  // order with the deleted customer here.
  EXPECT_EQ(deleted_customer["id"], a2);
  EXPECT_EQ(deleted_customer["customer_name"], "江南批发");

  // A malformed filter must be refused; ignoring it would return a wider list that looks like a
  // valid answer.
  for (const char* q :
       {"month=2026-3", "date_from=2026-02-30", "date_to=yesterday", "pond_id=abc"}) {
    Answer bad = t_.Get(std::string("/harvests?") + q, admin_);
    EXPECT_EQ(bad.status, 400) << q;
    EXPECT_EQ(bad.body["code"], "INVALID_INPUT") << q;
  }
}

// Separates the two checks in the handlers: access to the module and the right to a single action.
TEST_F(HarvestTest, Permissions) {
  std::string sales = t_.LoginAs("sales");
  std::string finance = t_.LoginAs("finance");
  std::string tech = t_.LoginAs("tech");
  std::string worker = t_.LoginAs("worker", "[1]");
  AddBatch(t_, pond_, "草鱼", 1000);
  Answer a = t_.Post("/harvests", Order(pond_, customer_, 10, 10).dump(), sales);
  ASSERT_EQ(a.status, 200) << a.raw;
  const std::string path = "/harvests/" + std::to_string(a.data()["id"].get<int64_t>());
  EXPECT_EQ(t_.Get("/harvests", finance).status, 200);
  // Finance can read the list, so it passes the menu check and is stopped by the action check. The
  // tech account below fails the menu check already and gets the other message.
  EXPECT_EQ(t_.Post("/harvests", Order(pond_, customer_, 10, 10).dump(), finance).message(),
            "当前账号无此操作权限");
  // Aimed at an existing order with a valid body, so the 403 comes from the permission and not
  // from the data.
  EXPECT_EQ(t_.Put(path, Order(pond_, customer_, 10, 10).dump(), finance).status, 403);
  EXPECT_EQ(t_.Delete(path, finance).status, 403);
  EXPECT_EQ(t_.Get("/harvests", tech).message(), "当前账号无此模块访问权限");
  EXPECT_EQ(t_.Get("/harvests", worker).status, 403);
  // Moved past the records' two years, so that it may be deleted.
  EXPECT_EQ(t_.Put(path, Order(pond_, customer_, 20, 10, "2024-03-05").dump(), sales).status, 200);
  EXPECT_EQ(t_.Delete(path, sales).status, 200);
}

}  // namespace
}  // namespace tidemarsh::api
