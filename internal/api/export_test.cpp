// Table export: file name rules, the workbook's contents and the permission.
#include "internal/api/export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/base/crypto.h"
#include "tests/testing/api_client.h"
#include "tests/testing/zip_reader.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

// Checks the export from its pure helpers up to the finished workbook. The first test calls the
// naming functions directly. The others each start their own server, log in, post a table and,
// when it is accepted, either unpack the answer or check just its status. Workbook turns the
// base64 answer into a map from archive member to XML, and Has looks for exact fragments in that
// XML. The expected cell style numbers therefore depend on the order in which formats come into
// use.
TEST(ExportNames, FileNameAndColumnLetters) {
  struct {
    const char* in;
    const char* out;
  } names[] = {
      {" 塘口/档案: 2024 ", "塘口_档案_ 2024.xlsx"},
      {"...report.XLSX", "report.XLSX"},
      {"   ", "潮田宝导出数据.xlsx"},
      {"", "潮田宝导出数据.xlsx"},
      {". .", "潮田宝导出数据.xlsx"},
      {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h.xlsx"},
      {"日志. ", "日志.xlsx"},
      {"x.xlsx.", "x.xlsx"},
      {"../../etc/passwd", "_.._etc_passwd.xlsx"},
      {"报表.xls", "报表.xls.xlsx"},
  };
  // Order matters here: forbidden characters are replaced before the outer dots are stripped.
  // "../../etc/passwd" becomes ".._.._etc_passwd", then "_.._etc_passwd". The extension is tested
  // last, so "x.xlsx." loses its dot and gets no second ".xlsx".
  for (const auto& n : names) EXPECT_EQ(SanitizeFileName(n.in), n.out) << n.in;
  struct {
    int col;
    const char* letters;
  } cols[] = {{1, "A"},     {26, "Z"},      {27, "AA"}, {52, "AZ"},   {53, "BA"}, {702, "ZZ"},
              {703, "AAA"}, {16384, "XFD"}, {0, "A"},   {16385, "A"}, {-3, "A"}};
  // There is no zero digit in column letters, hence the col - 1 in each step: 703 gives A and
  // leaves 27, 27 gives A and leaves 1, and 1 gives A. Numbers outside 1 to 16384 give "A".
  for (const auto& c : cols) EXPECT_EQ(ColumnLetters(c.col), c.letters) << c.col;
}

// The members of the exported workbook.
std::map<std::string, std::string> Workbook(const Answer& a) {
  auto bytes = Base64Decode(a.data()["base64"].get<std::string>());
  EXPECT_TRUE(bytes.ok());
  auto zip = testing::ReadZip(*bytes);
  EXPECT_TRUE(zip.has_value());
  // On an unreadable archive the caller gets an empty map, so its lookups yield empty strings and
  // its positive checks fail one by one.
  return zip ? *zip : std::map<std::string, std::string>{};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Export, WorkbookHoldsStyledHeaderAndTextCells) {
  TestServer t;
  std::string admin = t.Login();
  // Three headers against rows of two and four cells, so both the short and the overlong row are
  // exercised.
  Json body = {{"file_name", " 塘口/档案 "},
               {"sheet", " 数据 "},
               {"headers", {"塘口编号", "名称", "面积"}},
               {"rows", {{"P-01", "=1+1"}, {"P-02", "二号塘", "12.5", "多余"}}},
               {"perm", "pond:export"}};
  Answer a = t.Post("/export/table", body.dump(), admin);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.data()["file_name"], "塘口_档案.xlsx");
  auto files = Workbook(a);
  EXPECT_TRUE(Has(files["xl/workbook.xml"], R"(<sheet name="数据")"));
  // The reference stays valid while later lookups add keys, because std::map does not move its
  // elements.
  const std::string& sheet = files["xl/worksheets/sheet1.xml"];
  // Header cells use the first cell style, body cells the second; the
  // missing cells of a short row are left out and extra cells are dropped.
  EXPECT_TRUE(Has(sheet, R"(<c r="A1" s="1" t="s">)")) << sheet;
  EXPECT_TRUE(Has(sheet, R"(<c r="C1" s="1" t="s">)"));
  EXPECT_TRUE(Has(sheet, R"(<c r="B2" s="2" t="s">)"));
  EXPECT_FALSE(Has(sheet, R"(<c r="C2")"));
  // "12.5" arrives as a JSON string, so it is written as text; the JSON type decides, not the look
  // of the value.
  EXPECT_TRUE(Has(sheet, R"(<c r="C3" s="2" t="s">)"));
  EXPECT_FALSE(Has(sheet, R"(r="D3")"));
  EXPECT_FALSE(Has(sheet, "<f>"));  // "=1+1" stays text
  // The width of 16 characters is stored with padding: (16 × 7 + 5) / 7 pixels, cut to 1/256, is
  // 16.7109375.
  EXPECT_TRUE(Has(sheet, R"(<col min="1" max="3" width="16.7109375")")) << sheet;
  const std::string& strings = files["xl/sharedStrings.xml"];
  EXPECT_TRUE(Has(strings, "<t>=1+1</t>"));
  EXPECT_FALSE(Has(strings, "多余"));
  const std::string& styles = files["xl/styles.xml"];
  EXPECT_TRUE(Has(styles, R"(<color rgb="FF1F2D3D"/>)")) << styles;
  // For a solid fill the library writes the colour set as background into fgColor, which is why
  // the test looks there.
  EXPECT_TRUE(Has(styles, R"(<patternFill patternType="solid"><fgColor rgb="FFEAF2FB"/>)"));
  EXPECT_TRUE(Has(styles, R"(<alignment horizontal="center" vertical="center"/>)"));
  EXPECT_TRUE(Has(styles, R"(<alignment vertical="center" wrapText="1"/>)"));

  // The newest log row is the export's; its target is the cleaned file name and its count leaves
  // out the header row.
  auto log = *t.store().QueryOne(
      "SELECT module, action, target, detail FROM sys_log ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(
      log.dump(),
      R"({"module":"数据导出","action":"导出","target":"塘口_档案.xlsx","detail":"导出 2 行数据"})");
  // No temporary file stays behind.
  for (const auto& e : std::filesystem::recursive_directory_iterator(t.data_dir()))
    EXPECT_EQ(e.path().filename().string().find(".export-"), std::string::npos) << e.path();
}

TEST(Export, NumbersAreNumericCellsWithTheirColumnsDecimals) {
  TestServer t;
  std::string admin = t.Login();
  // Decimals has three entries for four headers. The null first column and the unlisted fourth
  // both stay at -1, the mark of a text column.
  Json body = {{"file_name", "成本"},
               {"headers", {"批次", "成本(元)", "尾数", "备注"}},
               {"rows", {{"B1", 2.4, 12000, 7.5}, {"B2", 1234567.891, 0, "无"}}},
               {"decimals", {nullptr, 2, 0}},
               {"perm", ""}};
  Answer a = t.Post("/export/table", body.dump(), admin);
  ASSERT_EQ(a.status, 200) << a.raw;
  auto files = Workbook(a);
  const std::string& sheet = files["xl/worksheets/sheet1.xml"];
  // Numbers are stored as numbers (a sum works), texts stay shared strings.
  EXPECT_TRUE(Has(sheet, R"(<c r="A2" s="2" t="s">)")) << sheet;
  // Number formats are made on first need. The header has style 1 and the body style 2, so column
  // B's two decimals get 3 and column C's none get 4.
  EXPECT_TRUE(Has(sheet, R"(<c r="B2" s="3"><v>2.4</v></c>)")) << sheet;
  EXPECT_TRUE(Has(sheet, R"(<c r="C2" s="4"><v>12000</v></c>)")) << sheet;
  // Decimals change only the display: the full 1234567.891 is stored although the format shows two
  // places.
  EXPECT_TRUE(Has(sheet, R"(<c r="B3" s="3"><v>1234567.891</v></c>)")) << sheet;
  // A zero is a value and gets its cell, unlike an empty text.
  EXPECT_TRUE(Has(sheet, R"(<c r="C3" s="4"><v>0</v></c>)")) << sheet;
  // A number in a column without decimals keeps the body's general style.
  EXPECT_TRUE(Has(sheet, R"(<c r="D2" s="2"><v>7.5</v></c>)")) << sheet;
  EXPECT_TRUE(Has(sheet, R"(<c r="D3" s="2" t="s">)")) << sheet;
  const std::string& styles = files["xl/styles.xml"];
  EXPECT_TRUE(Has(styles, R"(formatCode="#,##0.00")")) << styles;
  EXPECT_TRUE(Has(styles, R"(formatCode="#,##0")")) << styles;

  // Decimals must be whole numbers 0 to 10 or null, at most one per header.
  for (const char* d : {"[11]", "[-1]", "[1.5]", R"(["2"])", R"("2")", "[0,0,0,0,0]"}) {
    // Each case spoils a copy, so the good body is still intact for the last request. The five
    // zeros fail on their count, as there are four headers.
    Json bad = body;
    bad["decimals"] = Json::parse(d);
    Answer r = t.Post("/export/table", bad.dump(), admin);
    EXPECT_EQ(r.status, 400) << d;
    EXPECT_EQ(r.message(), "导出列格式不正确") << d;
  }
  // An explicit null counts as no decimals at all.
  body["decimals"] = nullptr;
  EXPECT_EQ(t.Post("/export/table", body.dump(), admin).status, 200);
}

TEST(Export, HeaderOnlyAndWideSheets) {
  TestServer t;
  std::string admin = t.Login();
  Json headers = Json::array();
  // 27 columns is the smallest width that needs a two-letter name, AA.
  for (int i = 1; i <= 27; ++i) headers.push_back("列" + std::to_string(i));
  Json body = {{"file_name", "宽表"},
               {"sheet", ""},
               {"headers", headers},
               {"rows", Json::array()},
               {"perm", ""}};
  Answer a = t.Post("/export/table", body.dump(), admin);
  ASSERT_EQ(a.status, 200) << a.raw;
  auto files = Workbook(a);
  const std::string& sheet = files["xl/worksheets/sheet1.xml"];
  EXPECT_TRUE(Has(files["xl/workbook.xml"], R"(<sheet name="数据")"));
  EXPECT_TRUE(Has(sheet, R"(<c r="AA1" s="1" t="s">)"));
  EXPECT_TRUE(Has(sheet, R"(max="27")"));
  // Data starts in the sheet's second row, so an empty row list must leave that row out.
  EXPECT_FALSE(Has(sheet, R"(<row r="2")"));
  EXPECT_FALSE(Has(files["xl/styles.xml"], "wrapText"));  // no body style without rows

  // A sheet name the format refuses falls back to the default name.
  body["sheet"] = "a/b:[c]";
  body["headers"] = {"x"};
  a = t.Post("/export/table", body.dump(), admin);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_TRUE(Has(Workbook(a)["xl/workbook.xml"], R"(<sheet name="数据")"));
}

TEST(Export, RefusalsAndPermissions) {
  TestServer t;
  std::string admin = t.Login();
  // Taken after the login, so that just the refused exports could change the count.
  const int64_t logs = *t.store().QueryInt("SELECT COUNT(*) FROM sys_log");
  for (const char* body :
       {"", "{", "[]", R"({"headers":[]})", R"({"file_name":"x"})",
        R"({"headers":["a"],"rows":[[true]]})", R"({"headers":["a"],"rows":[[{"v":1}]]})",
        R"({"headers":["a"],"rows":[[[1]]]})", R"({"headers":["a"],"rows":[["x",null]]})",
        R"({"headers":[1]})", R"({"headers":"a"})", R"({"headers":["a"],"rows":["x"]})",
        R"({"headers":["a"],"rows":{"0":["x"]}})", R"({"headers":["a"],"file_name":5})"}) {
    Answer a = t.Post("/export/table", body, admin);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.message(), "导出数据为空") << body;
  }
  // The log entry is written after the workbook has been built and read back, so a refused request
  // leaves none.
  EXPECT_EQ(*t.store().QueryInt("SELECT COUNT(*) FROM sys_log"), logs);

  auto post = [&](const std::string& token, const std::string& perm) {
    Json body = {{"file_name", "x"}, {"headers", {"a"}}, {"rows", {{"1"}}}, {"perm", perm}};
    return t.Post("/export/table", body.dump(), token);
  };
  std::string finance = t.LoginAs("finance");  // holds log:export, not pond:export
  EXPECT_EQ(post(finance, "log:export").status, 200);
  Answer a = post(finance, "pond:export");
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body["code"], "FORBIDDEN");
  EXPECT_EQ(a.message(), "当前账号无导出权限");
  // Without a permission name anyone but the owner is refused before the role's actions are looked
  // at.
  EXPECT_EQ(post(finance, "").status, 403);
  EXPECT_EQ(post(admin, "").status, 200);  // the owner passes without a key

  // The role is changed before the new login, so the session under test belongs to the wildcard
  // role.
  ASSERT_EQ(t.Put("/roles/finance", R"({"menus":["log"],"actions":["*"]})", admin).status, 200);
  std::string wild = t.LoginAs("finance");
  EXPECT_EQ(post(wild, "anything:export").status, 200);
  // The wildcard matches any named permission but does not stand in for a missing one.
  EXPECT_EQ(post(wild, "").status, 403);
  EXPECT_EQ(t.Post("/export/table", "{}").status, 401);
}

TEST(Export, SizeLimits) {
  TestServer t;
  std::string admin = t.Login();
  auto table = [](size_t headers, size_t rows, size_t cells_per_row) {
    Json body = {{"file_name", "x"}, {"perm", "pond:export"}};
    body["headers"] = Json::array();
    for (size_t i = 0; i < headers; ++i) body["headers"].push_back("h");
    Json row = Json::array();
    // Empty texts count towards the cell limit though no cell is written for them, which keeps the
    // big bodies short.
    for (size_t i = 0; i < cells_per_row; ++i) row.push_back("");
    body["rows"] = Json::array();
    for (size_t i = 0; i < rows; ++i) body["rows"].push_back(row);
    return body.dump();
  };
  struct Case {
    std::string body;
    std::string refusal;  // "" when accepted
  } cases[] = {
      {table(100, 2, 100), ""},
      {table(1, 10000, 1), ""},
      {table(101, 1, 1), "导出列数不能超过 100 列"},
      {table(16384, 1000, 0), "导出列数不能超过 100 列"},
      {table(1, 10001, 0), "导出行数不能超过 10000 行"},
      {table(100, 10000, 101), "导出单元格数不能超过 1000000 个"},
  };
  // 100 columns and 10000 rows are still accepted. In the last case the rows hold 101 cells each,
  // so the running count reaches 1000001 in row 9901 and stops there.
  for (const auto& c : cases) {
    Answer a = t.Post("/export/table", c.body, admin);
    if (c.refusal.empty()) {
      // An accepted answer carries a whole workbook in base64, so a failure prints just its start.
      EXPECT_EQ(a.status, 200) << a.raw.substr(0, 200);
    } else {
      EXPECT_EQ(a.status, 400) << c.refusal;
      EXPECT_EQ(a.body["code"], "INVALID_INPUT") << c.refusal;
      EXPECT_EQ(a.message(), c.refusal);
    }
  }
}

}  // namespace
}  // namespace tidemarsh::api
