// The customer register on a real database, without HTTP.
#include "internal/domain/customer.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/domain/customer_repository.h"
#include "internal/domain/sales_testing.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

using namespace sales_testing;  // NOLINT

// A complete, valid input in which no field the test reads back keeps its default, so a column
// lost on the way to the table shows up. Tests change one field at a time from here.
CustomerInput Input(std::string name) {
  CustomerInput in;
  in.name = std::move(name);
  in.type = "餐饮";
  in.contact = "老周";
  in.phone = "13812345678";
  in.settle_type = "账期";
  in.credit_days = 30;
  in.remark = "每周二送货";
  return in;
}

// Takes one customer through create, edit and delete inside a single transaction. Reads go through
// the repository on that same transaction, so they see the uncommitted writes.
TEST(CustomerService, WritesReadBackThroughTheRepository) {
  testing::TempStore t;
  db::Store& s = t.store();
  auto tx = s.Begin();
  auto made = CreateCustomer(*tx, Input("  海鲜酒楼 "), kNow);
  ASSERT_TRUE(made.ok()) << made.message();
  auto found = CustomerRepository(*tx).Find(made->id);
  ASSERT_TRUE(found.ok() && found->has_value());
  const Customer& c = **found;
  EXPECT_EQ(c.name, "  海鲜酒楼 ");  // stored as sent
  EXPECT_EQ(c.type, "餐饮");
  EXPECT_EQ(c.contact, "老周");
  EXPECT_EQ(c.phone, "13812345678");
  EXPECT_EQ(c.settle_type, "账期");
  EXPECT_EQ(c.credit_days, 30);
  EXPECT_EQ(c.remark, "每周二送货");
  EXPECT_EQ(c.created_at, kNow);
  EXPECT_EQ(c.updated_at, kNow);
  EXPECT_FALSE(c.is_deleted);

  CustomerInput edit = Input("海鲜大酒楼");
  // The longest credit the rule allows; 3651 is refused in the next test.
  edit.credit_days = 3650;
  auto updated = UpdateCustomer(*tx, made->id, edit, "2031-06-01 00:00:00");
  ASSERT_TRUE(updated.ok()) << updated.message();
  // The edit passes a later time, so an unchanged created_at shows that only updated_at moves.
  EXPECT_EQ(updated->created_at, kNow);
  const Customer again = **CustomerRepository(*tx).Find(made->id);
  EXPECT_EQ(again.name, "海鲜大酒楼");
  EXPECT_EQ(again.credit_days, 3650);
  EXPECT_EQ(again.updated_at, "2031-06-01 00:00:00");

  auto removed = DeleteCustomer(*tx, made->id, kNow);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->name, "海鲜大酒楼");
  // Deletion only marks the row: FindLive loses it while Find still returns it with the flag set.
  EXPECT_FALSE(CustomerRepository(*tx).FindLive(made->id)->has_value());
  EXPECT_TRUE((*CustomerRepository(*tx).Find(made->id))->is_deleted);
}

// Runs each refused write through CommitAfter, checks its kind and message, then compares the
// whole table with its state before the loop.
TEST(CustomerService, RefusalsCarryTheirKindAndWriteNothing) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t id = MakeCustomer(s, "收购站甲");
  // Deleted before the snapshot, so the last two cases meet a row that exists but is no longer
  // live.
  const int64_t gone = MakeCustomer(s, "收购站乙");
  ASSERT_TRUE(
      CommitAfter(s, [&](auto& tx) { return DeleteCustomer(tx, gone, kNow).status(); }).ok());
  // Builds an otherwise valid input with one change, so a refusal can only come from the changed
  // field.
  auto with = [](std::function<void(CustomerInput&)> change) {
    CustomerInput in = Input("丙");
    change(in);
    return in;
  };
  using Run = std::function<Status(db::Store::Tx&)>;
  struct Case {
    const char* what;
    Run run;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"blank name",
       [&](auto& tx) {
         // The name is an ordinary space followed by a full-width one; both must count as blank.
         return CreateCustomer(tx, with([](auto& in) { in.name = " 　"; }), kNow).status();
       },
       ErrorKind::kInvalidInput, "客户名称不能为空"},
      {"negative credit",
       [&](auto& tx) {
         return CreateCustomer(tx, with([](auto& in) { in.credit_days = -5; }), kNow).status();
       },
       ErrorKind::kInvalidInput, "账期天数应在 0 至 3650 天之间"},
      {"credit too long",
       [&](auto& tx) {
         return UpdateCustomer(tx, id, with([](auto& in) { in.credit_days = 3651; }), kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "账期天数应在 0 至 3650 天之间"},
      {"edit of a deleted customer",
       [&](auto& tx) { return UpdateCustomer(tx, gone, Input("丁"), kNow).status(); },
       ErrorKind::kNotFound, "客户不存在"},
      {"delete twice", [&](auto& tx) { return DeleteCustomer(tx, gone, kNow).status(); },
       ErrorKind::kNotFound, "客户不存在"},
  };
  // Taken after the setup writes and before the first case, otherwise the setup itself would show
  // as a difference.
  const std::string before = Snapshot(s, {"customer"});
  for (const auto& c : cases) {
    Status st = CommitAfter(s, c.run);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(Snapshot(s, {"customer"}), before);
}

// Keywords are matched as plain text: % and _ are SQL LIKE wildcards and must find only rows that
// contain those characters.
TEST(CustomerService, ListMatchesNamePhoneAndContactLiterally) {
  testing::TempStore t;
  db::Store& s = t.store();
  // Rows already in the table would otherwise appear in the results, and the expected lists are
  // exact.
  ASSERT_TRUE(s.Exec("UPDATE customer SET is_deleted = 1").ok());  // the demonstration's
  // Commits one customer and returns its id, or 0 when creation fails.
  auto make = [&](const std::string& name, const std::string& phone, const std::string& contact) {
    int64_t id = 0;
    EXPECT_TRUE(CommitAfter(s, [&](auto& tx) {
                  CustomerInput in;
                  in.name = name;
                  in.phone = phone;
                  in.contact = contact;
                  auto c = CreateCustomer(tx, in, kNow);
                  if (c.ok()) id = c->id;
                  return c.status();
                }).ok());
    return id;
  };
  const int64_t a = make("100%鲜", "13800001111", "老周");
  const int64_t b = make("江南_批发", "021-5555", "王");
  const int64_t c = make("收购站", "", "周_一");
  // Its name contains 周, so it would match that keyword if deleted rows were listed.
  const int64_t gone = make("周记", "", "");
  ASSERT_TRUE(
      CommitAfter(s, [&](auto& tx) { return DeleteCustomer(tx, gone, kNow).status(); }).ok());
  using V = std::vector<int64_t>;
  // Expected ids run from the last created to the first. A blank keyword lists every live row. "周"
  // finds a and c through their contacts, and "南%" finds nothing, although as a wildcard it would
  // match b.
  struct Case {
    std::string keyword;
    V want;
  } cases[] = {
      {"", V{c, b, a}}, {"  ", V{c, b, a}}, {"%", V{a}},     {"_", V{c, b}},
      {"1111", V{a}},   {"周", V{c, a}},    {"南_批", V{b}}, {"南%", V{}},
  };
  auto conn = s.Acquire();
  for (const auto& k : cases) {
    auto rows = ListCustomers(conn, {k.keyword});
    ASSERT_TRUE(rows.ok()) << rows.message();
    V got;
    for (const auto& r : *rows) got.push_back(r["id"].get<int64_t>());
    EXPECT_EQ(got, k.want) << "'" << k.keyword << "'";
  }
}

}  // namespace
}  // namespace tidemarsh::domain
