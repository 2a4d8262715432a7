/*
 * Drives the disease and medication routes over HTTP, then looks in the database for what the
 * calls left behind: rows, stock, costs, pond status and the newest log entry. The fixture builds
 * request bodies that are valid as they stand, and a test spoils or replaces the field it is
 * about. Refusals are mostly checked by comparing a snapshot from before the calls with one after
 * them. Setup order matters: ponds, batches and stock come first, then the case, then its
 * medications, since the later steps pick up what the earlier ones stored.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "internal/api/health_fixture.h"

namespace tidemarsh::api {
namespace {

// The helpers send requests as the administrator unless a token is given, so pond scope and rights
// come into play just in the tests that pass one.
class DiseaseApi : public HealthApi {
 protected:
  // Batch 0 and the empty species and status leave those values for the server to fill in, which
  // the opening test relies on. Pass a batch id to name one.
  Json CaseBody(int64_t pond, int64_t batch = 0) {
    return Json{{"pond_id", pond},
                {"batch_id", batch},
                {"species", ""},
                {"symptom", "鱼体表充血、游动缓慢"},
                {"diagnosis", "细菌性烂鳃病"},
                {"deaths", 12},
                {"found_time", "2025-03-01 07:30:00"},
                {"status", ""},
                {"remark", ""}};
  }
  Answer Open(const Json& body, const std::string& token = "") {
    return srv_.Post("/diseases", body.dump(), token.empty() ? admin_ : token);
  }
  // The reply gives the case number but not the id, so the id is read back as the highest one,
  // which holds while nothing else opens cases in between. EXPECT is used because gtest's ASSERT
  // macros return without a value and do not compile in a function that returns one.
  int64_t OpenId(const Json& body) {
    Answer a = Open(body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return Int("SELECT MAX(id) FROM disease");
  }
  // The defaults give an end of 2025-03-10: three days from 2025-03-01 make 03-03 the last day of
  // use, and seven more days lead to 03-10. Many expectations below rest on this sum. no_stock is
  // left out, so the drug must be a stock item.
  Json MedBody(const std::string& drug, double qty, const std::string& start = "2025-03-01",
               int64_t days = 3, int64_t withdraw = 7) {
    return Json{{"drug_name", drug},
                {"dose", "每袋拌料 40kg"},
                {"method", "拌料投喂"},
                {"start_date", start},
                {"days", days},
                {"qty", qty},
                {"withdraw_days", withdraw}};
  }
  // A medication of a drug outside the stock, as "不扣库存" sends it.
  static Json Unstocked(Json body) {
    // The body is taken by value, so a caller's own copy stays as it was.
    body["no_stock"] = true;
    return body;
  }
  Answer Medicate(int64_t case_id, const Json& body, const std::string& token = "") {
    return srv_.Post("/diseases/" + std::to_string(case_id) + "/medications", body.dump(),
                     token.empty() ? admin_ : token);
  }
  // Case numbers carry the year of the day of opening, not of found_time, so expected numbers are
  // built from today's date.
  std::string Year() { return Today().substr(0, 4); }
};

// Of the four batches only BX-002 can be chosen: BX-001 is older, BX-003 is finished and BX-004,
// though the newest and in farming, is marked deleted by the last argument.
TEST_F(DiseaseApi, OpeningTakesTheNewestFarmingBatchNumbersAndWatchesThePond) {
  const int64_t pond = AddPond("一号", "养殖中");
  AddBatch("BX-001", pond, "草鱼");
  const int64_t b2 = AddBatch("BX-002", pond, "鲫鱼");
  AddBatch("BX-003", pond, "鲢鱼", "已完结");
  AddBatch("BX-004", pond, "鳙鱼", "养殖中", 1);

  Answer a = Open(CaseBody(pond));
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.data()["disease_no"], "D-" + Year() + "-001");
  Json row = Rows("SELECT * FROM disease WHERE disease_no = ?",
                  {a.data()["disease_no"].get<std::string>()})[0];
  // The body named batch 0 and no species, so both values here come from the chosen batch.
  EXPECT_EQ(row["batch_id"], b2);
  EXPECT_EQ(row["species"], "鲫鱼");
  EXPECT_EQ(row["status"], "待处理");
  EXPECT_EQ(row["reporter"], "系统管理员");
  EXPECT_EQ(row["found_time"], "2025-03-01 07:30:00");
  // Opening a case also moves the pond itself, from 养殖中 to 病害观察.
  EXPECT_EQ(PondStatus(pond), "病害观察");
  // The newest log row belongs to the call just made, so these two reads must come before the next
  // request.
  EXPECT_EQ(Text("SELECT detail FROM sys_log ORDER BY id DESC LIMIT 1"),
            "鱼体表充血、游动缓慢，死鱼 12 尾");
  EXPECT_EQ(Text("SELECT target FROM sys_log ORDER BY id DESC LIMIT 1"),
            "病害单：D-" + Year() + "-001");

  // A body species wins; an empty found time becomes now.
  Json body = CaseBody(pond);
  body["species"] = "混养";
  body["found_time"] = "";
  body["status"] = "用药中";
  Answer second = Open(body);
  EXPECT_EQ(second.data()["disease_no"], "D-" + Year() + "-002");
  row = Rows("SELECT * FROM disease ORDER BY id DESC LIMIT 1")[0];
  EXPECT_EQ(row["species"], "混养");
  EXPECT_EQ(row["status"], "用药中");
  // The server's clock decides the value, so the check covers its form and not the moment.
  EXPECT_TRUE(IsDateTime(row["found_time"].get<std::string>()));

  // Numbers continue above the highest of the year, deleted cases included.
  Exec("INSERT INTO disease(disease_no, pond_id, is_deleted) VALUES (?, ?, 1)",
       {"D-" + Year() + "-041", pond});
  // Three rows exist by now, so a number made by counting rows would be 004. The deleted 041 is
  // the highest, which gives 042 and keeps a number from being handed out twice.
  EXPECT_EQ(Open(CaseBody(pond)).data()["disease_no"], "D-" + Year() + "-042");
}

// The pond starts as 待清塘 instead of 养殖中, so that the status check after the successful opening has
// something to show.
TEST_F(DiseaseApi, NamedBatchMustBeALiveBatchOfThePond) {
  const int64_t pond = AddPond("一号", "待清塘");
  const int64_t other = AddPond("二号");
  const int64_t mine = AddBatch("BX-001", pond, "草鱼");
  const int64_t gone = AddBatch("BX-002", pond, "鲫鱼", "养殖中", 1);
  const int64_t foreign = AddBatch("BX-003", other, "鲢鱼");
  const std::string before = Snapshot();
  // In order: a deleted batch, one of another pond, a negative id and an unknown id. 0 is not in
  // the list because it asks the server to choose. The literals are spelled as int64_t because a
  // braced list in a range-for needs one element type.
  for (int64_t bad : {gone, foreign, int64_t{-1}, int64_t{999999}}) {
    Answer a = Open(CaseBody(pond, bad));
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_EQ(a.message(), "所选批次与塘口不匹配") << bad;
  }
  // One comparison after the loop covers the four refusals together; it must stand before the
  // valid opening, which does write.
  EXPECT_EQ(Snapshot(), before);
  ASSERT_EQ(Open(CaseBody(pond, mine)).status, 200);
  EXPECT_EQ(Int("SELECT batch_id FROM disease ORDER BY id DESC LIMIT 1"), mine);
  // The case was opened, yet the pond keeps its status: a pond waiting to be cleared is not moved
  // to 病害观察 as a farming one is.
  EXPECT_EQ(PondStatus(pond), "待清塘");

  // A pond without a batch in farming gives a case without batch.
  const int64_t empty = AddPond("三号", "空塘");
  // Finding no batch is no error when none was named; the column stays null instead of holding 0.
  ASSERT_EQ(Open(CaseBody(empty)).status, 200);
  EXPECT_TRUE(
      Rows("SELECT batch_id FROM disease ORDER BY id DESC LIMIT 1")[0]["batch_id"].is_null());
}

// Sends the same bad bodies to both routes. A broken rule gives the same words on both, while a
// body of the wrong types gets the message of its route.
TEST_F(DiseaseApi, CaseFieldsAreCheckedOnOpeningAndEditing) {
  const int64_t pond = AddPond("一号");
  const int64_t id = OpenId(CaseBody(pond));
  // Changes one field of a valid body, so the refusal can be traced to that field alone.
  auto with = [&](const char* key, Json v) {
    Json b = CaseBody(pond);
    b[key] = std::move(v);
    return b;
  };
  // The two found_time rows differ in kind: the first lacks the time of day, the second is well
  // formed but names 29 February in 2025, which is no leap year. The last two rows hold values of
  // the wrong type, and there the two messages part.
  struct Case {
    Json body;
    const char* open_message;
    const char* edit_message;
  } cases[] = {
      {with("symptom", "  "), "病害症状不能为空", "病害症状不能为空"},
      {with("found_time", "2025-03-01"), "发现时间格式应为 YYYY-MM-DD HH:MM:SS",
       "发现时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {with("found_time", "2025-02-29 08:00:00"), "发现时间格式应为 YYYY-MM-DD HH:MM:SS",
       "发现时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {with("deaths", -1), "死亡尾数不能为负数", "死亡尾数不能为负数"},
      {with("deaths", 1.5), "请选择塘口并填写症状", "病害信息填写不完整"},
      {with("symptom", 5), "请选择塘口并填写症状", "病害信息填写不完整"},
  };
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    Answer o = Open(c.body);
    EXPECT_EQ(o.status, 400) << c.body.dump();
    EXPECT_EQ(o.message(), c.open_message) << c.body.dump();
    // The edit goes to the case opened before the snapshot, so a bad edit that was stored would
    // change the comparison at the end.
    Answer e = srv_.Put("/diseases/" + std::to_string(id), c.body.dump(), admin_);
    EXPECT_EQ(e.status, 400) << c.body.dump();
    EXPECT_EQ(e.message(), c.edit_message) << c.body.dump();
  }
  // Pond 0 reads as a number but means that none was chosen, so it gets the same message as an
  // unreadable opening. These two are tried on opening alone, since an edit does not take the
  // body's pond.
  EXPECT_EQ(Open(with("pond_id", 0)).message(), "请选择塘口并填写症状");
  EXPECT_EQ(Open(with("pond_id", 999999)).message(), "塘口不存在");
  EXPECT_EQ(Snapshot(), before);
}

// The body names another pond, batch 0 and another species, all of which the edit must pass over,
// next to new values for the fields it does change.
TEST_F(DiseaseApi, EditChangesOnlyTheDiagnosisFields) {
  const int64_t pond = AddPond("一号");
  const int64_t other = AddPond("二号");
  AddBatch("BX-001", pond, "草鱼");
  const int64_t id = OpenId(CaseBody(pond));
  // Taken after the opening, so it holds the batch and species the server filled in.
  const Json before = Rows("SELECT * FROM disease WHERE id = ?", {id})[0];
  Json body = {{"pond_id", other},
               {"batch_id", 0},
               {"species", "青鱼"},
               {"symptom", "烂鳃"},
               {"diagnosis", "复诊：好转"},
               {"deaths", 3},
               {"found_time", "2025-03-02 10:00:00"},
               {"status", ""},
               {"remark", "复查"}};
  Answer a = srv_.Put("/diseases/" + std::to_string(id), body.dump(), admin_);
  ASSERT_EQ(a.status, 200) << a.raw;
  // The edit hands over no data of its own, and the reply then carries ok.
  EXPECT_EQ(a.data()["ok"], true);
  Json row = Rows("SELECT * FROM disease WHERE id = ?", {id})[0];
  EXPECT_EQ(row["symptom"], "烂鳃");
  EXPECT_EQ(row["diagnosis"], "复诊：好转");
  EXPECT_EQ(row["deaths"], 3);
  EXPECT_EQ(row["found_time"], "2025-03-02 10:00:00");
  // The case was 待处理 before the edit as well, so this shows the result of an empty status but does
  // not tell a default from a kept value.
  EXPECT_EQ(row["status"], "待处理");
  EXPECT_EQ(row["remark"], "复查");
  // A species of 青鱼 or the other pond's id appearing here would mean that the edit had moved the
  // case away from the batch it was opened for.
  for (const char* kept : {"pond_id", "batch_id", "species", "disease_no", "reporter"})
    EXPECT_EQ(row[kept], before[kept]) << kept;
  EXPECT_EQ(Text("SELECT detail FROM sys_log ORDER BY id DESC LIMIT 1"), "更新诊断与处理状态");
}

TEST_F(DiseaseApi, MissingOrDeletedCasesAreRefusedWithoutALogRow) {
  const int64_t pond = AddPond("一号");
  const int64_t id = OpenId(CaseBody(pond));
  // Given while the case is still live, as a deleted one takes no medication; the end of the test
  // looks for this row.
  ASSERT_EQ(Medicate(id, Unstocked(MedBody("无库存药", 0))).status, 200);
  Answer del = srv_.Delete("/diseases/" + std::to_string(id), admin_);
  ASSERT_EQ(del.status, 200) << del.raw;
  EXPECT_EQ(Text("SELECT detail FROM sys_log ORDER BY id DESC LIMIT 1"), "删除病害单");
  const std::string before = Snapshot();
  // A deleted case, an unknown id and a segment that is no number get the same answer on the three
  // routes. The status is 400 although the handlers report it as not found.
  for (const std::string& sid : {std::to_string(id), std::string("999999"), std::string("x")}) {
    Answer d = srv_.Delete("/diseases/" + sid, admin_);
    EXPECT_EQ(d.status, 400) << sid;
    EXPECT_EQ(d.message(), "病害单不存在") << sid;
    Answer u = srv_.Put("/diseases/" + sid, CaseBody(pond).dump(), admin_);
    EXPECT_EQ(u.status, 400) << sid;
    EXPECT_EQ(u.message(), "病害单不存在") << sid;
    Answer m = srv_.Post("/diseases/" + sid + "/medications",
                         Unstocked(MedBody("无库存药", 0)).dump(), admin_);
    EXPECT_EQ(m.status, 400) << sid;
    EXPECT_EQ(m.message(), "病害单不存在") << sid;
  }
  // The medication tried on the deleted case must not have been stored either, or the list below
  // would hold two rows.
  EXPECT_EQ(Snapshot(), before);
  // The deleted case's medication still holds the pond in withdrawal.
  Answer meds = srv_.Get("/medications?pond_id=" + std::to_string(pond), admin_);
  ASSERT_EQ(meds.data()["list"].size(), 1u);
  EXPECT_EQ(meds.data()["list"][0]["withdraw_until"], "2025-03-10");
}

// Follows one medication through the tables it touches: its own row, the stock item, the stock
// flow, the batch's cost and the case's status. Then it runs through the ways of taking nothing
// from stock and checks that none of these moved again.
TEST_F(DiseaseApi, MedicationTakesDrugFromStockBooksCostAndFixesTheWithdrawalEnd) {
  const int64_t pond = AddPond("一号");
  const int64_t batch = AddBatch("BX-001", pond, "草鱼");
  // Ten on hand at 12.345 each. The third decimal is there so that the amount has to be rounded to
  // cents.
  const int64_t item = AddStock("聚维酮碘", 10, 12.345);
  const int64_t id = OpenId(CaseBody(pond));
  const std::string no = Text("SELECT disease_no FROM disease WHERE id = ?", {id});

  // The blanks around the name must be dropped before the stock item is looked up, or the drug
  // would be refused as not in stock.
  Answer a = Medicate(id, MedBody("  聚维酮碘 ", 2.5));
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.data()["withdraw_until"], "2025-03-10");
  Json med = Rows("SELECT * FROM medication ORDER BY id DESC LIMIT 1")[0];
  EXPECT_EQ(med["drug_name"], "聚维酮碘");
  EXPECT_EQ(med["pond_id"], pond);
  EXPECT_EQ(med["batch_id"], batch);
  EXPECT_EQ(med["start_date"], "2025-03-01");
  EXPECT_EQ(med["days"], 3);
  EXPECT_DOUBLE_EQ(med["qty"].get<double>(), 2.5);
  EXPECT_DOUBLE_EQ(med["amount"].get<double>(), 30.86);  // 2.5 × 12.345 = 30.8625
  EXPECT_EQ(med["withdraw_days"], 7);
  EXPECT_EQ(med["operator"], "系统管理员");
  // 10 on hand less the 2.5 taken leaves 7.5.
  EXPECT_DOUBLE_EQ(
      Rows("SELECT stock_qty FROM stock_item WHERE id = ?", {item})[0]["stock_qty"].get<double>(),
      7.5);
  Json flow = Rows("SELECT * FROM stock_flow WHERE item_id = ?", {item})[0];
  EXPECT_EQ(flow["type"], "用药领用");
  EXPECT_EQ(flow["pond_id"], pond);
  // The flow names the pond but no batch; the batch is reached through the cost row below.
  EXPECT_EQ(flow["batch_no"], "");
  EXPECT_EQ(flow["flow_date"], "2025-03-01");
  EXPECT_EQ(flow["remark"], "用药记录自动扣减");
  EXPECT_EQ(flow["operator"], "系统管理员");
  Json cost = Rows("SELECT * FROM cost_alloc WHERE source = '用药领用'");
  ASSERT_EQ(cost.size(), 1u);
  EXPECT_EQ(cost[0]["batch_id"], batch);
  EXPECT_EQ(cost[0]["item"], "渔药");
  EXPECT_DOUBLE_EQ(cost[0]["amount"].get<double>(), 30.86);
  // The month comes from the medication's start date, not from the day the test runs, so a late
  // entry is booked to the month of use.
  EXPECT_EQ(cost[0]["period"], "2025-03");
  EXPECT_EQ(cost[0]["remark"], "用药自动归集");
  // The case was opened as 待处理; giving a medication moves it on.
  EXPECT_EQ(Text("SELECT status FROM disease WHERE id = ?", {id}), "用药中");
  EXPECT_EQ(Text("SELECT detail FROM sys_log ORDER BY id DESC LIMIT 1"),
            "病害单 " + no + "，休药期至 2025-03-10");
  EXPECT_EQ(Text("SELECT target FROM sys_log ORDER BY id DESC LIMIT 1"), "用药：聚维酮碘");

  // Nothing taken: no stock change, amount 0 and no cost row.
  ASSERT_EQ(Medicate(id, MedBody("聚维酮碘", 0, "2025-03-05", 0, -2)).status, 200);
  med = Rows("SELECT * FROM medication ORDER BY id DESC LIMIT 1")[0];
  // The body sent 0 days and a withdrawal of -2. They are raised to 1 and 0 instead of being
  // refused, so the end is the start date itself: 03-05 plus no further day of use plus no
  // waiting.
  EXPECT_EQ(med["days"], 1);
  EXPECT_EQ(med["withdraw_days"], 0);
  EXPECT_EQ(med["withdraw_until"], "2025-03-05");
  EXPECT_DOUBLE_EQ(med["amount"].get<double>(), 0);
  // A drug no stock item has is refused, whatever the quantity, unless the
  // medication takes nothing from stock; an item's name may take nothing too.
  const int64_t meds = Int("SELECT COUNT(*) FROM medication");
  // Quantity 0 would take nothing, yet an unknown name is still refused; only no_stock lets it
  // through. Otherwise a mistyped drug would be stored unnoticed.
  for (double qty : {5.0, 0.0}) {
    Answer refused = Medicate(id, MedBody("库里没有的药", qty));
    EXPECT_EQ(refused.status, 400) << qty;
    EXPECT_EQ(refused.message(), "渔药不在库存中，请选择库存物品或选择不扣库存");
  }
  EXPECT_EQ(Int("SELECT COUNT(*) FROM medication"), meds);
  // The second drug is a stock item and the body asks for 5 of it, but the flag wins over both.
  for (const char* drug : {"库里没有的药", "聚维酮碘"}) {
    Json body = MedBody(drug, 5);
    body["no_stock"] = true;
    ASSERT_EQ(Medicate(id, body).status, 200) << drug;
  }
  Answer listed = srv_.Get("/medications?disease_id=" + std::to_string(id), admin_);
  ASSERT_EQ(listed.status, 200) << listed.raw;
  // Kept newest first, as the list gives them: the two flagged ones, the one of quantity 0 and the
  // first. The amount is 0 in all but the first, though the flagged ones state a quantity of 5.
  std::vector<std::tuple<std::string, int, double>> rows;
  for (const Json& m : listed.data()["list"])
    rows.emplace_back(m["drug_name"], m["no_stock"].get<int>(), m["amount"].get<double>());
  EXPECT_EQ(
      rows,
      (std::vector<std::tuple<std::string, int, double>>{
          {"聚维酮碘", 1, 0}, {"库里没有的药", 1, 0}, {"聚维酮碘", 0, 0}, {"聚维酮碘", 0, 30.86}}));
  // After three more medications the stock still stands at 7.5, with one flow and one cost row,
  // all from the first.
  EXPECT_DOUBLE_EQ(
      Rows("SELECT stock_qty FROM stock_item WHERE id = ?", {item})[0]["stock_qty"].get<double>(),
      7.5);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM cost_alloc WHERE source = '用药领用'"), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM stock_flow WHERE item_id = ?", {item}), 1);
}

// Two on hand and three asked for. The stock check fails after the case has been found and the
// body read, so the snapshot shows that no medication, flow or cost stays behind.
TEST_F(DiseaseApi, ShortStockRefusesAndWritesNothing) {
  const int64_t pond = AddPond("一号");
  AddBatch("BX-001", pond, "草鱼");
  AddStock("敌百虫", 2, 30);
  const int64_t id = OpenId(CaseBody(pond));
  const std::string before = Snapshot();
  Answer a = Medicate(id, MedBody("敌百虫", 3));
  EXPECT_EQ(a.status, 400);
  // The refusal has a code of its own, unlike the field errors, which carry INVALID_INPUT.
  EXPECT_EQ(a.body["code"], "STOCK_NOT_ENOUGH");
  EXPECT_EQ(a.message(), "渔药库存不足，当前库存 2.00");
  EXPECT_EQ(Snapshot(), before);
  // A refused medication must not move the case to 用药中.
  EXPECT_EQ(Text("SELECT status FROM disease WHERE id = ?", {id}), "待处理");
  // Exactly what is on hand is enough.
  EXPECT_EQ(Medicate(id, MedBody("敌百虫", 2)).status, 200);
}

TEST_F(DiseaseApi, MedicationFieldsAreChecked) {
  const int64_t pond = AddPond("一号");
  // Five on hand cover the quantity of 1 most rows ask for, so those refusals cannot come from the
  // stock.
  AddStock("敌百虫", 5, 30);
  const int64_t id = OpenId(CaseBody(pond));
  // 1e308 is still a finite double, so the body is readable and the range check has to catch it.
  // In the last row each number is fine by itself: two further days of use and seven of waiting
  // from 9999-12-30 lead into the year 10000, which a four-digit year cannot hold.
  struct Case {
    Json body;
    const char* message;
  } cases[] = {
      {MedBody(" ", 1), "药品名称与用药日期不能为空"},
      {MedBody("敌百虫", 1, ""), "药品名称与用药日期不能为空"},
      {MedBody("敌百虫", 1, "2025/03/01"), "用药日期格式应为 YYYY-MM-DD"},
      {MedBody("敌百虫", 1, "2025-3-1"), "用药日期格式应为 YYYY-MM-DD"},
      {MedBody("敌百虫", 1, "2025-02-29"), "用药日期格式应为 YYYY-MM-DD"},
      {MedBody("敌百虫", 1, "2025-03-01 00:00:00"), "用药日期格式应为 YYYY-MM-DD"},
      {MedBody("敌百虫", -1), "领用数量不能为负数"},
      {MedBody("敌百虫", 1e308), "领用数量超出范围"},
      {MedBody("敌百虫", 1, "2025-03-01", 100000), "用药天数超出范围"},
      {MedBody("敌百虫", 1, "2025-03-01", 3, 100000), "休药天数超出范围"},
      {MedBody("敌百虫", 1, "9999-12-30", 3, 7), "休药期超出可记录的日期范围"},
  };
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    Answer a = Medicate(id, c.body);
    EXPECT_EQ(a.status, 400) << c.body.dump();
    EXPECT_EQ(a.message(), c.message) << c.body.dump();
    EXPECT_EQ(a.body["code"], "INVALID_INPUT") << c.body.dump();
  }
  EXPECT_EQ(Snapshot(), before);
}

// Two cases of one pond, one with two medications and one with an expired one, and a third case of
// another pond with none. The later filter counts depend on this spread.
TEST_F(DiseaseApi, ListShowsTheNewestMedicationAndRemainingDays) {
  const int64_t pond = AddPond("东湖");
  const int64_t other = AddPond("西湖");
  const int64_t first = OpenId(CaseBody(pond));
  const int64_t second = OpenId(CaseBody(pond));
  Json b = CaseBody(other);
  b["symptom"] = "白点";
  const int64_t third = OpenId(b);
  // Held in one variable so that the medication and the expected end use the same day.
  const std::string today = Today();
  ASSERT_EQ(Medicate(first, Unstocked(MedBody("旧药", 0, "2025-03-01"))).status, 200);
  // Given second, so this and not 旧药 is the drug the list must show for the case.
  ASSERT_EQ(Medicate(first, Unstocked(MedBody("新药", 0, today, 3, 7))).status, 200);
  ASSERT_EQ(Medicate(second, Unstocked(MedBody("过期药", 0, "2025-03-01"))).status, 200);

  Answer a = srv_.Get("/diseases?pond_id=" + std::to_string(pond), admin_);
  ASSERT_EQ(a.status, 200) << a.raw;
  Json list = a.data()["list"];
  ASSERT_EQ(a.data()["total"], 2);
  EXPECT_EQ(list[0]["id"], second) << "newest case first";
  EXPECT_EQ(list[0]["last_drug"], "过期药");
  // The end of 2025-03-10 has passed; the days left stop at 0 and do not turn negative.
  EXPECT_EQ(list[0]["withdraw_remaining"], 0);
  EXPECT_EQ(list[1]["last_drug"], "新药");
  // Three days of use starting today end two days on, and seven more make nine.
  EXPECT_EQ(list[1]["withdraw_until"], *AddDays(today, 9));
  EXPECT_EQ(list[1]["withdraw_days"], 7);
  EXPECT_EQ(list[1]["withdraw_remaining"], 9);
  EXPECT_EQ(list[1]["pond_name"], "东湖");
  EXPECT_EQ(list[1]["pond_no"], "T-东湖");
  EXPECT_EQ(list[1]["status"], "用药中");

  Answer none = srv_.Get("/diseases?pond_id=" + std::to_string(other), admin_);
  Json row = none.data()["list"][0];
  EXPECT_EQ(row["id"], third);
  EXPECT_TRUE(row["last_drug"].is_null());
  // Without a medication the end and the days are null, but the days left are still the number 0,
  // so a page can compare them without a null check.
  EXPECT_TRUE(row["withdraw_until"].is_null());
  EXPECT_TRUE(row["withdraw_days"].is_null());
  EXPECT_EQ(row["withdraw_remaining"], 0);

  // Returns the reply's total, which counts the matches on all pages.
  auto total = [&](const std::string& q) {
    Answer r = srv_.Get("/diseases?" + q, admin_);
    EXPECT_EQ(r.status, 200) << q;
    return r.data()["total"].get<int64_t>();
  };
  EXPECT_EQ(total("keyword=%E7%99%BD%E7%82%B9"), 1);  // 白点
  EXPECT_EQ(total("keyword=%E8%A5%BF%E6%B9%96"), 1);  // 西湖
  // One keyword searches symptom, pond name and case number, and part of a number is enough: this
  // matches 001, 002 and 003.
  EXPECT_EQ(total("keyword=D-" + Year() + "-00"), 3);
  // The filters must hold together. The third case does have the status asked for, 待处理, but lies
  // in the other pond, and both cases of this pond have moved on to 用药中.
  EXPECT_EQ(total("pond_id=" + std::to_string(pond) + "&status=%E5%BE%85%E5%A4%84%E7%90%86"), 0);
  EXPECT_EQ(total("status=%E7%94%A8%E8%8D%AF%E4%B8%AD"), 2);  // 用药中
  Answer paged = srv_.Get("/diseases?keyword=D-" + Year() + "&page=2&pageSize=2", admin_);
  EXPECT_EQ(paged.data()["total"], 3);
  // Three matches in pages of two leave one for the second page, and newest first makes it the
  // oldest case.
  ASSERT_EQ(paged.data()["list"].size(), 1u);
  EXPECT_EQ(paged.data()["list"][0]["id"], first);
  EXPECT_EQ(paged.data()["list"][0]["last_drug"], "新药");
}

// 他管 gets two medications and 自管 one, so a list that ignored the scope or the case filter would
// show the wrong number of rows.
TEST_F(DiseaseApi, MedicationListIsOpenToHarvestAndScopedForWorkers) {
  const int64_t mine = AddPond("自管");
  const int64_t theirs = AddPond("他管");
  const int64_t c1 = OpenId(CaseBody(mine));
  const int64_t c2 = OpenId(CaseBody(theirs));
  ASSERT_EQ(Medicate(c1, Unstocked(MedBody("甲药", 0))).status, 200);
  ASSERT_EQ(Medicate(c2, Unstocked(MedBody("乙药", 0))).status, 200);
  ASSERT_EQ(Medicate(c2, Unstocked(MedBody("丙药", 0))).status, 200);

  // This role gets in through the harvest menu, and it sees the rows of both ponds.
  const std::string sales = srv_.LoginAs("sales");
  Answer s = srv_.Get("/medications?disease_id=" + std::to_string(c2), sales);
  ASSERT_EQ(s.status, 200) << s.raw;
  ASSERT_EQ(s.data()["list"].size(), 2u);
  EXPECT_EQ(s.data()["list"][0]["drug_name"], "丙药") << "newest first";
  EXPECT_EQ(s.data()["list"][0]["pond_name"], "他管");
  EXPECT_EQ(s.data()["list"][0]["disease_no"],
            Text("SELECT disease_no FROM disease WHERE id = ?", {c2}));
  // Paged like every list: the next page from the last row shown.
  Answer one = srv_.Get("/medications?pageSize=1&disease_id=" + std::to_string(c2), sales);
  ASSERT_EQ(one.data()["list"].size(), 1u);
  EXPECT_EQ(one.data()["total"], 2);
  EXPECT_EQ(one.data()["has_next"], true);
  // The next page is asked for with both its number and the id of the last row shown. With 丙药 on
  // page one, 乙药 must follow, and nothing after it.
  Answer two =
      srv_.Get("/medications?pageSize=1&page=2&disease_id=" + std::to_string(c2) +
                   "&after_id=" + std::to_string(one.data()["list"][0]["id"].get<int64_t>()),
               sales);
  ASSERT_EQ(two.data()["list"].size(), 1u);
  EXPECT_EQ(two.data()["list"][0]["drug_name"], "乙药");
  EXPECT_EQ(two.data()["has_next"], false);
  // This role has neither of the two menus that open the list.
  Answer refused = srv_.Get("/medications", srv_.LoginAs("warehouse"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.message(), "当前账号无此模块访问权限");
  EXPECT_EQ(srv_.Get("/medications?pond_id=x", admin_).status, 400);

  // The argument is the JSON list of the ponds the worker is in charge of.
  const std::string w = Worker("[" + std::to_string(mine) + "]");
  // No filter is sent, so the worker's scope alone must bring the three medications down to one.
  Answer wl = srv_.Get("/medications", w);
  ASSERT_EQ(wl.data()["list"].size(), 1u);
  EXPECT_EQ(wl.data()["list"][0]["drug_name"], "甲药");
  EXPECT_EQ(srv_.Get("/diseases", w).data()["total"], 1);
}

TEST_F(DiseaseApi, AVoidedMedicationGivesItsStockBackAndNoLongerHoldsASale) {
  const int64_t pond = AddPond("一号");
  AddBatch("BX-001", pond, "草鱼");
  const int64_t item = AddStock("聚维酮碘", 10, 12.345);
  const int64_t id = OpenId(CaseBody(pond));
  // Starting yesterday keeps the withdrawal running whatever day the test runs: two more days of
  // use and seven of waiting end eight days from now, so a sale today falls inside it.
  const std::string start = *AddDays(Today(), -1);
  ASSERT_EQ(Medicate(id, MedBody("聚维酮碘", 2.5, start)).status, 200);
  const int64_t med = Int("SELECT MAX(id) FROM medication");
  Exec("INSERT INTO customer(id, name) VALUES (77, '鲜鱼坊')");
  // The same body is sent before and after the void, so the changed answer can only come from the
  // medication.
  const Json sale = {{"pond_id", pond},
                     {"customer_id", 77},
                     {"net", 100},
                     {"price", 10},
                     {"harvest_date", Today()}};
  Answer held = srv_.Post("/harvests", sale.dump(), admin_);
  // code() gives the value as JSON text, hence the quotes inside the raw string.
  EXPECT_EQ(held.code(), R"("WITHDRAW_PERIOD")") << held.raw;

  const std::string path = "/medications/" + std::to_string(med) + "/void";
  // A worker of another pond, and a role without disease:edit, are refused.
  const int64_t other = AddPond("二号");
  // Both refusals are tried while the medication is still valid; after the void, a request let
  // through by mistake would fail for another reason.
  EXPECT_EQ(srv_.Post(path, "", Worker("[" + std::to_string(other) + "]")).status, 403);
  EXPECT_EQ(srv_.Post(path, "", srv_.LoginAs("sales")).status, 403);
  Answer a = srv_.Post(path, "", admin_);
  ASSERT_EQ(a.status, 200) << a.raw;
  // The 2.5 taken go back on the 7.5 that were left.
  EXPECT_DOUBLE_EQ(
      Rows("SELECT stock_qty FROM stock_item WHERE id = ?", {item})[0]["stock_qty"].get<double>(),
      10);
  // The cost is taken off by removing its row, not by adding a negative one.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM cost_alloc WHERE source = '用药领用'"), 0);
  // It was the case's one medication, so the case falls back from 用药中 to 待处理.
  EXPECT_EQ(Text("SELECT status FROM disease WHERE id = ?", {id}), "待处理");
  EXPECT_EQ(Text("SELECT action || ' ' || target || ' ' || detail FROM sys_log ORDER BY id DESC "
                 "LIMIT 1"),
            "作废 用药：聚维酮碘 用药记录 ID：" + std::to_string(med) +
                "，退回库存 2.50，冲销金额 30.86");
  // Voiding keeps the row in the list and marks it with a time, so a reader of the list must look
  // at voided_at before counting a withdrawal.
  Json listed = srv_.Get("/medications?disease_id=" + std::to_string(id), admin_).data()["list"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0]["voided_at"].get<std::string>().empty());
  EXPECT_EQ(srv_.Post("/harvests", sale.dump(), admin_).status, 200);
  // Once only; an unknown one is not found.
  Answer again = srv_.Post(path, "", admin_);
  // A second void must be refused, or the same 2.5 would be added to the stock twice.
  EXPECT_EQ(again.status, 400) << again.raw;
  EXPECT_EQ(again.message(), "该用药记录已作废");
  EXPECT_EQ(srv_.Post("/medications/999999/void", "", admin_).message(), "用药记录不存在");
}

// Goes through the writing routes of a case with a worker in charge of one pond, first on the
// other pond's case and then on his own.
TEST_F(DiseaseApi, WorkerIsHeldToHisPondsOnEveryRoute) {
  const int64_t mine = AddPond("自管");
  const int64_t theirs = AddPond("他管");
  const int64_t my_case = OpenId(CaseBody(mine));
  const int64_t their_case = OpenId(CaseBody(theirs));
  const std::string w = Worker("[" + std::to_string(mine) + "]");
  const std::string before = Snapshot();
  // A null body is sent as an empty one. The unknown case 999999 is refused for its pond too, so
  // the answer does not tell the worker whether it exists. The last rows carry bodies that would
  // fail by themselves, to show which check comes first.
  struct Call {
    const char* method;
    std::string path;
    Json body;
  } calls[] = {
      {"POST", "/diseases", CaseBody(theirs)},
      {"PUT", "/diseases/" + std::to_string(their_case), CaseBody(theirs)},
      {"DELETE", "/diseases/" + std::to_string(their_case), nullptr},
      {"POST", "/diseases/" + std::to_string(their_case) + "/medications",
       Unstocked(MedBody("甲药", 0))},
      {"DELETE", "/diseases/999999", nullptr},
      // The scope is refused before the body is read or judged.
      {"POST", "/diseases", Json{{"pond_id", theirs}, {"symptom", ""}}},
      {"PUT", "/diseases/" + std::to_string(their_case),
       Json{{"symptom", "x"}, {"found_time", "2025-03-01"}}},
      {"PUT", "/diseases/" + std::to_string(their_case), Json{{"deaths", 1.5}}},
      {"POST", "/diseases/" + std::to_string(their_case) + "/medications",
       Json{{"drug_name", ""}, {"qty", -1}}},
  };
  for (const Call& c : calls) {
    Answer a = srv_.Send(c.method, c.path, c.body.is_null() ? "" : c.body.dump(), w);
    EXPECT_EQ(a.status, 403) << c.method << " " << c.path << " " << a.raw;
    EXPECT_EQ(a.message(), "仅可查看本人负责的塘口") << c.method << " " << c.path;
  }
  // This route loads the live case before it checks the pond, so an unknown case is reported as
  // such here, unlike in the DELETE above.
  EXPECT_EQ(Medicate(999999, Unstocked(MedBody("甲药", 0)), w).message(), "病害单不存在");
  EXPECT_EQ(Snapshot(), before);
  // The same account succeeds on its own pond, which shows that the refusals above came from the
  // pond and not from a right the worker lacks.
  EXPECT_EQ(Medicate(my_case, Unstocked(MedBody("甲药", 0)), w).status, 200);
  EXPECT_EQ(srv_.Put("/diseases/" + std::to_string(my_case), CaseBody(mine).dump(), w).status, 200);
}

}  // namespace
}  // namespace tidemarsh::api
