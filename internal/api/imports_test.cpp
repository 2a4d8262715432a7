// Spreadsheet import through the API: each kind's refusals, row by row, are
// the create routes' own; nothing is written unless every row passes.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "internal/api/import_desk.h"
#include "internal/api/records_testing.h"
#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/http/server.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::api {
namespace {

using namespace records_testing;

// A sheet as a test writes it. Columns are field keys, with "" for one the import is to ignore,
// and each row's cells follow the order of columns. The header line is not part of rows.
struct Sheet {
  std::string kind;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // line 2 onwards
  // Left empty, the route names the sheet after its kind's label.
  std::string name = "";
};

// Every table an import writes, as text: equal snapshots mean nothing changed.
std::string Written(TestServer& t) {
  // Collects whole tables as JSON text, so a change in any column of these tables shows. The log
  // table is not among them: a log row does not count as a change here.
  std::string out;
  for (const char* table :
       {"pond", "batch", "growth_sample", "stock_item", "stock_flow", "feed_log", "feed_link",
        "cost_alloc", "customer", "harvest", "payment", "staff", "water_log"}) {
    // The fixed order makes two snapshots comparable as plain strings.
    auto rows = t.store().Query(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    EXPECT_TRUE(rows.ok());
    // A query that fails has already failed the test above; the "?" only lets the loop finish
    // instead of reading an empty result.
    out += std::string(table) + ":" + (rows.ok() ? rows->dump() : "?") + "\n";
  }
  return out;
}

// The page's side of an import: open, send the rows, then check or commit
// and wait for the worker.
struct Importer {
  // A reference, so the importer must not outlive its server. The token is its own, which lets a
  // test drive the same server as two different accounts.
  TestServer& t;
  std::string token;

  // Announces the sheets and their columns only. The rows follow through Send, once the answer has
  // given the import's id.
  Answer Open(const std::vector<Sheet>& sheets, bool take_stock = true) {
    Json body = {{"take_stock", take_stock}, {"sheets", Json::array()}};
    for (const Sheet& s : sheets)
      body["sheets"].push_back(Json{{"kind", s.kind}, {"name", s.name}, {"columns", s.columns}});
    return t.Post("/imports", body.dump(), token);
  }
  // Sends one piece as it is and judges nothing, so the tests of refusals can pass rows that Stage
  // would never build.
  Answer Send(const std::string& id, size_t sheet, const Json& rows) {
    return t.Post("/imports/" + id + "/rows", Json{{"sheet", sheet}, {"rows", rows}}.dump(), token);
  }
  // Opens and sends every row; the import's id.
  std::string Stage(const std::vector<Sheet>& sheets, bool take_stock = true) {
    Answer a = Open(sheets, take_stock);
    EXPECT_EQ(a.status, 200) << a.raw;
    // An empty id lets the test go on to fail in its own expectations instead of reading an id
    // that is not there.
    if (a.status != 200) return "";
    const std::string id = a.data()["id"];
    for (size_t i = 0; i < sheets.size(); ++i) {
      Json rows = Json::array();
      for (size_t r = 0; r < sheets[i].rows.size(); ++r)
        rows.push_back(Json{{"line", r + 2}, {"cells", sheets[i].rows[r]}});
      Answer sent = Send(id, i, rows);
      EXPECT_EQ(sent.status, 200) << sent.raw;
    }
    return id;
  }
  // "what" is the last part of the route, "check" or "commit". The answer is that of the starting
  // request alone. WaitIdle then holds the test until the desk's worker has finished, so a Show or
  // Problems that follows sees the outcome and not a run in progress.
  Answer Start(const std::string& id, const char* what) {
    Answer a = t.Post("/imports/" + id + "/" + what, "{}", token);
    t.server().State<ImportDesk>().WaitIdle();
    return a;
  }
  Json Show(const std::string& id) { return t.Get("/imports/" + id, token).data(); }
  // Each problem as "line: message".
  std::vector<std::string> Problems(const std::string& id) {
    // The list comes in pages; one large page brings the problems of a test's few rows together.
    Answer a = t.Get("/imports/" + id + "/problems?pageSize=1000", token);
    EXPECT_EQ(a.status, 200) << a.raw;
    std::vector<std::string> out;
    for (const Json& p : a.data()["list"])
      out.push_back(std::to_string(p["line"].get<int64_t>()) + ": " +
                    p["message"].get<std::string>());
    return out;
  }
  // Checks the sheets and returns the problems.
  std::vector<std::string> Check(const std::vector<Sheet>& sheets, bool take_stock = true) {
    const std::string id = Stage(sheets, take_stock);
    Answer a = Start(id, "check");
    EXPECT_EQ(a.status, 200) << a.raw;
    // A check that finds problems ends in "checked" as well. Whether the rows passed is told by
    // the problems, not by the state.
    EXPECT_EQ(Show(id)["state"], "checked");
    return Problems(id);
  }
  // Checks and, when clean, commits; the final state.
  Json Import(const std::vector<Sheet>& sheets, bool take_stock = true) {
    // The check has to come first, as a commit is refused without a clean one. A check that is not
    // clean fails here with its problems printed, but the commit is still tried. The final state
    // is returned and not tested, so each caller has to look for "done" itself.
    const std::string id = Stage(sheets, take_stock);
    EXPECT_EQ(Start(id, "check").status, 200);
    EXPECT_EQ(Show(id)["clean"], true) << ::testing::PrintToString(Problems(id));
    Answer a = Start(id, "commit");
    EXPECT_EQ(a.status, 200) << a.raw;
    return Show(id);
  }
};

// A farm of the tests' own beside the demonstration data: ponds T01 and T02
// each with a batch in farming, 50 kg of "测试饲料" and a customer.
struct Farm {
  // The order of these members matters: they are initialised from top to bottom, and each uses the
  // ones above it. The server comes first, then the login, then the ponds the batches are put in.
  // The importer, last, takes both the server and the token.
  TestServer t;
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "T01");
  int64_t other_pond = MakePond(t, admin, "T02");
  int64_t batch = MakeBatch(t, admin, pond);
  int64_t other_batch = MakeBatch(t, admin, other_pond);
  int64_t item = MakeItem(t, admin, "测试饲料");
  Importer imp{t, admin};

  Farm() {
    // This quantity is what the shortages in the tests below are counted from.
    Receive(t, admin, item, 50, 4);
    EXPECT_EQ(t.Post("/customers", Json{{"name", "客户甲"}}.dump(), admin).status, 200);
  }
  std::string BatchNo(int64_t id) {
    // MakeBatch gives an id, while a sheet names a batch by its number, so the number is looked
    // up. The id has to exist, as the result is dereferenced unchecked.
    return *t.store().QueryText("SELECT batch_no FROM batch WHERE id = ?", {id});
  }
};

struct BadRows {
  std::string kind;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // the first is good, each other has one fault
  std::vector<std::string> problems;           // "line: message"
  bool take_stock = true;
};

TEST(Imports, EachKindRefusesTheRowsItsCreateRouteRefuses) {
  Farm f;
  // b1 is in T01 and b2 in T02, so b2 given together with T01 makes a row whose batch and pond
  // both exist but do not belong together.
  const std::string b1 = f.BatchNo(f.batch), b2 = f.BatchNo(f.other_batch);
  // The withdrawal refusal as the sales route words it for a demonstration
  // pond inside its withdrawal period today.
  const int64_t p02 = *f.t.store().QueryInt("SELECT id FROM pond WHERE pond_no = 'P02'");
  const int64_t customer = *f.t.store().QueryInt("SELECT id FROM customer WHERE name = '客户甲'");
  Answer refused = f.t.Post("/harvests",
                            Json{{"pond_id", p02},
                                 {"customer_id", customer},
                                 {"net", 100},
                                 {"price", 10},
                                 {"harvest_date", Today()}}
                                .dump(),
                            f.admin);
  // Without this the harvest case would compare against the message of some other failure.
  ASSERT_EQ(refused.body["code"], "WITHDRAW_PERIOD") << refused.raw;

  const std::vector<BadRows> cases = {
      {"pond",
       {"pond_no", "name", "area", "depth", "water_source", "type", "ph_range", "status"},
       {{"X01", "甲塘", "5", "1.8", "河水", "土塘", "6.5~8.8", ""},
        {"T01", "乙塘", "5", "1.8", "河水", "土塘", "", ""},
        {"X02", "丙塘", "五", "1.8", "河水", "土塘", "", ""},
        {"X03", "丁塘", "5", "9", "河水", "土塘", "", ""},
        {"X04", "戊塘", "5", "1.8", "河水", "土塘", "8~7", ""},
        {"X05", "己塘", "5", "1.8", "河水", "土塘", "7", ""},
        {"X06", "庚塘", "5", "1.8", "河水", "土塘", "", "干塘"},
        {"X01", "辛塘", "5", "1.8", "河水", "土塘", "", ""}},
       {"3: 塘口编号已存在", "4: 「面积(亩)」应为数字", "5: 平均水深需在 0.5—5.0 米之间",
        "6: pH 下限必须小于上限", "7: 「pH范围」应为“下限~上限”，如 6.5~8.8", "8: 塘口状态不正确",
        "9: 塘口编号已存在"}},
      {"batch",
       {"batch_no", "pond", "species", "stock_date", "qty", "unit_price", "status"},
       {{"", "T01", "草鱼", "2025/3/9", "8000", "0.2", ""},
        {"", "不存在的塘", "草鱼", "2025-03-09", "8000", "0.2", ""},
        {"", "T01", "草鱼", "2025-02-30", "8000", "0.2", ""},
        {"", "T01", "草鱼", "2025-03-09", "0", "0.2", ""},
        {"", "T01", "草鱼", "2025-03-09", "8000", "-1", ""},
        {"", "T01", "草鱼", "2025-03-09", "8000", "0.2", "结束"},
        {b1, "T01", "草鱼", "2025-03-09", "8000", "0.2", ""},
        {"", "T01", "", "2025-03-09", "8000", "0.2", ""}},
       {"3: 塘口「不存在的塘」不存在", "4: 放苗日期格式不正确，应为 YYYY-MM-DD",
        "5: 放苗数量必须大于 0", "6: 苗种单价不能为负数", "7: 批次状态应为“养殖中”或“已出完”",
        "8: 批次号已存在", "9: 请选择塘口并填写养殖品种"}},
      {"stock",
       {"code", "name", "category", "unit", "qty", "price", "expire_date"},
       {{"IMP-1", "导入料", "饵料", "kg", "100", "4.5", ""},
        {"", "导入料2", "饲料", "kg", "100", "4.5", ""},
        {"", "导入料3", "饵料", "", "100", "4.5", ""},
        {"", "导入料4", "饵料", "kg", "-5", "4.5", ""},
        {"", "导入料5", "饵料", "kg", "5", "-1", ""},
        {"", "导入料6", "饵料", "kg", "5", "1", "2025-13-01"},
        {"IMP-1", "导入料7", "饵料", "kg", "5", "1", ""}},
       {"3: 存货分类不正确", "4: 存货名称、分类、单位不能为空", "5: 入库数量必须大于 0",
        "6: 入库单价不能为负数", "7: 有效期格式不正确，应为 YYYY-MM-DD", "8: 存货编码已存在"}},
      {"customer",
       {"name", "credit_days"},
       {{"新客户", "30"}, {"", "30"}, {"乙", "5000"}, {"丙", "1.5"}},
       {"3: 客户名称不能为空", "4: 账期天数应在 0 至 3650 天之间", "5: 「账期(天)」应为整数"}},
      {"sample",
       {"batch", "sample_date", "avg_weight", "survival_rate"},
       {{b1, "2025-04-01", "120", "95"},
        {"无此批次", "2025-04-01", "120", "95"},
        {b1, "2025-04-01", "0", "95"},
        {b1, "2025-04-01", "120", "120"},
        {b1, "2025-04-31", "120", "95"}},
       {"3: 批次「无此批次」不存在", "4: 抽样日期与平均体重不能为空", "5: 成活率需在 0—100 之间",
        "6: 抽样日期格式不正确，应为 YYYY-MM-DD"}},
      {"feed",
       {"log_date", "pond", "batch", "feed_name", "qty"},
       {{"2025-04-02", "T01", b1, "测试饲料", "30"},
        {"2025-04-02", "T01", b1, "测试饲料", "30"},
        {"2025-04-02", "T01", b2, "测试饲料", "1"},
        {"2025-04-02", "T01", b1, "测试饲料", "-1"},
        {"", "T01", b1, "测试饲料", "1"},
        {"2025-04-02", "T01", b1, "", "1"},
        {"2025-04-02", "P99", "", "测试饲料", "1"},
        {"2025-04-02", "T01", b1, "测试饲料", "20"}},
       {"3: 饵料库存不足，当前库存 20.00，请先补货入库", "4: 所选批次不存在或不属于该塘口",
        "5: 投喂量必须大于 0", "6: 投喂日期与塘口不能为空", "7: 请填写饵料名称",
        "8: 塘口「P99」不存在"}},
      {"harvest",
       {"harvest_date", "pond", "batch", "gross", "tare", "net", "price", "customer", "paid"},
       {{"2025-05-01", "T01", b1, "", "", "500", "12", "客户甲", "1000"},
        {"2025-05-01", "T01", b1, "", "", "500", "12", "无此客户", ""},
        {"2025-05-01", "T01", b1, "", "", "500", "0", "客户甲", ""},
        {"2025-05-01", "T01", b1, "", "", "500", "12", "客户甲", "6000.01"},
        {"2025-05-01", "T01", b2, "", "", "500", "12", "客户甲", ""},
        {Today(), "P02", "", "", "", "100", "10", "客户甲", ""},
        {"2025-05-01", "T01", b1, "100", "120", "90", "12", "客户甲", ""}},
       {"3: 客户「无此客户」不存在", "4: 销售单价必须大于 0",
        "5: 回款金额不能大于待回款金额 6000.00 元", "6: 所选批次与塘口不匹配",
        "7: " + refused.message(), "8: 皮重不能大于毛重"}},
      {"water",
       {"log_time", "pond", "temp", "ph", "do", "nh3", "no2", "transparency"},
       {{"2025/4/2 8:30", "T01", "26", "7.5", "", "0.2", "0.05", "30"},
        {"2025-04-02 08:30", "无此塘", "26", "7.5", "5.5", "0.2", "0.05", "30"},
        {"2025-04-02", "T01", "26", "7.5", "5.5", "0.2", "0.05", "30"},
        {"2025-04-02 25:30", "T01", "26", "7.5", "5.5", "0.2", "0.05", "30"},
        {"2025-04-02 08:30", "T01", "26", "15", "5.5", "0.2", "0.05", "30"},
        {"2025-04-02 08:30", "T01", "26", "7.5", "五", "0.2", "0.05", "30"},
        {"2025-04-02 08:30", "T01", "26", "7.5", "5.5", "-0.1", "0.05", "30"},
        {"2025-04-02 08:30", "T01", "80", "7.5", "5.5", "0.2", "0.05", "30"},
        {"2025-04-02 08:30", "", "26", "7.5", "5.5", "0.2", "0.05", "30"}},
       {"3: 塘口「无此塘」不存在", "4: 检测时间格式应为 YYYY-MM-DD HH:MM:SS",
        "5: 检测时间格式应为 YYYY-MM-DD HH:MM:SS", "6: pH 值应在 0—14 之间",
        "7: 「溶氧(mg/L)」应为数字", "8: 检测指标不能为负数", "9: 水温应在 -10—60℃ 之间",
        "10: 检测时间与塘口不能为空"}},
      {"staff",
       {"staff_no", "name", "post", "ponds", "daily_wage", "entry_date", "status"},
       {{"YG-901", "张三", "养殖工", "T01、T02", "180", "2024-03-01", "离职"},
        {"YG-901", "李四", "养殖工", "", "180", "", ""},
        {"", "", "养殖工", "", "180", "", ""},
        {"", "王五", "养殖工", "T01，无此塘", "180", "", ""},
        {"", "赵六", "养殖工", "", "-5", "", ""},
        {"", "钱七", "养殖工", "", "一百", "", ""},
        {"", "孙八", "养殖工", "", "180", "2024-02-30", ""},
        {"", "周九", "养殖工", "", "180", "", "退休"}},
       {"3: 工号「YG-901」已存在", "4: 员工姓名不能为空", "5: 塘口「无此塘」不存在",
        "6: 日工资不能为负数", "7: 「日工资(元)」应为数字", "8: 入职日期格式应为 YYYY-MM-DD",
        "9: 员工状态应为“在职”或“离职”"}},
  };
  for (const BadRows& c : cases) {
    SCOPED_TRACE(c.kind);
    // Taken anew for each kind, so a kind that did write something is named by the trace and does
    // not fail the ones after it.
    const std::string before = Written(f.t);
    Sheet sheet{c.kind, c.columns, c.rows};
    EXPECT_EQ(f.imp.Check({sheet}, c.take_stock), c.problems);
    EXPECT_EQ(Written(f.t), before) << "a check writes nothing";
    // Without the bad rows the same file passes.
    sheet.rows.resize(1);
    // Shows that the first row is good in itself, so the problems above come from the rows they
    // name. It also shows that the earlier check left nothing behind: had it stored X01, the same
    // pond would now be refused as a duplicate.
    EXPECT_EQ(f.imp.Check({sheet}, c.take_stock), std::vector<std::string>{});
  }
}

TEST(Imports, CommitsAllRowsOrNone) {
  Farm f;
  const std::string b1 = f.BatchNo(f.batch);
  // 30 + 15 = 45 kg, which fits into the farm's 50 kg, so the check is clean until the stock is
  // reduced further down. The price of 5 differs from what the stock was received at, so the test
  // can tell which of the two a feeding was booked with.
  const Sheet feedings{"feed",
                       {"log_date", "pond", "batch", "feed_name", "qty", "unit_price"},
                       {{"2025-04-02", "T01", b1, "测试饲料", "30", "5"},
                        {"2025-04-03", "T01", b1, "测试饲料", "15", "5"}}};
  const std::string before = Written(f.t);

  // A file with a problem cannot be committed.
  Sheet bad = feedings;
  // A third row with a quantity of 0 is the only fault; the two rows before it stay good.
  bad.rows.push_back({"2025-04-04", "T01", b1, "测试饲料", "0", "5"});
  std::string id = f.imp.Stage({bad});
  f.imp.Start(id, "check");
  EXPECT_EQ(f.imp.Show(id)["problem_count"], 1);
  // This refusal comes from the starting request itself, with status 400. It differs from the
  // commit further down, which starts and then fails in the worker.
  Answer refused = f.imp.Start(id, "commit");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.message(), "请先检查数据，全部通过后再导入");
  EXPECT_EQ(Written(f.t), before);

  // A clean check, then the stock changes: the commit meets the shortage on
  // its second row and writes nothing, not even the first.
  id = f.imp.Stage({feedings});
  f.imp.Start(id, "check");
  ASSERT_EQ(f.imp.Show(id)["clean"], true);
  ASSERT_EQ(
      f.t.Post("/stocks/" + std::to_string(f.item) + "/out", Json{{"qty", 10}}.dump(), f.admin)
          .status,
      200);
  // Taken after the withdrawal, which is a change of its own and must survive the failed commit.
  const std::string changed = Written(f.t);
  // 200 because the commit was started; that it wrote nothing is learned from the import itself.
  EXPECT_EQ(f.imp.Start(id, "commit").status, 200);
  Json shown = f.imp.Show(id);
  // Back to "checked" and not to an error state, with the new problems in place of the empty list
  // from the first check.
  EXPECT_EQ(shown["state"], "checked");
  EXPECT_EQ(shown["message"], "数据已变化，有行未通过检查，未写入任何数据");
  EXPECT_EQ(f.imp.Problems(id),
            std::vector<std::string>{"3: 饵料库存不足，当前库存 10.00，请先补货入库"});
  EXPECT_EQ(Written(f.t), changed);
  // The safety backup was made before the attempt.
  EXPECT_FALSE(shown["backup"].get<std::string>().empty());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(f.t.store().BackupDir()) /
                                      shown["backup"].get<std::string>()));

  // Without deducting stock the same file commits: priced as recorded, no
  // stock moves, the cost rows booked, one log row with the counts.
  const int64_t logs = Count(f.t, "SELECT COUNT(*) FROM sys_log WHERE module = '数据导入'");
  // A new import of the same rows, as the stock setting is fixed when an import is opened.
  Json done = f.imp.Import({feedings}, false);
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(done["sheets"][0]["written"], 2);
  // Still the 40 kg left by the withdrawal: 50 - 10, with none of the 45 kg fed taken off.
  EXPECT_DOUBLE_EQ(StockQty(f.t, f.item), 40);
  EXPECT_EQ(
      Count(f.t, "SELECT COUNT(*) FROM feed_log WHERE batch_id = ? AND unit_price = 5", {f.batch}),
      2);
  EXPECT_EQ(
      *f.t.store().QueryFloat(
          "SELECT SUM(amount) FROM cost_alloc WHERE batch_id = ? AND item = '饲料'", {f.batch}),
      225);
  // One log row for the run, not one for each feeding. The cost of 225 tested above is (30 + 15) ×
  // 5.
  EXPECT_EQ(Count(f.t, "SELECT COUNT(*) FROM sys_log WHERE module = '数据导入'"), logs + 1);
  auto log = *f.t.store().QueryOne(
      "SELECT action, target, detail FROM sys_log WHERE module = '数据导入' ORDER BY id DESC");
  EXPECT_EQ(log["action"], "导入");
  EXPECT_EQ(log["target"], "投喂记录");
  // rfind with position 0 asks whether the text starts this way. What follows is the name of the
  // backup, which differs from run to run.
  EXPECT_EQ(log["detail"].get<std::string>().rfind(
                "共 2 行：投喂记录 2 条；投喂不扣减库存；导入前备份 ", 0),
            0u)
      << log["detail"];
  // A committed import is finished.
  EXPECT_EQ(f.imp.Start(done["id"], "commit").message(), "该导入已完成");
}

TEST(Imports, SheetsOfOneRunReferToEachOther) {
  // The batch, the customer and the pond do not exist before the run, so each reference can only
  // be met by another sheet of it. The order names the pond by its name, the feeding and the batch
  // by its number N01, and both have to find the same pond.
  Farm f;
  // Listed in any order, run as ponds, customers, batches, samples,
  // feedings, orders: each finds what the sheets before it wrote.
  const std::vector<Sheet> sheets = {
      {"harvest",
       {"order_no", "harvest_date", "pond", "batch", "net", "price", "customer", "paid"},
       {{"C-HIST-1", "2024-10-01", "新塘", "B2030-901", "400", "12.5", "新客户", "5000"}},
       "销售"},
      {"feed",
       {"log_date", "pond", "batch", "feed_name", "qty", "unit_price", "feed_coef", "status"},
       {{"2024-06-01", "N01", "B2030-901", "旧饲料", "20", "4.2", "1.35", ""}}},
      {"sample",
       {"batch", "sample_date", "avg_weight", "survival_rate"},
       {{"B2030-901", "2024-07-01", "400", "90"}}},
      {"batch",
       {"batch_no", "pond", "species", "stock_date", "qty", "size", "status"},
       {{"B2030-901", "N01", "鲫鱼", "2024-03-01", "5000", "50g", "已出完"}}},
      {"customer", {"name"}, {{"新客户"}}},
      {"pond",
       {"pond_no", "name", "area", "depth", "water_source", "type"},
       {{"N01", "新塘", "8", "2", "井水", "土塘"}}},
  };
  // Run without taking stock, as the feeding is a record of the past and the farm receives none of
  // that feed.
  Json done = f.imp.Import(sheets, false);
  ASSERT_EQ(done["state"], "done") << done;
  // Reads the pond along with the batch, because a batch imported as finished has to leave its
  // pond waiting to be cleared and not in farming.
  auto b = *f.t.store().QueryOne(
      "SELECT b.status, b.est_weight, b.survival_rate, p.status AS pond_status FROM batch b "
      "JOIN pond p ON p.id = b.pond_id WHERE b.batch_no = 'B2030-901'");
  EXPECT_EQ(b["status"], "已出完");
  EXPECT_EQ(b["pond_status"], "待清塘");
  // The count: 5000 × 90% at the sample, less the 1000 fish of the 400 kg
  // sold at 400 g: 3500 (70%); a batch that is out of the pond weighs 0.
  EXPECT_DOUBLE_EQ(b["survival_rate"].get<double>(), 70);
  EXPECT_DOUBLE_EQ(b["est_weight"].get<double>(), 0);
  auto feed = *f.t.store().QueryOne(
      "SELECT feed_coef, status, unit_price, amount FROM feed_log WHERE feed_name = '旧饲料'");
  // Compared as one text, so the order of the selected columns and the form of the numbers count.
  // The amount is 20 × 4.2 = 84, the coefficient is the file's own, and the empty status has
  // become the normal one.
  EXPECT_EQ(feed.dump(), R"({"feed_coef":1.35,"status":"正常","unit_price":4.2,"amount":84.0})");
  auto order = *f.t.store().QueryOne(
      "SELECT amount, paid_amount, settle_status FROM harvest WHERE order_no = 'C-HIST-1'");
  // 400 kg at 12.5 is 5000, and 5000 was paid, so the order has to come out as settled without the
  // file saying so.
  EXPECT_EQ(order.dump(), R"({"amount":5000.0,"paid_amount":5000.0,"settle_status":"已结算"})");
  // The sheet has no payment date; the payment takes the day of the order.
  EXPECT_EQ(*f.t.store().QueryText("SELECT paid_at FROM payment p JOIN harvest h ON "
                                   "h.id = p.harvest_id WHERE h.order_no = 'C-HIST-1'"),
            "2024-10-01");
  EXPECT_EQ(Count(f.t,
                  "SELECT COUNT(*) FROM cost_alloc c JOIN batch b ON b.id = c.batch_id "
                  "WHERE b.batch_no = 'B2030-901' AND c.item = '苗种'"),
            0)
      << "no seed price, no seed cost row";
}

TEST(Imports, StaffIdentityCardsAreSealedWithTheRegistersKey) {
  Farm f;
  const Sheet staff{
      "staff", {"name", "id_card", "ponds"}, {{"导入员工", "110101199001011234", "T01"}}};
  // One row is enough here: the test is about how the card number is kept, not about the rules for
  // staff.
  ASSERT_EQ(f.imp.Import({staff})["state"], "done");
  // Read straight from the table, past the route that would open and mask it.
  const std::string stored =
      *f.t.store().QueryText("SELECT id_card_enc FROM staff WHERE name = '导入员工'");
  EXPECT_EQ(stored.find("110101199001011234"), std::string::npos);
  // The register opens it: the same key, listed masked.
  Json listed = f.t.Get("/staffs?keyword=导入员工", f.admin).data()["list"];
  ASSERT_EQ(listed.size(), 1u);
  // The first three and the last four digits stay, with eleven stars between them: 3 + 11 + 4 =
  // 18, the length of the number given. A value sealed with another key could not come out in this
  // form.
  EXPECT_EQ(listed[0]["id_card_enc"], "110***********1234");
  // The sheet names the pond as T01, while the register keeps a JSON list of ids as text.
  EXPECT_EQ(listed[0]["pond_ids"], "[" + std::to_string(f.pond) + "]");
}

TEST(Imports, RefusesWhatItCannotHold) {
  Farm f;
  const Sheet ponds{"pond",
                    {"pond_no", "name", "area", "depth", "water_source", "type"},
                    {{"Y01", "一塘", "5", "1.8", "河水", "土塘"}}};
  // "open" is the raw request body, so shapes that the Importer's helpers cannot produce can be
  // sent as well.
  struct Case {
    std::string what;
    Json open;
    std::string message;
  };
  // In these literals a list of pairs that each begin with a string becomes an object, and other
  // lists become arrays; the extra braces around a sheet are the one-element list that holds it.
  // take_stock is left out throughout, which the route accepts. The expected texts name the sheet
  // and the column's label, not its key.
  const std::vector<Case> opens = {
      {"unknown kind",
       {{"sheets", {{{"kind", "device"}, {"columns", Json::array()}}}}},
       "导入数据类型不正确"},
      {"required column missing",
       {{"sheets", {{{"kind", "pond"}, {"name", "塘口表"}, {"columns", {"pond_no", "area"}}}}}},
       "「塘口表」缺少必填列「塘口名称」"},
      {"column twice",
       {{"sheets", {{{"kind", "customer"}, {"name", "客户"}, {"columns", {"name", "name"}}}}}},
       "「客户」有两列对应同一字段，请调整列对应"},
      {"not a list", {{"sheets", "pond"}}, "导入数据格式不正确"},
  };
  for (const Case& c : opens) {
    Answer a = f.t.Post("/imports", c.open.dump(), f.admin);
    EXPECT_EQ(a.status, 400) << c.what;
    // The status is 400 for each of them, so only the message tells that the right rule refused.
    EXPECT_EQ(a.message(), c.message) << c.what;
  }

  // Leaves an import with its first row accepted, to which the bad pieces are then sent.
  const std::string id = f.imp.Stage({ponds});
  struct RowsCase {
    std::string what;
    Json rows;
    std::string message;
  };
  const std::vector<RowsCase> sends = {
      {"line not after the last", {{{"line", 2}, {"cells", {"Y02"}}}}, "行号须递增"},
      {"more cells than columns",
       {{{"line", 3}, {"cells", {"1", "2", "3", "4", "5", "6", "7"}}}},
       "行的单元格多于列数"},
      {"a cell too long",
       {{{"line", 3}, {"cells", {std::string(4001, 'x')}}}},
       "第 3 行有单元格内容过长（超过 4000 字节）"},
      {"a number cell", {{{"line", 3}, {"cells", {1}}}}, "导入数据格式不正确"},
  };
  for (const RowsCase& c : sends) {
    Answer a = f.imp.Send(id, 0, c.rows);
    EXPECT_EQ(a.status, 400) << c.what;
    EXPECT_EQ(a.message(), c.message) << c.what;
  }
  EXPECT_EQ(f.imp.Show(id)["total"], 1) << "refused pieces add nothing";

  // Another account does not see the import; one that may not import is refused.
  const std::string other = f.t.LoginAs("owner");
  // The owner's account may import, yet gets the same answer as for an import that has expired; it
  // does not learn that the id exists.
  EXPECT_EQ(f.t.Get("/imports/" + id, other).message(), "导入任务不存在或已过期，请重新选择文件");
  const std::string tech = f.t.LoginAs("tech");
  EXPECT_EQ(f.t.Get("/imports/kinds", tech).status, 403);
  // The body lacks its sheets as well. The 403 shows that access is judged before the body is
  // read, as a body without sheets would give 400.
  EXPECT_EQ(f.t.Post("/imports", "{}", tech).status, 403);

  // An import nobody asks about for half an hour is dropped.
  auto now = std::chrono::steady_clock::now();
  // The clock reads the local variable by reference, so adding to it below moves the desk's time
  // without any waiting.
  f.t.server().State<ImportDesk>().SetClock([&] { return now; });
  // Still there, and asking for it starts the half hour anew.
  EXPECT_EQ(f.t.Get("/imports/" + id, f.admin).status, 200);
  // One minute past the limit, counted from the request above.
  now += std::chrono::minutes(31);
  EXPECT_EQ(f.t.Get("/imports/" + id, f.admin).message(), "导入任务不存在或已过期，请重新选择文件");
}

TEST(Imports, AWorkerGrantedImportKeepsToItsPonds) {
  Farm f;
  // Import needs both the settings menu and the import action, so the role gets the two together.
  // The action for adding feedings is granted as well.
  Answer granted = f.t.Put(
      "/roles/worker",
      Json{{"menus", {"dashboard", "feed", "setting"}}, {"actions", {"feed:add", "import:run"}}}
          .dump(),
      f.admin);
  ASSERT_EQ(granted.status, 200) << granted.raw;
  // The second argument is the JSON list of the ponds this worker is in charge of: T01 alone.
  const std::string worker = f.t.LoginAs("worker", "[" + std::to_string(f.pond) + "]");
  // Not the farm's own importer, which carries the administrator's token and has no such limit.
  Importer imp{f.t, worker};
  const Sheet feedings{
      "feed",
      {"log_date", "pond", "feed_name", "qty"},
      {{"2025-04-02", "T01", "自配料", "3"}, {"2025-04-02", "T02", "自配料", "3"}}};
  EXPECT_EQ(imp.Check({feedings}), std::vector<std::string>{"3: 仅可查看本人负责的塘口"});
}

TEST(Imports, CellsReadAsSpreadsheetsWriteThem) {
  // A cell's text and what it has to be read as. A missing value stands for a refusal, not for an
  // empty cell, which is tested on its own below.
  struct Number {
    std::string text;
    std::optional<double> value;  // nullopt: refused
  };
  // A comma is taken only where it separates thousands: "12,500.25" is 12500.25, but "1,5" is
  // neither 1.5 nor 15 and is refused, since a guess would change the quantity silently. Blanks
  // around a number do no harm, and an exponent is read, so "1e3" is 1000.
  for (const Number& n : std::vector<Number>{{"12.5", 12.5},
                                             {" 3 ", 3},
                                             {"12,500.25", 12500.25},
                                             {"-1,000", -1000},
                                             {"1,5", std::nullopt},
                                             {"12,50", std::nullopt},
                                             {"0x10", std::nullopt},
                                             {"abc", std::nullopt},
                                             {"1e3", 1000}}) {
    auto v = domain::ReadImportNumber(n.text, "数量");
    if (n.value) {
      ASSERT_TRUE(v.ok()) << n.text;
      EXPECT_EQ(*v, n.value) << n.text;
    } else {
      // The second argument is the column's label, and the message quotes it.
      EXPECT_EQ(v.message(), "「数量」应为数字") << n.text;
    }
  }
  // An empty cell is a success without a value, which leaves it to the kind's rules whether the
  // column may be empty.
  EXPECT_EQ(*domain::ReadImportNumber("  ", "x"), std::nullopt);
  // Year-first dates are brought into one form. What cannot be read comes back as it was and is
  // left for the date rules to refuse, so "3/5/2024" is not guessed to be March or May.
  for (auto [in, out] :
       std::vector<std::pair<std::string, std::string>>{{"2024/3/5", "2024-03-05"},
                                                        {"2024.03.05", "2024-03-05"},
                                                        {"2024年3月5日", "2024-03-05"},
                                                        {" 2024-03-05 ", "2024-03-05"},
                                                        {"2024-3-5x", "2024-3-5x"},
                                                        {"3/5/2024", "3/5/2024"}})
    EXPECT_EQ(domain::ReadImportDate(in), out) << in;
  // Missing seconds become 00. A date without a time stays a bare date and gets no midnight added,
  // which is why the water case above sees it refused for its format.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"2024/3/5 8:05", "2024-03-05 08:05:00"},
           {"2024-03-05 08:05:09", "2024-03-05 08:05:09"},
           {"2024-03-05T08:05", "2024-03-05 08:05:00"},
           {"2024-03-05", "2024-03-05"}})
    EXPECT_EQ(domain::ReadImportDateTime(in), out) << in;
}

// The file as the page sends it: in pieces, then read.
Answer SendFile(TestServer& t, const std::string& token, const std::string& bytes,
                size_t piece = 7) {
  // The test for 0 lets an empty file send one empty piece too. With the default of 7, a file of
  // 20 bytes goes out at the offsets 0, 7 and 14, the last piece being shorter.
  for (size_t at = 0; at == 0 || at < bytes.size(); at += piece) {
    Answer a = t.Post("/imports/file?offset=" + std::to_string(at), bytes.substr(at, piece), token);
    // Stops at the first piece refused, so the caller sees that message and not the one the
    // reading would give for a broken upload.
    if (a.status != 200) return a;
  }
  // Needs no id: the server finds the upload by the token's user.
  return t.Post("/imports/file/read", "", token);
}

// A workbook written by libxlsxwriter (as Excel writes one): dates in three
// formats, a time, binary fractions, a code kept as text, a formula's saved
// result, a boolean and a blank row.
std::string Workbook(const testing::TempDir& dir) {
  const std::string path = dir.Join("book.xlsx");
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "投喂记录");
  lxw_worksheet* help = workbook_add_worksheet(wb, "填写说明");
  lxw_format* iso = workbook_add_format(wb);
  format_set_num_format(iso, "yyyy-mm-dd");
  lxw_format* builtin = workbook_add_format(wb);
  // Number 14 is the built-in short date. It is stored as a bare number without a pattern, so the
  // reader has to know it for a date by that number.
  format_set_num_format_index(builtin, 14);
  lxw_format* chinese = workbook_add_format(wb);
  // The quoted characters are literal text within the pattern; the y, m and d outside the quotes
  // make it a date.
  format_set_num_format(chinese, "yyyy\"年\"m\"月\"d\"日\"");
  lxw_format* clock = workbook_add_format(wb);
  format_set_num_format(clock, "yyyy/m/d h:mm");
  lxw_format* money = workbook_add_format(wb);
  format_set_num_format(money, "#,##0.00");
  lxw_datetime day{2024, 3, 5, 0, 0, 0}, at{2024, 3, 5, 8, 5, 0};
  worksheet_write_string(ws, 0, 0, "投喂日期", nullptr);
  worksheet_write_string(ws, 0, 1, "投喂量(kg)", nullptr);
  worksheet_write_string(ws, 0, 2, "塘口", nullptr);
  worksheet_write_datetime(ws, 1, 0, &day, iso);
  // The sum is stored as 0.30000000000000004 and is expected back as "0.3": neither the binary
  // remainder nor the two decimals of the format may show.
  worksheet_write_number(ws, 1, 1, 0.1 + 0.2, money);
  worksheet_write_string(ws, 1, 2, "001", nullptr);
  worksheet_write_datetime(ws, 2, 0, &day, builtin);
  worksheet_write_number(ws, 2, 1, 12500.25, nullptr);
  // A formula's result is stored beside it in the file. 12500.25 × 2 = 25000.5 is given here, as
  // the library does not calculate.
  worksheet_write_formula_num(ws, 2, 2, "=B3*2", nullptr, 25000.5);
  // Row 3 is skipped on purpose, which makes the blank row.
  worksheet_write_datetime(ws, 4, 0, &day, chinese);
  worksheet_write_boolean(ws, 4, 1, 1, nullptr);
  worksheet_write_datetime(ws, 5, 0, &at, clock);
  worksheet_write_string(help, 0, 0, "列名", nullptr);
  // Writes the file, so it has to come before the file is read.
  EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ImportFiles, ReadAsAPersonReadsTheCells) {
  // Only the server and the login are needed here; the farm's records play no part.
  Farm f;
  testing::TempDir dir;
  // Pieces of 1000 bytes cut the workbook at places without meaning, so it has to be put together
  // again exactly before it can be opened.
  Answer a = SendFile(f.t, f.admin, Workbook(dir), 1000);
  ASSERT_EQ(a.status, 200) << a.raw;
  // The blank row stays as an empty list, so the rows after it keep their line numbers. Rows are
  // not filled up to the header's width: the last has one cell where the header has three. The
  // three date formats give the same text, and the time comes with seconds although its format
  // shows none.
  EXPECT_EQ(a.data()["sheets"].dump(),
            Json::parse(R"j([{"name":"投喂记录","rows":[["投喂日期","投喂量(kg)","塘口"],)j"
                        R"j(["2024-03-05","0.3","001"],["2024-03-05","12500.25","25000.5"],[],)j"
                        R"j(["2024-03-05","TRUE"],["2024-03-05 08:05:00"]]},)j"
                        R"j({"name":"填写说明","rows":[["列名"]]}])j")
                .dump());

  // CSV as Excel saves it in China (GB18030), and as UTF-8 with a mark;
  // quoted cells keep their commas and line breaks.
  struct Csv {
    std::string what;
    std::string bytes;
  };
  const std::string gb =
      "\xCC\xC1\xBF\xDA,\"1,5\"\r\n\"\xBC\xD7\n\xCC\xC1\",2\r\n";  // 塘口 / 甲\n塘
  // Both files have to give the same table, although one ends its lines with CRLF and the other
  // has a blank line at its end, which makes no row. Sent 7 bytes at a time, the first file is cut
  // after byte 14, in the middle of a two-byte character, so decoding has to wait for the whole
  // file.
  for (const Csv& c : {Csv{"GB18030", gb},
                       Csv{"UTF-8 with a mark", "\xEF\xBB\xBF塘口,\"1,5\"\n\"甲\n塘\",2\n\n"}}) {
    Answer r = SendFile(f.t, f.admin, c.bytes);
    ASSERT_EQ(r.status, 200) << c.what << r.raw;
    EXPECT_EQ(r.data()["sheets"][0]["rows"].dump(), R"([["塘口","1,5"],["甲\n塘","2"]])") << c.what;
  }

  // A file that cannot be used, and the advice its user is given. The messages differ by cause, as
  // the remedies do.
  struct Refused {
    std::string what;
    std::string bytes;
    std::string message;
  };
  std::string many;
  // 200002 lines are past the limit of 200000 even when the first one is counted as a header.
  for (int i = 0; i < 200002; ++i) many += "1\n";
  // The first two are recognised by their opening bytes, whatever the rest holds. The lengths are
  // given with the strings so that their number of bytes is explicit. 64 commas make 65 cells, one
  // more than allowed.
  for (const Refused& c :
       {Refused{"an old workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "x",
                "不支持旧版 .xls 文件，请在 Excel 中另存为 .xlsx 后导入"},
        Refused{"a damaged workbook", std::string("PK\x03\x04", 4) + "not a zip",
                "无法读取该文件，请选择 .xlsx 或 .csv 文件"},
        Refused{"neither encoding", "\xFF\xFE\x00\x41",
                "文件编码无法识别，请另存为 UTF-8 或 GB18030 编码的 CSV"},
        Refused{"too many rows", many, "文件超过 200000 行，请拆分后分批导入"},
        Refused{"too many columns", std::string(64, ',') + "x\n",
                "文件超过 64 列，请删去多余的列"}}) {
    // Pieces of 1 MiB, as the long file would otherwise take tens of thousands of requests.
    Answer r = SendFile(f.t, f.admin, c.bytes, 1 << 20);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.message(), c.message) << c.what;
  }

  // Pieces out of order, a read without a file and a file over 50 MB.
  EXPECT_EQ(f.t.Post("/imports/file?offset=0", "abc", f.admin).status, 200);
  EXPECT_EQ(f.t.Post("/imports/file?offset=2", "c", f.admin).message(),
            "文件上传中断，请重新选择文件");
  EXPECT_EQ(f.t.Post("/imports/file/read", "", f.admin).message(), "文件上传中断，请重新选择文件");
  EXPECT_EQ(f.t.Post("/imports/file?offset=-1", "c", f.admin).status, 400);
  // Calls the desk directly, which spares sending tens of megabytes through the route.
  ImportDesk& desk = f.t.server().State<ImportDesk>();
  const int64_t user = *f.t.store().QueryInt("SELECT id FROM sys_user WHERE username = 'admin'");
  ASSERT_TRUE(desk.AddFilePart(user, 0, std::string(30 << 20, 'x')).ok());
  // The offset is right, 30 MiB after the first 30 MiB, so only the size can be at fault: 51 MiB
  // in total.
  EXPECT_EQ(desk.AddFilePart(user, 30 << 20, std::string(21 << 20, 'x')).message(),
            "文件超过 50 MB，请拆分后分批导入");
  // Taking the file finds nothing, not even the 30 MiB accepted before.
  EXPECT_EQ(desk.TakeFile(user).kind(), ErrorKind::kNotFound) << "the oversized file is dropped";
}

TEST(ImportFiles, EachTemplateReadsBackAsItsKind) {
  Farm f;
  Answer kinds = f.t.Get("/imports/kinds", f.admin);
  ASSERT_EQ(kinds.status, 200);
  // The list from the API is held against the domain's own, so the loop below, which runs over the
  // latter, covers what the page is offered.
  ASSERT_EQ(kinds.data()["list"].size(), domain::ImportKinds().size());
  for (const domain::ImportKind& kind : domain::ImportKinds()) {
    SCOPED_TRACE(kind.key);
    Answer tpl = f.t.Get("/imports/template?kind=" + kind.key, f.admin);
    ASSERT_EQ(tpl.status, 200) << tpl.raw;
    EXPECT_EQ(tpl.data()["file_name"], kind.label + "导入模板.xlsx");
    // The workbook travels within JSON, hence the Base64.
    auto bytes = Base64Decode(tpl.data()["base64"].get<std::string>());
    ASSERT_TRUE(bytes.ok());
    // The template takes the same way back as a user's file: in pieces, then read.
    Answer read = SendFile(f.t, f.admin, *bytes, 4096);
    ASSERT_EQ(read.status, 200) << read.raw;
    const Json& sheets = read.data()["sheets"];
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0]["name"], kind.label);
    // The expected rows. An example left empty is not written into the template, and the reader
    // drops empty cells at a row's end but keeps those between filled ones, so only the trailing
    // ones are removed from the expectation.
    std::vector<std::string> labels, examples;
    for (const domain::ImportColumn& c : kind.columns) {
      labels.push_back(c.label);
      examples.push_back(c.example);
    }
    while (!examples.empty() && examples.back().empty()) examples.pop_back();
    EXPECT_EQ(sheets[0]["rows"], Json({labels, examples}));
    EXPECT_EQ(sheets[1]["name"], "填写说明");
    // One row for each column of the kind, below the help sheet's own header.
    ASSERT_EQ(sheets[1]["rows"].size(), kind.columns.size() + 1);
    // The first column's row, second cell: whether it is required.
    EXPECT_EQ(sheets[1]["rows"][1][1], kind.columns[0].required ? "必填" : "选填");
  }
  EXPECT_EQ(f.t.Get("/imports/template?kind=device", f.admin).message(), "导入数据类型不正确");
}

// ---- Round trip: the program's own exports import back unchanged ----

// A cell as the pages export it: a number rounded to its column's decimals
// (two when none is named) in its shortest plain text, a text as it is,
// nothing for null.
std::string ExportCell(const Json& v, int decimals) {
  // Text is passed on unrounded, so a code made of digits keeps its zeros.
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_number()) return "";
  const double n = RoundDecimal(v.get<double>(), decimals);
  // Also catches minus zero, which compares equal to 0 but would be written as "-0".
  if (n == 0) return "0";
  char buf[64];
  // The fixed form without a precision gives the fewest digits that read back as the same number,
  // and no exponent: 20000 stays "20000" and 13.5 stays "13.5".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : "";
}

// One column of an export: its header, how to get the cell from a record of the list, and the
// decimals used if the cell is a number.
struct ExportColumn {
  std::string header;
  std::function<Json(const Json&)> value;
  int decimals = 2;
};
// For columns that show a field as it is. A record without the field gives null, which is exported
// as an empty cell. The key is captured by value because the function is called long after Field
// has returned.
ExportColumn Field(std::string header, std::string key, int decimals = 2) {
  return {std::move(header), [key](const Json& r) { return r.contains(key) ? r[key] : Json(); },
          decimals};
}

// One kind's export: the list it is made of and its columns, as the page
// that exports it has them; customers and growth samples have no export of
// their own, so theirs is the template's columns.
struct KindExport {
  std::string kind;
  std::function<Json(TestServer&, const std::string&)> list;
  std::vector<ExportColumn> columns;
};

Json ListOf(const Answer& a) {
  EXPECT_EQ(a.status, 200) << a.raw;
  const Json& d = a.data();
  // Some routes answer with a bare array and others with a page that holds a "list". Anything else
  // counts as no records, which the round trip notices because it asks for at least one.
  return d.is_array() ? d : d.contains("list") ? d["list"] : Json::array();
}
// Only prepares the request. It is made when the returned function is called with a server, so the
// same description serves the farm exported from and the one imported into.
std::function<Json(TestServer&, const std::string&)> Route(std::string path) {
  return [path](TestServer& t, const std::string& token) {
    return ListOf(t.Get(path + "?page=1&pageSize=10000", token));
  };
}

std::vector<KindExport> KindExports() {
  // For columns whose text is put together from several fields. The decimals are of no use there,
  // as text is not rounded.
  auto text = [](std::string h, std::function<std::string(const Json&)> f) {
    return ExportColumn{std::move(h), [f](const Json& r) { return Json(f(r)); }, 2};
  };
  // Ten decimals, so a pH bound keeps its own digits: 7 and 8.5 give "7~8.5".
  auto num = [](const Json& v) { return ExportCell(v, 10); };
  return {
      {"pond",
       Route("/ponds"),
       {Field("塘口编号", "pond_no"), Field("塘口名称", "name"), Field("面积(亩)", "area"),
        Field("水深(m)", "depth", 1), Field("品种", "species"), Field("在养批次", "batch_no"),
        Field("存塘(kg)", "stock_weight"), Field("水源", "water_source"), Field("塘型", "type"),
        text("pH范围", [num](const Json& r) { return num(r["ph_min"]) + "~" + num(r["ph_max"]); }),
        Field("溶解氧下限", "do_min"), Field("氨氮上限", "nh3_max"), Field("状态", "status"),
        Field("备注", "remark")}},
      {"stock",
       Route("/stocks"),
       {Field("存货编码", "code"),
        Field("存货名称", "name"),
        Field("分类", "category"),
        Field("规格", "spec"),
        Field("库存量", "stock_qty"),
        Field("单位", "unit"),
        Field("均价(元)", "avg_price"),
        {"库存金额(元)",
         [](const Json& r) {
           return Json(
               std::round(r["stock_qty"].get<double>() * r["avg_price"].get<double>() * 100) / 100);
         }},
        Field("安全库存", "safety_stock"),
        Field("存放位置", "location"),
        Field("供应商", "supplier"),
        Field("有效期至", "expire_date"),
        text("状态",
             [](const Json& r) -> std::string {
               // The order decides: an item that is both short and close to its expiry is shown as
               // short.
               if (r["stock_qty"].get<double>() <= r["safety_stock"].get<double>())
                 return "库存不足";
               const std::string expire = r["expire_date"].is_string() ? r["expire_date"] : "";
               // Dates written as YYYY-MM-DD compare as text in the order of time. An item already
               // expired falls under the same status as one that expires within 30 days.
               if (!expire.empty() && expire <= *AddDays(Today(), 30)) return "临期";
               return "正常";
             })}},
      {"customer",
       Route("/customers"),
       {Field("客户名称", "name"), Field("客户类型", "type"), Field("联系人", "contact"),
        Field("联系电话", "phone"), Field("结算方式", "settle_type"),
        Field("账期(天)", "credit_days", 0), Field("备注", "remark")}},
      {"staff",
       [](TestServer& t, const std::string& token) {
         // The page joins the names of the member's ponds with "、".
         std::map<int64_t, std::string> names;
         for (const Json& p : ListOf(t.Get("/ponds?page=1&pageSize=100", token)))
           names[p["id"].get<int64_t>()] = p["name"];
         Json list = ListOf(t.Get("/staffs", token));
         for (Json& s : list) {
           std::string joined;
           // The ids may come as JSON text or as a list. With exceptions switched off, text that
           // does not parse gives a value that is no array, and the member is left without ponds.
           Json ids = s["pond_ids"].is_string()
                          ? Json::parse(s["pond_ids"].get<std::string>(), nullptr, false)
                          : s["pond_ids"];
           if (ids.is_array())
             for (const Json& id : ids)
               joined += (joined.empty() ? "" : "、") + names[id.get<int64_t>()];
           s["ponds"] = joined;
           // The list has the status as a number, while the export and the import use the words.
           s["status_text"] = s["status"].get<int64_t>() == 1 ? "在职" : "离职";
         }
         return list;
       },
       {Field("工号", "staff_no"), Field("姓名", "name"), Field("岗位", "post"),
        Field("负责塘口", "ponds"), Field("日工资(元)", "daily_wage"), Field("联系电话", "phone"),
        Field("入职日期", "entry_date"), Field("状态", "status_text")}},
      {"batch",
       Route("/batches"),
       {Field("批次号", "batch_no"), Field("塘口", "pond_name"), Field("品种", "species"),
        Field("放苗日期", "stock_date"), Field("放苗数量", "qty"), Field("规格", "size"),
        Field("苗种单价", "unit_price", 3), Field("苗种成本", "seed_cost"),
        Field("成活率(%)", "survival_rate", 1), Field("存塘(kg)", "est_weight"),
        Field("累计投喂(kg)", "feed_total"), Field("已出鱼(kg)", "harvest_total"),
        Field("状态", "status")}},
      {"sample",
       [](TestServer& t, const std::string& token) {
         // Samples are listed batch by batch and the export needs the batch number in each row, so
         // it is copied in from the batch they were asked for.
         Json out = Json::array();
         for (const Json& b : ListOf(t.Get("/batches?page=1&pageSize=100", token)))
           for (Json s : ListOf(t.Get("/batches/" + b["id"].dump() + "/samples", token))) {
             s["batch_no"] = b["batch_no"];
             out.push_back(std::move(s));
           }
         return out;
       },
       {Field("批次号", "batch_no"), Field("抽样日期", "sample_date"),
        Field("抽样尾数", "sample_qty", 0), Field("平均体重(g)", "avg_weight"),
        Field("成活率(%)", "survival_rate", 1), Field("备注", "remark")}},
      {"feed",
       Route("/feeds"),
       {Field("投喂日期", "log_date"), Field("塘口", "pond_name"), Field("批次", "batch_no"),
        Field("饵料名称", "feed_name"), Field("投喂量(kg)", "qty", 1), Field("次数", "times", 0),
        Field("方式", "method"), Field("操作人", "operator"), Field("单价", "unit_price"),
        Field("金额(元)", "amount"), Field("饵料系数", "feed_coef"), Field("状态", "status"),
        Field("备注", "remark")}},
      {"water",
       Route("/waters"),
       {Field("检测时间", "log_time"), Field("塘口", "pond_name"), Field("水温(℃)", "temp", 1),
        Field("pH", "ph"), Field("溶氧(mg/L)", "do"), Field("氨氮(mg/L)", "nh3"),
        Field("亚硝酸盐", "no2"), Field("透明度(cm)", "transparency", 0),
        Field("检测结论", "result"), Field("检测人", "operator"), Field("备注", "remark")}},
      {"harvest",
       Route("/harvests"),
       {Field("销售单号", "order_no"), Field("出鱼日期", "harvest_date"),
        Field("塘口", "pond_name"), Field("批次", "batch_no"), Field("品种", "species"),
        Field("毛重(kg)", "gross", 1), Field("皮重(kg)", "tare", 1), Field("净重(kg)", "net", 1),
        Field("单价(元)", "price"), Field("销售金额(元)", "amount"), Field("客户", "customer_name"),
        Field("结算状态", "settle_status"), Field("已回款(元)", "paid_amount"),
        Field("车牌号", "plate"), Field("押运人", "escort")}},
  };
}

// Removes the demonstration farm's records, leaving accounts, settings and
// dictionaries: an empty farm.
void EmptyFarm(TestServer& t) {
  // Asks the database for its tables and names the ones to keep, so a table added later is emptied
  // without a change here. One that has to survive must be added to the list. Virtual tables and
  // the search tables are left alone.
  auto tables = t.store().Query(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
      "AND name NOT LIKE 'sqlite%' AND name NOT LIKE '%search%' AND name NOT IN ('sys_user', "
      "'sys_role', 'sys_config', 'sys_farm', 'sys_log', 'dict_item', 'feed_rate', "
      "'schema_version', "
      "'schema_migration', 'backup_index')");
  ASSERT_TRUE(tables.ok());
  // One transaction for the whole: if a delete fails, the function returns before the commit.
  auto tx = t.store().Begin();
  ASSERT_TRUE(tx.ok());
  for (const Json& row : *tables)
    ASSERT_TRUE(tx->Exec("DELETE FROM " + row["name"].get<std::string>()).ok());
  ASSERT_TRUE(tx->Commit().ok());
}

// The workbook a kind's export downloads, read back as the import reads it.
std::vector<std::vector<std::string>> Exported(TestServer& t, const std::string& token,
                                               const KindExport& k) {
  // Builds what the page would send to the export route: one row of headers and each record as
  // text cells in the same order.
  Json headers = Json::array(), rows = Json::array();
  for (const ExportColumn& c : k.columns) headers.push_back(c.header);
  for (const Json& r : k.list(t, token)) {
    Json row = Json::array();
    // Numbers become text here, with the column's decimals, so the comparison is about the figures
    // as a user sees them in the file.
    for (const ExportColumn& c : k.columns) row.push_back(ExportCell(c.value(r), c.decimals));
    rows.push_back(std::move(row));
  }
  Answer file =
      t.Post("/export/table",
             Json{{"file_name", k.kind}, {"headers", headers}, {"rows", rows}}.dump(), token);
  EXPECT_EQ(file.status, 200) << file.raw;
  auto bytes = Base64Decode(file.data()["base64"].get<std::string>());
  EXPECT_TRUE(bytes.ok());
  // Reads the export through the import's own file route, so the writing and the reading of the
  // workbook are part of the round trip.
  Answer read = SendFile(t, token, bytes.ok() ? *bytes : "", 1 << 20);
  EXPECT_EQ(read.status, 200) << read.raw;
  std::vector<std::vector<std::string>> table;
  for (const Json& r : read.data()["sheets"][0]["rows"]) {
    std::vector<std::string> row;
    for (const Json& cell : r) row.push_back(cell);
    // The reader leaves out empty cells at a row's end. Filling the row up to the export's width
    // makes rows comparable and gives each column a cell.
    row.resize(k.columns.size());
    table.push_back(std::move(row));
  }
  return table;
}

TEST(Imports, TheProgramsOwnExportsImportBackUnchanged) {
  // The farm the records are exported from. It is emptied before the login, which still works
  // because the accounts are kept.
  TestServer from;
  EmptyFarm(from);
  const std::string a = from.Login();
  // A small farm: two ponds, a batch farming and one finished, stock, staff,
  // a customer, samples, feedings, readings (one low in oxygen, one without
  // oxygen measured) and a part-paid order.
  Json p1 = PondBody("P01", "一号塘");
  p1["ph_min"] = 7;
  p1["ph_max"] = 8.5;
  p1["do_min"] = 4.5;
  p1["remark"] = "东侧";
  ASSERT_EQ(from.Post("/ponds", p1.dump(), a).status, 200);
  const int64_t pond1 = *from.store().QueryInt("SELECT id FROM pond WHERE pond_no = 'P01'");
  const int64_t pond2 = MakePond(from, a, "P02");
  // The two batches differ in how the size of the fish is written, per fish and per kilogram, and
  // in their prices, one of which needs more than one decimal.
  const int64_t farming = MakeBatch(from, a, pond1, 20000, "50g/尾", 0.35, "2025-03-01");
  const int64_t finished = MakeBatch(from, a, pond2, 8000, "20尾/公斤", 0.2, "2024-03-01");
  const int64_t feed = MakeItem(from, a, "颗粒料");
  Receive(from, a, feed, 500, 4.2);
  // A second receipt at another price, so the average that is exported is neither of the two
  // prices paid.
  Receive(from, a, feed, 300, 4.35);
  const int64_t drug = MakeItem(from, a, "消毒剂", "渔药", 2);
  Receive(from, a, drug, 10, 35.5);
  auto ok = [](const Answer& r) { EXPECT_EQ(r.status, 200) << r.raw; };
  ok(from.Post("/customers",
               Json{{"name", "鑫源水产"}, {"settle_type", "月结"}, {"credit_days", 30}}.dump(), a));
  ok(from.Post("/staffs",
               Json{{"name", "王建国"},
                    {"post", "养殖工"},
                    {"pond_ids", {pond1, pond2}},
                    {"daily_wage", 180.5},
                    {"phone", "13900000000"},
                    {"entry_date", "2024-03-01"}}
                   .dump(),
               a));
  ok(from.Post("/staffs", Json{{"name", "李四"}, {"post", "临时工"}}.dump(), a));
  // Entered as an ordinary member first and then set to status 0, so the staff export holds both
  // words for the status.
  const int64_t left = *from.store().QueryInt("SELECT id FROM staff WHERE name = '李四'");
  // The update sends name and post again along with the status.
  ok(from.Put("/staffs/" + std::to_string(left),
              Json{{"name", "李四"}, {"post", "临时工"}, {"status", 0}}.dump(), a));
  ok(from.Post("/batches/" + std::to_string(farming) + "/samples",
               Json{{"sample_date", "2025-04-01"},
                    {"sample_qty", 30},
                    {"avg_weight", 120},
                    {"survival_rate", 95}}
                   .dump(),
               a));
  // Two feedings with equal figures, which differ by their day alone.
  for (const char* day : {"2025-04-02", "2025-04-03"})
    ok(from.Post("/feeds",
                 Json{{"log_date", day},
                      {"pond_id", pond1},
                      {"batch_id", farming},
                      {"feed_name", "颗粒料"},
                      {"qty", 25.5},
                      {"times", 2},
                      {"method", "机投"}}
                     .dump(),
                 a));
  ok(from.Post("/waters",
               Json{{"log_time", "2025-04-02 08:30:00"},
                    {"pond_id", pond1},
                    {"temp", 22.5},
                    {"ph", 7.6},
                    {"do", 5.8},
                    {"nh3", 0.2},
                    {"no2", 0.05},
                    {"transparency", 30}}
                   .dump(),
               a));
  ok(from.Post("/waters",
               Json{{"log_time", "2025-04-03 06:00:00"},
                    {"pond_id", pond1},
                    {"temp", 21},
                    {"ph", 7.2},
                    {"do", 2.5},
                    {"nh3", 0.3},
                    {"operator", "王建国"},
                    {"remark", "凌晨缺氧"}}
                   .dump(),
               a));
  ok(from.Post("/waters", Json{{"log_time", "2025-04-04 09:00:00"}, {"pond_id", pond2}}.dump(), a));
  // The low reading put the pond under watch; it is farming again since.
  Json back = p1;
  // The same pond body as at its creation with only the status added, so its limits and remark
  // stay what they were.
  back["status"] = "养殖中";
  ok(from.Put("/ponds/" + std::to_string(pond1), back.dump(), a));
  const int64_t customer = *from.store().QueryInt("SELECT id FROM customer");
  // 1050 less 50 is 1000 kg net, at 13.5 each 13500. With the 5000 paid below, the order is
  // neither open nor settled, so the amount paid has to be carried over for the status to come out
  // the same.
  Answer order = from.Post("/harvests",
                           Json{{"harvest_date", "2024-09-20"},
                                {"pond_id", pond2},
                                {"batch_id", finished},
                                {"gross", 1050},
                                {"tare", 50},
                                {"net", 1000},
                                {"price", 13.5},
                                {"customer_id", customer},
                                {"plate", "浙A12345"}}
                               .dump(),
                           a);
  ok(order);
  // The export has no column for the day of a payment, so this date is not part of what is
  // compared at the end.
  ok(from.Post("/harvests/" + order.data()["id"].dump() + "/payments",
               Json{{"amount", 5000}, {"paid_at", "2024-09-25"}, {"method", "转账"}}.dump(), a));
  // Comes last for this batch, after its order and the payment have been entered.
  ok(from.Post("/batches/" + std::to_string(finished) + "/finish", "{}", a));

  // Every kind exported, all imported into an empty farm in one run (feedings
  // not taking stock: the stock's quantity is exported as it stands), and
  // exported again.
  const std::vector<KindExport> kinds = KindExports();
  // By kind, then row, then cell. Row 0 of each table is the header line.
  std::vector<std::vector<std::vector<std::string>>> first;
  for (const KindExport& k : kinds) first.push_back(Exported(from, a, k));

  // A second server with an empty farm, so nothing the import refers to can be there beforehand.
  TestServer to;
  EmptyFarm(to);
  const std::string b = to.Login();
  Importer imp{to, b};
  // The page's view of the columns, taken from the API and not from the domain. It has to stay
  // alive during the loop, as the kind found below is a pointer into it.
  Json described = to.Get("/imports/kinds", b).data()["list"];
  std::vector<Sheet> sheets;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // Columns and rows are filled in below. The kind's key serves as the sheet's name too.
    Sheet sheet{kinds[i].kind, {}, {}, kinds[i].kind};
    // Each header mapped as the page maps it: by a column's label or alias.
    const Json* kind = nullptr;
    for (const Json& k : described)
      if (k["key"] == kinds[i].kind) kind = &k;
    ASSERT_NE(kind, nullptr) << kinds[i].kind;
    for (const std::string& header : first[i][0]) {
      // Stays empty for a header that fits no column.
      std::string key;
      for (const Json& c : (*kind)["columns"]) {
        bool named = c["label"] == header;
        for (const Json& alias : c["aliases"]) named = named || alias == header;
        if (named) key = c["key"];
      }
      // A header without a column is accepted only if the kind lists it as computed. A new export
      // column that the import neither reads nor knows of makes the test fail here.
      if (key.empty()) {
        EXPECT_TRUE(std::find((*kind)["computed"].begin(), (*kind)["computed"].end(), header) !=
                    (*kind)["computed"].end())
            << kinds[i].kind << ": the export's column " << header << " is neither read nor known";
      }
      // Pushed even when empty: cells are matched to columns by position, so leaving one out would
      // shift the rest.
      sheet.columns.push_back(key);
    }
    sheet.rows.assign(first[i].begin() + 1, first[i].end());
    sheets.push_back(std::move(sheet));
  }
  // The exported stock already has the feedings taken off: 800 kg received less 2 × 25.5 is 749.
  // Taking the same 51 kg again would leave 698, and the stock would no longer match.
  Json done = imp.Import(sheets, false);
  ASSERT_EQ(done["state"], "done") << done;

  for (size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].kind);
    auto again = Exported(to, b, kinds[i]);
    // Two empty tables would be equal too, so each kind has to have at least one record below its
    // header.
    EXPECT_GT(first[i].size(), 1u) << "the farm has records of each kind";
    // The same rows; those of one day may come in another order, as the
    // import writes a file's rows top to bottom and the lists show the
    // newest first.
    std::sort(first[i].begin() + 1, first[i].end());
    // Sorted from the second row on, so the header keeps its place and is compared as well.
    std::sort(again.begin() + 1, again.end());
    EXPECT_EQ(again, first[i]);
  }
}

}  // namespace
}  // namespace tidemarsh::api
