// The batch records, certificates and the retention rule through the API, as
// the technician, the sales staff and the owner use them.
#include <gtest/gtest.h>

#include "internal/base/dates.h"
#include "internal/domain/retention.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

// Checks the batch records, the certificates and the two-year retention rule from outside: rows
// are planted with SQL, then requests go through the API and the answers are compared word for
// word. Planting by SQL allows past dates, deleted rows and ready-made withdrawal dates without
// passing through the API. Build2025 sets up one finished batch surrounded by rows that must be
// left out, and the first two tests share it. The others plant their own rows, with dates counted
// from today where a rule depends on today. Tests of refusals compare Snapshot before and after,
// to show that nothing was written.
class ComplianceTest : public ::testing::Test {
 protected:
  void SetUp() override { admin_ = t_.Login(); }

  // Returns the id of the new row, which later rows refer to. A failed statement is reported but
  // does not stop the test, so the id returned then is not that of the intended row. In SQLite
  // last_insert_rowid() belongs to the connection, so both calls have to run on the same one.
  int64_t Insert(const std::string& sql, const db::Params& params = {}) {
    auto r = t_.store().Exec(sql, params);
    EXPECT_TRUE(r.ok()) << r.message() << " " << sql;
    return *t_.store().QueryInt("SELECT last_insert_rowid()");
  }
  int64_t Customer(const std::string& name) {
    return Insert("INSERT INTO customer(name) VALUES (?)", {name});
  }
  // A batch of 0 is stored as NULL, an order tied to the pond alone. A deleted of 1 plants an
  // order that is already soft-deleted.
  int64_t Order(int64_t pond, int64_t batch, int64_t customer, double net, const std::string& date,
                const std::string& no, int deleted = 0) {
    return Insert(
        "INSERT INTO harvest(order_no, pond_id, batch_id, species, net, spec, customer_id, "
        "plate, harvest_date, is_deleted) VALUES (?, ?, ?, '草鱼', ?, '2斤以上', ?, '粤E·12345', "
        "?, ?)",
        {no, pond, batch > 0 ? db::Param(batch) : db::Param(nullptr), net, customer, date,
         int64_t{deleted}});
  }
  // Dumps the whole rows of the business tables but only the number of log lines. Two equal
  // snapshots therefore mean that a refused request neither changed a row nor left a log entry.
  std::string Snapshot() {
    std::string out;
    for (const char* q : {"SELECT * FROM batch ORDER BY id", "SELECT * FROM harvest ORDER BY id",
                          "SELECT * FROM disease ORDER BY id", "SELECT * FROM medication",
                          "SELECT * FROM certificate", "SELECT COUNT(*) FROM sys_log"})
      out += t_.store().Query(q)->dump();
    return out;
  }
  // Takes the entry with the highest id, so call it straight after the action under test, before
  // another request can log.
  Json LastLog() {
    return *t_.store().QueryOne(
        "SELECT module, action, target, detail FROM sys_log ORDER BY id DESC LIMIT 1");
  }
  // Follows the page's two steps: fetch the draft, set the basis, and post the whole draft back.
  // The token decides who is recorded as the operator.
  Json Certify(int64_t order, const std::string& token) {
    Answer d = t_.Get("/harvests/" + std::to_string(order) + "/certificate-draft", token);
    EXPECT_EQ(d.status, 200) << d.raw;
    Json body = d.data();
    body["basis"] = "自我承诺";
    Answer a = t_.Post("/certificates", body.dump(), token);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.data();
  }

  // A batch of 2025, sold out, with what its three records draw on and the
  // rows around it that must stay out of them.
  struct Fixture {
    int64_t pond = 0, batch = 0, first_order = 0, second_order = 0, case_id = 0;
  };
  // The period runs from stocking on 2025-01-10 to the last live sale on 2025-06-20. Each kind of
  // record has rows inside it and rows that fail one condition: wrong date, wrong pond or deleted.
  // Changing a date or quantity here changes the expected texts in the tests.
  Fixture Build2025() {
    Fixture f;
    // An update, so the id that Insert returns means nothing here and is dropped.
    Insert("UPDATE sys_farm SET name = '潮田水产养殖场', origin = '广东省佛山市九江镇'");
    f.pond = Insert(
        "INSERT INTO pond(pond_no, name, area, status) VALUES ('DA1', '档案塘', 12.5, '待清塘')");
    const int64_t other_pond = Insert("INSERT INTO pond(pond_no, name) VALUES ('DA2', '邻塘')");
    // The name matches the supplier text of the batch below; the expected stocking section shows
    // this contact and phone beside it.
    Insert(
        "INSERT INTO supplier(name, contact, phone) VALUES ('珠江苗种场', '陈苗', "
        "'13700000001')");
    f.batch = Insert(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, size, unit_price, "
        "seed_cost, supplier, status, updated_at) VALUES ('DA-B1', ?, '草鱼', '2025-01-10', 10000, "
        "'50g', 0.5, 5000, '珠江苗种场', '已出完', '2025-07-30 10:00:00')",
        {f.pond});
    for (auto [date, avg, est] :
         {std::tuple{"2025-03-01", 250.0, 2250.0}, std::tuple{"2025-05-01", 600.0, 5400.0}})
      Insert(
          "INSERT INTO growth_sample(batch_id, sample_date, sample_qty, avg_weight, est_weight) "
          "VALUES (?, ?, 50, ?, ?)",
          {f.batch, std::string(date), avg, est});

    // Feed A was bought from 甲 and later from 丙 (the item keeps the last
    // supplier); feed B from 乙.
    const int64_t feed_a = Insert(
        "INSERT INTO stock_item(code, name, category, unit, supplier) VALUES ('DA-SL-1', "
        "'档案料A', '饵料', 'kg', '丙饲料厂')");
    // Feed B gets no purchase below, so its supplier can come only from the item itself.
    Insert(
        "INSERT INTO stock_item(code, name, category, unit, supplier) VALUES ('DA-SL-2', "
        "'档案料B', '饵料', 'kg', '乙饲料厂')");
    // A feeding of A on 2025-02-01 falls after the first purchase only and belongs to 甲; one on
    // 2025-04-15 falls after both and belongs to 丙. Using the item's supplier would give 丙 for
    // both.
    for (auto [date, supplier] :
         {std::pair{"2025-01-05", "甲饲料厂"}, std::pair{"2025-04-01", "丙饲料厂"}})
      Insert(
          "INSERT INTO stock_flow(item_id, type, qty, supplier, flow_date) VALUES (?, '采购入库', "
          "1000, ?, ?)",
          {feed_a, std::string(supplier), std::string(date)});
    // A batch of 0 leaves the feeding without a batch, known only by its pond and date.
    auto feed = [&](const char* date, int64_t pond, int64_t batch, const char* name, double qty,
                    int deleted = 0) {
      Insert(
          "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, method, "
          "operator, is_deleted) VALUES (?, ?, ?, ?, ?, 2, '人工投喂', '张工', ?)",
          {std::string(date), pond, batch > 0 ? db::Param(batch) : db::Param(nullptr),
           std::string(name), qty, int64_t{deleted}});
    };
    // The first four feedings count: 100 + 50 + 200 + 30 = 380. The three after them carry odd
    // quantities (999, 77, 88), so a wrong total shows which one slipped in.
    feed("2025-02-01", f.pond, f.batch, "档案料A", 100);
    feed("2025-03-01", f.pond, f.batch, "档案料B", 50);
    feed("2025-04-15", f.pond, f.batch, "档案料A", 200);
    feed("2025-05-02", f.pond, 0, "档案料B", 30);           // the pond's, in the period
    feed("2024-12-01", f.pond, 0, "档案料B", 999);          // before stocking
    feed("2025-04-20", f.pond, f.batch, "档案料A", 77, 1);  // deleted
    feed("2025-04-20", other_pond, 0, "档案料A", 88);       // another pond

    auto water = [&](const char* time, int64_t pond, double ph) {
      Insert(
          "INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2, transparency, "
          "result, operator) VALUES (?, ?, 26.5, ?, 6.2, 0.2, 0.05, 35, '正常', '李工')",
          {std::string(time), pond, ph});
    };
    water("2025-01-05 08:00:00", f.pond, 7.0);  // before the period
    water("2025-02-10 08:00:00", f.pond, 7.6);
    // Has a time of day while the period ends on a bare date. A plain text comparison puts
    // "2025-06-20 17:30:00" after "2025-06-20" and would lose this reading.
    water("2025-06-20 17:30:00", f.pond, 7.9);  // the last day of the period
    water("2025-07-01 08:00:00", f.pond, 8.1);  // after it
    // Inside the period but from the neighbouring pond, so only the pond can rule it out.
    water("2025-03-01 08:00:00", other_pond, 9.0);

    // Gives the first drug its unit 袋. The second drug has no stock item, and its unit is expected
    // to be empty.
    Insert(
        "INSERT INTO stock_item(code, name, category, unit) VALUES ('DA-YY-1', '档案氟苯尼考粉', "
        "'渔药', '袋')");
    // One case with two medications, which the medication record shows as two rows repeating the
    // case's own fields.
    f.case_id = Insert(
        "INSERT INTO disease(disease_no, pond_id, batch_id, species, symptom, diagnosis, deaths, "
        "found_time, status) VALUES ('DA-D-1', ?, ?, '草鱼', '烂鳃、离群', '细菌性烂鳃病', 12, "
        "'2025-04-01 07:30:00', '用药中')",
        {f.pond, f.batch});
    // The end of each withdrawal period is planted as a fixed date, and the expected rows return
    // it as stored.
    for (auto [drug, start, days, qty, wd, until] :
         {std::tuple{"档案氟苯尼考粉", "2025-04-02", 3, 2.0, 15, "2025-04-19"},
          std::tuple{"档案聚维酮碘", "2025-04-05", 1, 1.5, 7, "2025-04-11"}})
      Insert(
          "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, dose, method, "
          "start_date, days, qty, withdraw_days, withdraw_until, operator) VALUES (?, ?, ?, ?, "
          "'10g/100kg 鱼', '拌料投喂', ?, ?, ?, ?, ?, '张工')",
          {f.case_id, f.pond, f.batch, std::string(drug), std::string(start), int64_t{days}, qty,
           int64_t{wd}, std::string(until)});
    // A case without any medication must still appear once, with null drug fields and the reporter
    // 李工 in the operator's place.
    Insert(
        "INSERT INTO disease(disease_no, pond_id, batch_id, symptom, found_time, reporter) VALUES "
        "('DA-D-2', ?, ?, '浮头', '2025-05-10 05:00:00', '李工')",
        {f.pond, f.batch});
    // A deleted case of the same batch, inside the period, which must not appear.
    Insert(
        "INSERT INTO disease(disease_no, pond_id, batch_id, symptom, found_time, is_deleted) "
        "VALUES ('DA-D-3', ?, ?, '删除的', '2025-05-11 05:00:00', 1)",
        {f.pond, f.batch});

    const int64_t xinyuan = Customer("鑫源水产");
    // Two live sales make up the sales record: 3000 + 1500.5 = 4500.5. The later one, on
    // 2025-06-20, ends the period.
    f.first_order = Order(f.pond, f.batch, xinyuan, 3000, "2025-06-10", "DA-C-1");
    f.second_order = Order(f.pond, f.batch, Customer("老王"), 1500.5, "2025-06-20", "DA-C-2");
    // Dated after the last live sale, so counting it would move the end of the period to
    // 2025-06-25 as well as change the total.
    Order(f.pond, f.batch, xinyuan, 99, "2025-06-25", "DA-C-3", /*deleted=*/1);
    Order(other_pond, 0, xinyuan, 88, "2025-06-25", "DA-C-4");
    return f;
  }

  // Googletest builds a new fixture object for each test, so every test has its own server object
  // and plants its own rows.
  TestServer t_;
  std::string admin_;
};

TEST_F(ComplianceTest, TheThreeRecordsOfABatchFromWhatIsStored) {
  const Fixture f = Build2025();
  // Issued before the records are read, so that the first sale shows a certificate number and the
  // second shows an empty one.
  const Json cert = Certify(f.first_order, admin_);
  Answer a = t_.Get("/batches/" + std::to_string(f.batch) + "/records", admin_);
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.data();
  // Comparing the dumped text checks the order of the keys and the form of the numbers as well as
  // the values. The retention date is the last live sale plus two years: 2025-06-20 gives
  // 2027-06-20.
  EXPECT_EQ(d["header"].dump(),
            R"({"farm_name":"潮田水产养殖场","batch_id":)" + std::to_string(f.batch) +
                R"(,"batch_no":"DA-B1","species":"草鱼","status":"已出完","pond_id":)" +
                std::to_string(f.pond) +
                R"(,"pond_no":"DA1","pond_name":"档案塘","pond_area":12.5,)"
                R"("period_from":"2025-01-10","period_to":"2025-06-20",)"
                R"("retained_until":"2027-06-20"})");

  const Json& p = d["production"];
  // The quantity was planted as the integer 10000 and is expected back as 10000.0. The fields that
  // were not planted, expect_date and remark, come back as empty texts rather than null.
  EXPECT_EQ(p["stocking"].dump(),
            R"({"stock_date":"2025-01-10","species":"草鱼","qty":10000.0,"size":"50g",)"
            R"("unit_price":0.5,"seed_cost":5000.0,"supplier":"珠江苗种场","expect_date":"",)"
            R"("remark":"","supplier_contact":"陈苗","supplier_phone":"13700000001"})");
  EXPECT_EQ(p["samples"].dump(),
            R"([{"sample_date":"2025-03-01","sample_qty":50,"avg_weight":250.0,)"
            R"("est_weight":2250.0,"remark":""},{"sample_date":"2025-05-01","sample_qty":50,)"
            R"("avg_weight":600.0,"est_weight":5400.0,"remark":""}])");
  // Each feeding names the supplier of its purchase at the time.
  std::string feedings;
  for (const Json& r : p["feedings"])
    feedings += r["log_date"].get<std::string>() + " " + r["feed_name"].get<std::string>() + " " +
                r["supplier"].get<std::string>() + " " + r["qty"].dump() + "; ";
  EXPECT_EQ(feedings,
            "2025-02-01 档案料A 甲饲料厂 100.0; 2025-03-01 档案料B 乙饲料厂 50.0; "
            "2025-04-15 档案料A 丙饲料厂 200.0; 2025-05-02 档案料B 乙饲料厂 30.0; ");
  // Feedings are grouped by feed and supplier together, in order of first use. Feed B's two
  // feedings join into 50 + 30 = 80 from 2025-03-01 to 2025-05-02, while feed A stays split
  // between its two suppliers.
  EXPECT_EQ(p["feed_sources"].dump(),
            R"([{"feed_name":"档案料A","supplier":"甲饲料厂","qty":100.0,"feedings":1,)"
            R"("first_date":"2025-02-01","last_date":"2025-02-01"},)"
            R"({"feed_name":"档案料B","supplier":"乙饲料厂","qty":80.0,"feedings":2,)"
            R"("first_date":"2025-03-01","last_date":"2025-05-02"},)"
            R"({"feed_name":"档案料A","supplier":"丙饲料厂","qty":200.0,"feedings":1,)"
            R"("first_date":"2025-04-15","last_date":"2025-04-15"}])");
  EXPECT_EQ(p["feed_total"], 380);
  // Two of the five readings remain. The size is asserted because the lines below index into the
  // list.
  ASSERT_EQ(p["waters"].size(), 2u);
  EXPECT_EQ(p["waters"][0]["log_time"], "2025-02-10 08:00:00");
  EXPECT_EQ(p["waters"][0]["ph"], 7.6);
  EXPECT_EQ(p["waters"][1]["log_time"], "2025-06-20 17:30:00");

  // The rows run by the time the case was found, then here by the start of the drug. The case
  // without medication comes last and keeps deaths at 0, while its drug fields are null.
  EXPECT_EQ(d["medication"]["rows"].dump(),
            R"([{"found_time":"2025-04-01 07:30:00","disease_no":"DA-D-1","symptom":"烂鳃、离群",)"
            R"("diagnosis":"细菌性烂鳃病","deaths":12,"drug_name":"档案氟苯尼考粉",)"
            R"("start_date":"2025-04-02","days":3,"dose":"10g/100kg 鱼","method":"拌料投喂",)"
            R"("qty":2.0,"unit":"袋","withdraw_days":15,"withdraw_until":"2025-04-19",)"
            R"("operator":"张工","withdraw_degree_days":0.0},)"
            R"({"found_time":"2025-04-01 07:30:00","disease_no":"DA-D-1","symptom":"烂鳃、离群",)"
            R"("diagnosis":"细菌性烂鳃病","deaths":12,"drug_name":"档案聚维酮碘",)"
            R"("start_date":"2025-04-05","days":1,"dose":"10g/100kg 鱼","method":"拌料投喂",)"
            R"("qty":1.5,"unit":"","withdraw_days":7,"withdraw_until":"2025-04-11",)"
            R"("operator":"张工","withdraw_degree_days":0.0},)"
            R"({"found_time":"2025-05-10 05:00:00","disease_no":"DA-D-2","symptom":"浮头",)"
            R"("diagnosis":"","deaths":0,"drug_name":null,"start_date":null,"days":null,)"
            R"("dose":null,"method":null,"qty":null,"unit":"","withdraw_days":null,)"
            R"("withdraw_until":null,"operator":"李工","withdraw_degree_days":null}])");

  // Neither the deleted order nor the other pond's order appears, and the count and total cover
  // just the two rows shown.
  EXPECT_EQ(d["sales"].dump(),
            R"({"rows":[{"harvest_date":"2025-06-10","order_no":"DA-C-1","buyer":"鑫源水产",)"
            R"("species":"草鱼","spec":"2斤以上","net":3000.0,"plate":"粤E·12345","cert_no":")" +
                cert["cert_no"].get<std::string>() +
                R"("},{"harvest_date":"2025-06-20","order_no":"DA-C-2","buyer":"老王",)"
                R"("species":"草鱼","spec":"2斤以上","net":1500.5,"plate":"粤E·12345",)"
                R"("cert_no":""}],"total_net":4500.5,"count":2})");

  // The picker offers the batch among every live batch, finished or not.
  Answer batches = t_.Get("/records/batches", admin_);
  ASSERT_EQ(batches.status, 200);
  // Stops the test on an empty list, since the next line reads its first element.
  ASSERT_FALSE(batches.data()["list"].empty());
  EXPECT_EQ(batches.data()["list"][0]["batch_no"], "DA-B1");
  EXPECT_EQ(t_.Get("/batches/999999/records", admin_).message(), "批次不存在");
}

TEST_F(ComplianceTest, WhoMayReadRecordsAndIssueCertificates) {
  const Fixture f = Build2025();
  const std::string tech = t_.LoginAs("tech");
  const std::string sales = t_.LoginAs("sales");
  const std::string records = "/batches/" + std::to_string(f.batch) + "/records";
  const std::string draft = "/harvests/" + std::to_string(f.first_order) + "/certificate-draft";

  // The two roles mirror each other: the technician reads records and is refused certificates,
  // while sales is refused records and issues a certificate further down.
  EXPECT_EQ(t_.Get(records, tech).status, 200);
  EXPECT_EQ(t_.Get("/records/batches", tech).status, 200);
  EXPECT_EQ(t_.Get(records, sales).status, 403);
  EXPECT_EQ(t_.Get(draft, tech).status, 403);
  EXPECT_EQ(t_.Get("/certificates", tech).status, 403);
  // A worker given the page sees only the batches of his ponds.
  ASSERT_EQ(
      t_.Put("/roles/worker", R"({"menus":["record"],"actions":["record:view"]})", admin_).status,
      200);
  // With no ponds, a direct request for the batch is refused with a message, while the picker
  // answers normally with an empty list.
  const std::string stranger = t_.LoginAs("worker", "[]");
  EXPECT_EQ(t_.Get(records, stranger).message(), "仅可查看本人负责的塘口");
  EXPECT_TRUE(t_.Get("/records/batches", stranger).data()["list"].empty());
  // The second argument is a JSON array of pond ids, here holding the batch's own pond.
  const std::string keeper = t_.LoginAs("worker", "[" + std::to_string(f.pond) + "]");
  EXPECT_EQ(t_.Get(records, keeper).status, 200);
  EXPECT_EQ(t_.Get("/records/batches", keeper).data()["list"].size(), 1u);

  // Issued with the sales token, which is why the operator is 测试sales and not the owner.
  const Json cert = Certify(f.first_order, sales);
  EXPECT_EQ(cert["status"], "有效");
  EXPECT_EQ(cert["operator"], "测试sales");
  EXPECT_EQ(LastLog().dump(), R"({"module":"捕捞销售","action":"开具合格证","target":"合格证：)" +
                                  cert["cert_no"].get<std::string>() +
                                  R"(","detail":"销售单 DA-C-1，草鱼 3000.00 kg，自我承诺"})");
  const std::string one = "/certificates/" + std::to_string(cert["id"].get<int64_t>());
  Answer got = t_.Get(one, sales);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.data()["content"], cert["content"]);
  // The QR text carries the number and the digest of the certificate, one to a line, under a fixed
  // title.
  EXPECT_EQ(got.data()["qr_text"].get<std::string>(),
            "承诺达标合格证\n编号:" + cert["cert_no"].get<std::string>() +
                "\nSHA-256:" + cert["digest"].get<std::string>());

  // Never edited or deleted: no route does it.
  EXPECT_EQ(t_.Put(one, "{}", admin_).status, 405);
  EXPECT_EQ(t_.Delete(one, admin_).status, 405);
  // An empty reason is refused and must leave the certificate valid, because the same one is
  // voided successfully right after.
  Answer v = t_.Post(one + "/void", R"({"reason":""})", sales);
  EXPECT_EQ(v.message(), "请填写作废原因");
  v = t_.Post(one + "/void", R"({"reason":"买方名称写错"})", sales);
  ASSERT_EQ(v.status, 200) << v.raw;
  EXPECT_EQ(v.data()["status"], "已作废");
  EXPECT_EQ(LastLog().dump(), R"({"module":"捕捞销售","action":"作废合格证","target":"合格证：)" +
                                  cert["cert_no"].get<std::string>() +
                                  R"(","detail":"作废原因：买方名称写错"})");
  // The status in the query is 已作废 in percent-encoded UTF-8, three bytes to a character.
  Answer list = t_.Get("/certificates?status=%E5%B7%B2%E4%BD%9C%E5%BA%9F", sales);
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.data()["total"], 1);
  EXPECT_EQ(list.data()["list"][0]["void_reason"], "买方名称写错");
  EXPECT_EQ(list.data()["list"][0]["order_no"], "DA-C-1");
}

TEST_F(ComplianceTest, IssueRefusedInsideTheWithdrawalPeriodAndForADeletedOrder) {
  const int64_t pond = Insert("INSERT INTO pond(pond_no, name) VALUES ('WD1', '休药塘')");
  const int64_t batch = Insert(
      "INSERT INTO batch(batch_no, pond_id, species, stock_date) VALUES ('WD-B1', ?, '草鱼', "
      "'2026-01-01')",
      {pond});
  const int64_t customer = Customer("鑫源水产");
  // Sold 20 days ago, before the drug was started 5 days ago. The refusal is still expected, so
  // what counts is whether the pond is in withdrawal today, not on the day of harvest.
  const int64_t sold = Order(pond, batch, customer, 800, AddDays(Today(), -20).value(), "WD-C-1");
  const int64_t gone =
      Order(pond, batch, customer, 800, AddDays(Today(), -20).value(), "WD-C-2", 1);
  // Counted from today, so that the message always says 3 days remain.
  const std::string until = AddDays(Today(), 3).value();
  Insert(
      "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, start_date, "
      "withdraw_until) VALUES (1, ?, ?, '氟苯尼考粉', ?, ?)",
      {pond, batch, AddDays(Today(), -5).value(), until});
  // Taken after all rows are planted and before the first request; anything planted later would
  // make the final comparison fail.
  const std::string before = Snapshot();
  const std::string withdraw = "该塘口处于休药期，" + until + " 起方可出鱼销售（剩余 3 天）";

  Answer d = t_.Get("/harvests/" + std::to_string(sold) + "/certificate-draft", admin_);
  EXPECT_EQ(d.status, 400);
  // The code is compared in its JSON form, which is why the expected text includes the quotation
  // marks.
  EXPECT_EQ(d.code(), R"("WITHDRAW_PERIOD")");
  EXPECT_EQ(d.message(), withdraw);
  // Written by hand because the draft was refused. Posting directly shows that issuing checks the
  // withdrawal period itself and does not rely on the draft having done so.
  Json body = {{"harvest_id", sold}, {"product", "草鱼"},  {"weight", 800},
               {"origin", "九江镇"}, {"producer", "潮田"}, {"contact", "123"},
               {"basis", "自我承诺"}};
  Answer a = t_.Post("/certificates", body.dump(), admin_);
  EXPECT_EQ(a.code(), R"("WITHDRAW_PERIOD")");
  EXPECT_EQ(a.message(), withdraw);
  // The same pond is still in withdrawal, yet the answer names the deletion, so a deleted order is
  // expected to be reported first.
  body["harvest_id"] = gone;
  a = t_.Post("/certificates", body.dump(), admin_);
  EXPECT_EQ(a.code(), R"("BUSINESS_ERROR")");
  EXPECT_EQ(a.message(), "销售单 WD-C-2 已删除，不能开具合格证");
  body["harvest_id"] = 999999;
  EXPECT_EQ(t_.Post("/certificates", body.dump(), admin_).message(), "出鱼单不存在");
  // An id given as text counts as an incomplete form and not as an order that cannot be found.
  EXPECT_EQ(t_.Post("/certificates", R"({"harvest_id":"1"})", admin_).message(),
            "合格证信息填写不完整");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ComplianceTest, RetentionRefusesDeletingWhatTheRecordsHold) {
  const int64_t pond = Insert("INSERT INTO pond(pond_no, name) VALUES ('RT1', '留存塘')");
  // Both batches are finished and stocked on the same day; they differ in number and, through the
  // orders below, in the date of their last sale.
  auto batch_of = [&](const std::string& no) {
    return Insert(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, status) VALUES (?, ?, '草鱼', "
        "'2024-01-01', '已出完')",
        {no, pond});
  };
  const int64_t recent = batch_of("RT-B1");
  const int64_t old = batch_of("RT-B2");
  const int64_t customer = Customer("鑫源水产");
  const std::string last_sale = AddDays(Today(), -30).value();
  const int64_t order = Order(pond, recent, customer, 500, last_sale, "RT-C-1");
  // Two years and a day ago: free.
  const std::string long_ago = AddDays(Today(), -732).value();
  const int64_t old_order = Order(pond, old, customer, 500, long_ago, "RT-C-2");
  // The case is held through its batch: the expected message gives the batch's last sale, not the
  // day the case was found.
  const int64_t case_id = Insert(
      "INSERT INTO disease(disease_no, pond_id, batch_id, symptom, found_time) VALUES ('RT-D-1', "
      "?, ?, '烂鳃', '2024-05-01 08:00:00')",
      {pond, recent});
  // Uses the domain's own year arithmetic, so the expected date agrees with it on a leap day too.
  const std::string until = domain::AddYears(last_sale, 2);
  const std::string held = "最后销售于 " + last_sale + "，档案须保存两年，" + until + " 前不能删除";

  const std::string before = Snapshot();
  // The three refusals share one ending and differ in how they lead to the batch: the batch
  // itself, or the sale or case that belongs to it.
  struct Case {
    std::string path, message;
  } cases[] = {
      {"/batches/" + std::to_string(recent), "批次 RT-B1 " + held},
      {"/harvests/" + std::to_string(order), "该销售单所属批次 RT-B1 " + held},
      {"/diseases/" + std::to_string(case_id), "该病害单所属批次 RT-B1 " + held},
  };
  for (const Case& c : cases) {
    Answer a = t_.Delete(c.path, admin_);
    EXPECT_EQ(a.status, 400) << c.path;
    EXPECT_EQ(a.code(), R"("BUSINESS_ERROR")") << c.path;
    EXPECT_EQ(a.message(), c.message) << c.path;
  }
  // Compared before the two deletions below, which are meant to succeed and would change it.
  EXPECT_EQ(Snapshot(), before);
  // The sale goes first and then its batch, whose only sale it was.
  EXPECT_EQ(t_.Delete("/harvests/" + std::to_string(old_order), admin_).status, 200);
  EXPECT_EQ(t_.Delete("/batches/" + std::to_string(old), admin_).status, 200);
}

TEST_F(ComplianceTest, TheFarmProfileCarriesTheCertificateDefaults) {
  // The contact has spaces at both ends and the two bases are in the reverse of the order expected
  // back, so the answers show what saving tidies up.
  Json farm = {{"name", "潮田水产养殖场"},
               {"phone", "020-1234567"},
               {"producer_contact", " 张三 13900000000 "},
               {"origin", "广东省佛山市九江镇"},
               {"cert_basis", "委托检测、内部质量控制"}};
  ASSERT_EQ(t_.Put("/farm", farm.dump(), admin_).status, 200);
  Answer a = t_.Get("/farm", admin_);
  EXPECT_EQ(a.data()["producer_contact"], "张三 13900000000");
  EXPECT_EQ(a.data()["origin"], "广东省佛山市九江镇");
  // The choices come back in a fixed order, not in the order they were sent.
  EXPECT_EQ(a.data()["cert_basis"], "内部质量控制、委托检测");
  // An empty basis is accepted and read back as the default, 自我承诺, while a text outside the known
  // choices is refused below.
  farm["cert_basis"] = "";
  ASSERT_EQ(t_.Put("/farm", farm.dump(), admin_).status, 200);
  EXPECT_EQ(t_.Get("/farm", admin_).data()["cert_basis"], "自我承诺");
  farm["cert_basis"] = "保证";
  EXPECT_EQ(t_.Put("/farm", farm.dump(), admin_).message(), "承诺依据不正确");
}

}  // namespace
}  // namespace tidemarsh::api
