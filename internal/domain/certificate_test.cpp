// Issuing, voiding and listing certificates on a real database, without HTTP.
#include "internal/domain/certificate.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "internal/base/crypto.h"
#include "internal/base/text.h"
#include "internal/domain/certificate_repository.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

// Several expected values depend on this day: the year in the numbers, and the 4 days left of a
// withdrawal that ends on 2031-05-10.
constexpr const char* kToday = "2031-05-06";
constexpr const char* kNow = "2031-05-06 07:08:09";

// Gives each test its own store with a farm profile, a pond, a batch and a customer. The helpers
// go through the public services, taking a transaction for issuing and a held connection for
// reading.
class CertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The producer contact is blank so that the phone is used, and the default basis is stored out
    // of order so that the draft has something to normalize.
    ASSERT_TRUE(t_->Exec("UPDATE sys_farm SET name = '潮田水产养殖场', phone = '020-1234567', "
                         "producer_contact = '', origin = '广东省佛山市南海区九江镇', "
                         "cert_basis = '委托检测、自我承诺'")
                    .ok());
    pond_ = Insert("INSERT INTO pond(pond_no, name) VALUES ('HG1', '合格证塘')", {});
    batch_ = Insert(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date) VALUES ('HGB-1', ?, '草鱼', "
        "'2031-01-01')",
        {pond_});
    customer_ = Insert("INSERT INTO customer(name) VALUES ('鑫源水产')", {});
  }
  // A failed insert is reported but does not stop the test. SQLite's last_insert_rowid() gives the
  // latest insert of its connection, so use this from one thread at a time.
  int64_t Insert(const std::string& sql, const db::Params& params) {
    auto r = t_->Exec(sql, params);
    EXPECT_TRUE(r.ok()) << r.message() << " " << sql;
    return *t_->QueryInt("SELECT last_insert_rowid()");
  }
  // `batch` has three cases: -1 takes the fixture's batch, 0 stores NULL for an order without one,
  // and another value is used as the id.
  int64_t Order(double net = 500, int deleted = 0, int64_t batch = -1) {
    return Insert(
        "INSERT INTO harvest(order_no, pond_id, batch_id, species, net, customer_id, "
        "harvest_date, is_deleted) VALUES (?, ?, ?, '草鱼', ?, ?, '2031-05-05', ?)",
        {"HC-" + std::to_string(++orders_), pond_,
         batch == 0 ? db::Param(nullptr) : db::Param(batch < 0 ? batch_ : batch), net, customer_,
         int64_t{deleted}});
  }
  CertificateInput Input(int64_t order) {
    CertificateInput in;
    in.harvest_id = order;
    // The outer blanks are there to be trimmed, and the weight below to be rounded up to the
    // order's full 500 kg.
    in.product = " 草鱼（鲜活） ";
    in.weight = 499.995;
    in.origin = "广东省佛山市南海区九江镇";
    in.producer = "潮田水产养殖场";
    in.contact = "020-1234567";
    in.buyer = "鑫源水产";
    // Deliberately not in the printed order. It includes a test, which makes the report number
    // below compulsory.
    in.basis = "委托检测、自我承诺";
    in.test_report_no = "JC-2031-0501";
    return in;
  }
  Result<Certificate> Issue(CertificateInput in, const std::string& today = kToday) {
    auto tx = t_->Begin();
    if (!tx.ok()) return tx.status();
    auto c = IssueCertificate(*tx, std::move(in), "王销售", today, kNow);
    // Only a successful issue is committed; a refused one returns with its transaction
    // uncommitted.
    if (c.ok()) {
      Status st = tx->Commit();
      if (!st.ok()) return st;
    }
    return c;
  }
  int64_t Count() { return *t_->QueryInt("SELECT COUNT(*) FROM certificate"); }
  Result<Certificate> Find(int64_t id) {
    auto conn = t_->Acquire();
    return FindCertificate(conn, id);
  }
  Result<CertificateDraft> Draft(int64_t order) {
    auto conn = t_->Acquire();
    return DraftCertificate(conn, order, kToday);
  }
  Result<db::ListPage> List(const CertificateFilter& f) {
    auto conn = t_->Acquire();
    // The first page with 50 rows, more than a listing test creates, so paging does not hide a
    // result.
    return ListCertificates(conn, f, db::Page{1, 50});
  }

  testing::TempStore t_;
  int64_t pond_ = 0, batch_ = 0, customer_ = 0;
  // GoogleTest builds a new fixture for each test, so numbering starts at HC-1 again.
  int orders_ = 0;
};

// Checks the row read back from the database instead of the returned object, so a column missing
// from the insert or read at the wrong position shows up.
TEST_F(CertificateTest, IssuesTheWholeContentAndReadsItBack) {
  const int64_t order = Order();
  auto made = Issue(Input(order));
  ASSERT_TRUE(made.ok()) << made.message();
  auto c = Find(made->id);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->cert_no, "HG2031-0001");
  EXPECT_EQ(c->year, 2031);
  EXPECT_EQ(c->seq, 1);
  EXPECT_EQ(c->harvest_id, order);
  EXPECT_EQ(c->order_no, "HC-1");
  EXPECT_EQ(c->pond_id, pond_);
  EXPECT_EQ(c->pond_name, "合格证塘");
  EXPECT_EQ(c->batch_id, batch_);
  EXPECT_EQ(c->batch_no, "HGB-1");
  EXPECT_EQ(c->product, "草鱼（鲜活）");
  // Issued with 499.995, rounded to two decimals and so equal to the net weight, which is allowed.
  EXPECT_EQ(c->weight, 500);
  EXPECT_EQ(c->basis, "自我承诺、委托检测");  // the bases' own order
  EXPECT_EQ(c->issue_date, kToday);
  EXPECT_EQ(c->status, "有效");
  EXPECT_EQ(c->operator_name, "王销售");
  EXPECT_EQ(c->created_at, kNow);
  EXPECT_EQ(c->content,
            "承诺达标合格证\n"
            "编号：HG2031-0001\n"
            "产品名称：草鱼（鲜活）\n"
            "数量（重量）：500.00 kg\n"
            "产地：广东省佛山市南海区九江镇\n"
            "生产者：潮田水产养殖场\n"
            "联系方式：020-1234567\n"
            "开具日期：2031-05-06\n"
            "承诺依据：自我承诺、委托检测\n"
            "检测报告编号：JC-2031-0501\n"
            "购买方：鑫源水产\n"
            "承诺：不使用禁用的农药、兽药及其他化合物；遵守兽药休药期规定；使用的常规农药、兽药"
            "残留不超过国家标准；对产品质量安全以及合格证真实性负责\n");
  // Hashing the stored text again proves that the content survived storage byte for byte.
  EXPECT_EQ(c->digest, Sha256Hex(c->content));
  EXPECT_EQ(CertificateQrText(*c), "承诺达标合格证\n编号:HG2031-0001\nSHA-256:" + c->digest);

  auto answer = CertificateJson(*c);
  ASSERT_TRUE(answer.ok());
  // The smallest QR code is 21 modules wide, and a margin of 4 on both sides makes 29, so this
  // text must need a larger one.
  EXPECT_GT((*answer)["qr_size"].get<int>(), 29);
  // The path starts at 4,4, just inside the margin, where the dark corner of the finder pattern
  // begins.
  EXPECT_EQ((*answer)["qr_path"].get<std::string>().substr(0, 5), "M4 4h");
  EXPECT_EQ((*answer)["commitments"].size(), 4u);
}

TEST_F(CertificateTest, TheDraftPrefillsFromTheOrderAndTheFarm) {
  // A net weight other than the default, to show that the draft takes it from the order.
  const int64_t order = Order(321.5);
  auto d = Draft(order);
  ASSERT_TRUE(d.ok()) << d.message();
  // Compares the whole dump, so key order and the empty report number are checked along with the
  // values.
  EXPECT_EQ(
      DraftJson(*d).dump(),
      R"({"harvest_id":)" + std::to_string(order) +
          R"(,"order_no":"HC-1","harvest_date":"2031-05-05","pond_name":"合格证塘",)"
          R"("batch_no":"HGB-1","product":"草鱼","weight":321.5,)"
          R"("origin":"广东省佛山市南海区九江镇","producer":"潮田水产养殖场",)"
          R"("contact":"020-1234567","buyer":"鑫源水产","basis":"自我承诺、委托检测",)"
          R"("test_report_no":"","issue_date":"2031-05-06",)"
          R"("bases":["自我承诺","内部质量控制","自行检测","委托检测"],)"
          R"("commitments":["不使用禁用的农药、兽药及其他化合物","遵守兽药休药期规定",)"
          R"("使用的常规农药、兽药残留不超过国家标准","对产品质量安全以及合格证真实性负责"]})");
  // The producer contact, once given, is the contact; an unreadable default
  // basis is no default.
  ASSERT_TRUE(
      t_->Exec("UPDATE sys_farm SET producer_contact = '张三 13900000000', cert_basis = 'x'").ok());
  d = Draft(order);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->contact, "张三 13900000000");
  EXPECT_EQ(d->basis, "自我承诺");
}

// Each case starts from input that would be accepted and changes what its refusal needs, so the
// message can be traced to that change.
TEST_F(CertificateTest, RefusalsWriteNothing) {
  const int64_t order = Order(500);
  const int64_t deleted = Order(500, 1);
  // This order receives HG2031-0001, the number quoted by the "certificate in force" case.
  const int64_t held = Order(500);
  ASSERT_TRUE(Issue(Input(held)).ok());
  // A medication of the batch until after today, and one of the pond as a
  // whole on another pond's order.
  const int64_t treated_pond =
      Insert("INSERT INTO pond(pond_no, name) VALUES ('HG2', '用药塘')", {});
  // Has no batch, so the refusal can only come from the pond. Its net weight is 100 while the case
  // below still asks for 500, which shows that the withdrawal check comes before the weight check.
  const int64_t treated = Insert(
      "INSERT INTO harvest(order_no, pond_id, net, harvest_date) VALUES ('HC-T', ?, 100, "
      "'2031-04-01')",
      {treated_pond});
  Insert(
      "INSERT INTO medication(disease_id, pond_id, drug_name, start_date, withdraw_until) VALUES "
      "(1, ?, '氟苯尼考粉', '2031-04-20', '2031-05-10')",
      {treated_pond});

  // `change` edits a fresh copy of the input. Both the kind and the exact message are compared.
  struct Case {
    std::string name;
    std::function<void(CertificateInput&)> change;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"missing order", [](CertificateInput& in) { in.harvest_id = 999999; }, ErrorKind::kNotFound,
       "出鱼单不存在"},
      {"deleted order", [&](CertificateInput& in) { in.harvest_id = deleted; },
       ErrorKind::kConflict, "销售单 HC-2 已删除，不能开具合格证"},
      {"certificate in force", [&](CertificateInput& in) { in.harvest_id = held; },
       ErrorKind::kConflict, "该销售单已开具合格证 HG2031-0001，如需重开请先作废"},
      {"withdrawal", [&](CertificateInput& in) { in.harvest_id = treated; },
       ErrorKind::kWithdrawalRefused, "该塘口处于休药期，2031-05-10 起方可出鱼销售（剩余 4 天）"},
      {"over the net weight", [](CertificateInput& in) { in.weight = 500.01; },
       ErrorKind::kInvalidInput, "合格证重量不能超过销售单净重 500.00 kg"},
      {"no weight", [](CertificateInput& in) { in.weight = 0.004; }, ErrorKind::kInvalidInput,
       "重量必须大于 0"},
      {"no product", [](CertificateInput& in) { in.product = " \n "; }, ErrorKind::kInvalidInput,
       "请填写产品名称"},
      {"no origin", [](CertificateInput& in) { in.origin = ""; }, ErrorKind::kInvalidInput,
       "请填写产地"},
      {"no producer", [](CertificateInput& in) { in.producer = ""; }, ErrorKind::kInvalidInput,
       "请填写生产者名称"},
      {"no contact", [](CertificateInput& in) { in.contact = ""; }, ErrorKind::kInvalidInput,
       "请填写联系方式"},
      {"no basis", [](CertificateInput& in) { in.basis = " 、 "; }, ErrorKind::kInvalidInput,
       "请选择承诺依据"},
      {"unknown basis", [](CertificateInput& in) { in.basis = "自我承诺、口头保证"; },
       ErrorKind::kInvalidInput, "承诺依据不正确"},
      {"test without report",
       [](CertificateInput& in) {
         in.basis = "自行检测";
         // A blank report number counts as missing, because it is trimmed before the check.
         in.test_report_no = " ";
       },
       ErrorKind::kInvalidInput, "选择自行检测或委托检测时，请填写检测报告编号"},
      {"long origin", [](CertificateInput& in) { in.origin = std::string(61 * 3, 'a'); },
       ErrorKind::kInvalidInput, "产地不能超过 60 字"},
  };
  // Taken after the one successful issue, so the comparison at the end covers the content of the
  // rows and not just how many there are.
  const std::string before = t_->Query("SELECT * FROM certificate")->dump();
  for (const Case& c : cases) {
    CertificateInput in = Input(order);
    c.change(in);
    auto r = Issue(in);
    EXPECT_EQ(r.kind(), c.kind) << c.name;
    EXPECT_EQ(r.message(), c.message) << c.name;
  }
  EXPECT_EQ(t_->Query("SELECT * FROM certificate")->dump(), before);
  // The last day of the period is a day of sale again.
  CertificateInput in = Input(treated);
  // The default 500 kg would exceed this order's net weight of 100 and hide what is being tested.
  in.weight = 100;
  EXPECT_TRUE(Issue(in, "2031-05-10").ok());
}

TEST_F(CertificateTest, VoidingKeepsTheCertificateAndFreesTheOrder) {
  const int64_t order = Order();
  auto first = Issue(Input(order));
  ASSERT_TRUE(first.ok());
  // All the voiding attempts share one transaction, which shows that a refused one does not spoil
  // it for the next.
  auto tx = t_->Begin();
  // The reason holds only a blank and a line break, so it is empty once cleaned.
  EXPECT_EQ(VoidCertificate(*tx, first->id, " \n", "王销售", kNow).message(), "请填写作废原因");
  EXPECT_EQ(VoidCertificate(*tx, 999999, "写错", "王销售", kNow).kind(), ErrorKind::kNotFound);
  auto voided = VoidCertificate(*tx, first->id, " 重量写错\n ", "李场长", kNow);
  ASSERT_TRUE(voided.ok()) << voided.message();
  // The earlier change is not committed yet but is visible inside its own transaction, so the
  // second voiding is already refused.
  EXPECT_EQ(VoidCertificate(*tx, first->id, "再作废", "李场长", kNow).message(), "该合格证已作废");
  // Issue opens a transaction of its own below, so the voiding has to be committed first for the
  // order to be free again.
  ASSERT_TRUE(tx->Commit().ok());

  auto kept = Find(first->id);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->status, "已作废");
  EXPECT_EQ(kept->void_reason, "重量写错");
  EXPECT_EQ(kept->voided_by, "李场长");
  EXPECT_EQ(kept->voided_at, kNow);
  // The content does not mention the status, so voiding leaves the text, and with it the digest,
  // as issued.
  EXPECT_EQ(kept->content, first->content);
  // The order may have a new certificate, with the next number.
  auto second = Issue(Input(order));
  ASSERT_TRUE(second.ok()) << second.message();
  // The voided certificate still counts towards the year's highest number, so the new one gets 2
  // and not 1 again.
  EXPECT_EQ(second->cert_no, "HG2031-0002");

  // Whatever writes to the file, an issued certificate is never changed or
  // deleted, and a voided one never comes back.
  for (const char* sql :
       {"UPDATE certificate SET weight = 1 WHERE id = 1", "UPDATE certificate SET content = 'x'",
        "UPDATE certificate SET status = '有效' WHERE status = '已作废'",
        "DELETE FROM certificate"})
    EXPECT_FALSE(t_->Exec(sql).ok()) << sql;
  // Both the voided certificate and its replacement remain after the refused statements.
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Find(first->id)->status, "已作废");
}

// Issues 8 × 6 = 48 certificates at once and expects exactly the numbers 1 to 48, with none
// doubled or skipped.
TEST_F(CertificateTest, ConcurrentIssuesTakeEveryNumberOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 6;
  std::vector<int64_t> orders;
  // Orders are made before the threads start because the helper changes a shared counter. Each
  // issue gets its own order, since an order can hold only one certificate in force.
  for (int i = 0; i < kThreads * kEach; ++i) orders.push_back(Order());
  std::vector<std::thread> threads;
  // Sized up front so that each thread appends to its own inner list and no lock is needed.
  std::vector<std::vector<std::string>> issued(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Thread 2 at step 3 takes order 2 × 6 + 3 = 15, so no two threads share one.
        auto c = Issue(Input(orders[t * kEach + i]));
        // A failure is recorded as text, which then shows up as an unexpected entry in the final
        // comparison.
        issued[t].push_back(c.ok() ? c->cert_no : "failed: " + c.message());
      }
    });
  // The lists may be read only after every thread has finished.
  for (auto& th : threads) th.join();
  std::set<std::string> numbers;
  // insert().second is false for a number already seen, so a duplicate is reported by name.
  for (const auto& list : issued)
    for (const std::string& no : list) EXPECT_TRUE(numbers.insert(no).second) << no;
  std::set<std::string> expected;
  for (int i = 1; i <= kThreads * kEach; ++i) expected.insert(Format("HG2031-%04d", i));
  EXPECT_EQ(numbers, expected);
  // A new year starts again at 1.
  auto next_year = Issue(Input(Order()), "2032-01-01");
  ASSERT_TRUE(next_year.ok());
  // The year comes from the day of issue, not from the order's harvest date, which is still in
  // 2031.
  EXPECT_EQ(next_year->cert_no, "HG2032-0001");
}

// The three certificates differ in date, and between them in batch, buyer and status, so each
// filter has a known answer. Their orders are HC-1, HC-2 and HC-3.
TEST_F(CertificateTest, ListsByDateBatchBuyerNumberAndStatus) {
  const int64_t other_batch = Insert(
      "INSERT INTO batch(batch_no, pond_id, species, stock_date) VALUES ('HGB-2', ?, '鲫鱼', "
      "'2031-01-01')",
      {pond_});
  auto a = Issue(Input(Order()), "2031-05-01");
  CertificateInput in = Input(Order(500, 0, other_batch));
  // Contains an underscore, a LIKE wildcard. Searching for "王_" must find it as plain text, and
  // "王%" must find nothing, although as a pattern it would match.
  in.buyer = "老王_批发";
  auto b = Issue(in, "2031-05-03");
  // An order without a batch, so this certificate must still appear in the unfiltered list but not
  // under either batch.
  auto c = Issue(Input(Order(500, 0, 0)), "2031-05-05");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  auto tx = t_->Begin();
  // Voided to show that the list keeps such certificates by default and can select them by status.
  ASSERT_TRUE(VoidCertificate(*tx, c->id, "开错", "x", kNow).ok());
  ASSERT_TRUE(tx->Commit().ok());

  // Returns ids in the order listed, so the comparisons below also check that the newest issue
  // comes first.
  auto ids = [&](const CertificateFilter& f) {
    auto page = List(f);
    EXPECT_TRUE(page.ok()) << page.message();
    std::vector<int64_t> out;
    if (page.ok())
      for (const auto& row : page->list) out.push_back(row["id"].get<int64_t>());
    return out;
  };
  // Builds a filter with just the given fields set, leaving the rest at their "any" defaults.
  auto with = [](const std::function<void(CertificateFilter&)>& set) {
    CertificateFilter f;
    set(f);
    return f;
  };
  struct Case {
    CertificateFilter filter;
    std::vector<int64_t> expected;
  } cases[] = {
      {{}, {c->id, b->id, a->id}},
      {with([](auto& f) { f.date_from = "2031-05-02"; }), {c->id, b->id}},
      {with([](auto& f) {
         // The range from the 2nd to the 4th leaves out the certificates of the 1st and the 5th.
         f.date_from = "2031-05-02";
         f.date_to = "2031-05-04";
       }),
       {b->id}},
      {with([&](auto& f) { f.batch_id = other_batch; }), {b->id}},
      {with([&](auto& f) { f.batch_id = batch_; }), {a->id}},
      {with([](auto& f) { f.batch_no = "HGB-2"; }), {b->id}},
      {with([](auto& f) { f.buyer = "王_"; }), {b->id}},
      {with([](auto& f) { f.buyer = "王%"; }), {}},
      {with([](auto& f) { f.keyword = "0002"; }), {b->id}},
      {with([](auto& f) { f.keyword = "HC-3"; }), {c->id}},
      {with([](auto& f) { f.status = "已作废"; }), {c->id}},
  };
  for (const Case& cs : cases) EXPECT_EQ(ids(cs.filter), cs.expected);
  // Month and day must have two digits; the date is refused instead of being compared as text.
  EXPECT_EQ(List(with([](auto& f) { f.date_from = "2031-5-1"; })).kind(), ErrorKind::kInvalidInput);
}

TEST(CertificateBasis, NormalizesToTheBasesOwnOrder) {
  // `out` matters only where `ok` is true. The text with an ASCII comma fails because the comma
  // does not separate, which leaves one long unknown name.
  struct Case {
    std::string in, out;
    bool ok;
  } cases[] = {
      {"", "", true},
      {"委托检测", "委托检测", true},
      {" 委托检测 、自我承诺、委托检测", "自我承诺、委托检测", true},
      {"自我承诺、内部质量控制、自行检测、委托检测", "自我承诺、内部质量控制、自行检测、委托检测",
       true},
      {"自我承诺,委托检测", "", false},
      {"检测", "", false},
  };
  for (const Case& c : cases) {
    // Copied because NormalizeBasis rewrites its argument, and the failure messages need the
    // original text.
    std::string basis = c.in;
    Status st = NormalizeBasis(basis);
    EXPECT_EQ(st.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(basis, c.out) << c.in;
    }
  }
}

}  // namespace
}  // namespace tidemarsh::domain
