// Table export: the rows a page shows, as a one-sheet .xlsx file in base64.
#include "internal/api/export.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/api/routes.h"
#include "internal/base/crypto.h"
#include "internal/base/text.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {
constexpr int kMaxColumns = 16384;
constexpr int kMaxRows = 1048576;

// Strips leading and trailing "." and white space (ASCII and U+3000) until
// neither end changes.
std::string StripDotsAndBlanks(std::string s) {
  for (;;) {
    std::string t = Trim(s);
    size_t b = t.find_first_not_of('.');
    if (b == std::string::npos) return {};
    size_t e = t.find_last_not_of('.');
    t = t.substr(b, e - b + 1);
    if (t == s) return s;
    s = std::move(t);
  }
}
}  // namespace

std::string SanitizeFileName(std::string_view name) {
  std::string s = Trim(name);
  for (char& ch : s) {
    if (std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos) ch = '_';
  }
  s = StripDotsAndBlanks(std::move(s));
  if (s.empty()) s = "潮田宝导出数据";
  std::string lower = s;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (lower.size() < 5 || lower.compare(lower.size() - 5, 5, ".xlsx") != 0) s += ".xlsx";
  return s;
}

std::string ColumnLetters(int col) {
  if (col < 1 || col > kMaxColumns) return "A";
  std::string out;
  while (col > 0) {
    int rem = (col - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + rem));
    col = (col - 1) / 26;
  }
  return out;
}

namespace {

// Bounds of one export: a page shows at most 10000 rows, and a table has far
// fewer columns than 100.
constexpr size_t kMaxExportRows = 10000;
constexpr size_t kMaxExportColumns = 100;
constexpr size_t kMaxExportCells = 1000000;

struct ExportRequest {
  std::string file_name;
  std::string sheet;
  std::vector<std::string> headers;
  // The body's "rows" (an array of arrays of cells, each a text or a finite
  // number, checked), read in place so that the cells are not copied; null
  // when absent.
  const Json* rows = nullptr;
  // Per column the decimals its numeric cells are shown with (0 to 10), or -1
  // for a column of texts (numbers in it keep the general format).
  std::vector<int> decimals;
  std::string perm;
};

constexpr int kMaxDecimals = 10;

// Reads and checks the body; "" and the request, or the refusal's message.
std::string ReadExportRequest(Body& b, ExportRequest* r) {
  constexpr const char* kEmpty = "导出数据为空";
  r->file_name = b.Text("file_name");
  r->sheet = b.Text("sheet");
  r->headers = b.TextList("headers");
  r->perm = b.Text("perm");
  if (!b.ok()) return kEmpty;
  if (r->headers.size() > kMaxExportColumns) return "导出列数不能超过 100 列";
  r->decimals.assign(r->headers.size(), -1);
  if (const Json* d = b.Raw("decimals"); d && !d->is_null()) {
    if (!d->is_array() || d->size() > r->headers.size()) return "导出列格式不正确";
    for (size_t j = 0; j < d->size(); ++j) {
      const Json& v = (*d)[j];
      if (v.is_null()) continue;
      if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > kMaxDecimals)
        return "导出列格式不正确";
      r->decimals[j] = static_cast<int>(v.get<int64_t>());
    }
  }
  r->rows = b.Raw("rows");
  if (!r->rows) return "";
  if (!r->rows->is_array()) return kEmpty;
  if (r->rows->size() > kMaxExportRows) return "导出行数不能超过 10000 行";
  size_t cells = 0;
  for (const Json& row : *r->rows) {
    if (!row.is_array()) return kEmpty;
    cells += row.size();
    if (cells > kMaxExportCells) return "导出单元格数不能超过 1000000 个";
    for (const Json& cell : row) {
      if (cell.is_string()) continue;
      if (!cell.is_number() || !std::isfinite(cell.get<double>())) return kEmpty;
    }
  }
  return "";
}

bool MayExport(const User& u, const std::string& perm) {
  if (u.role_code == "owner") return true;
  if (perm.empty() || !u.permissions.actions) return false;
  for (const std::string& a : *u.permissions.actions)
    if (a == perm || a == "*") return true;
  return false;
}

// Removes the temporary workbook on every way out.
struct TempFile {
  std::string path;
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

Result<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("无法读取导出文件");
  std::ostringstream ss;
  ss << in.rdbuf();
  if (!in.good() && !in.eof()) return Status::Error("无法读取导出文件");
  return ss.str();
}

// Builds the workbook at `path`; false when it could not be written. Errors
// of single cells (too long a text, past the sheet's edge) leave the cell out.
bool WriteWorkbook(const std::string& path, const std::string& tmpdir, const ExportRequest& r) {
  lxw_workbook_options opts{};
  opts.tmpdir = const_cast<char*>(tmpdir.c_str());
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &opts);
  if (!wb) return false;
  std::string sheet = Trim(r.sheet);
  if (sheet.empty()) sheet = "数据";
  // A name the format forbids (too long, or holding []:*?/\) falls back to the default.
  if (workbook_validate_sheet_name(wb, sheet.c_str()) != LXW_NO_ERROR) sheet = "数据";
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.c_str());
  if (!ws) {
    workbook_close(wb);
    return false;
  }
  lxw_format* head = workbook_add_format(wb);
  format_set_bold(head);
  format_set_font_color(head, 0x1F2D3D);
  format_set_pattern(head, LXW_PATTERN_SOLID);
  format_set_bg_color(head, 0xEAF2FB);
  format_set_align(head, LXW_ALIGN_CENTER);
  format_set_align(head, LXW_ALIGN_VERTICAL_CENTER);
  lxw_format* body = workbook_add_format(wb);
  format_set_align(body, LXW_ALIGN_VERTICAL_CENTER);
  format_set_text_wrap(body);

  const int ncol = static_cast<int>(std::min<size_t>(r.headers.size(), kMaxColumns));
  for (int j = 0; j < ncol; ++j) worksheet_write_string(ws, 0, j, r.headers[j].c_str(), head);
  // One number format per count of decimals: "#,##0" and "#,##0.00" and so on.
  std::vector<lxw_format*> number_formats(kMaxDecimals + 1, nullptr);
  auto number_format = [&](int decimals) -> lxw_format* {
    if (decimals < 0) return body;
    lxw_format*& f = number_formats[decimals];
    if (!f) {
      f = workbook_add_format(wb);
      format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
      std::string pattern = "#,##0";
      if (decimals > 0) pattern += "." + std::string(decimals, '0');
      format_set_num_format(f, pattern.c_str());
    }
    return f;
  };
  if (r.rows) {
    lxw_row_t at = 1;
    for (const Json& row : *r.rows) {
      // Empty and missing cells are left out: they look the same.
      const int n = std::min(ncol, static_cast<int>(row.size()));
      for (int j = 0; j < n; ++j) {
        const Json& cell = row[j];
        if (cell.is_number()) {
          worksheet_write_number(ws, at, j, cell.get<double>(), number_format(r.decimals[j]));
          continue;
        }
        const std::string& text = cell.get_ref<const std::string&>();
        if (!text.empty()) worksheet_write_string(ws, at, j, text.c_str(), body);
      }
      if (++at >= static_cast<lxw_row_t>(kMaxRows)) break;
    }
  }
  worksheet_set_column(ws, 0, ncol - 1, 16, nullptr);
  return workbook_close(wb) == LXW_NO_ERROR;
}

Result<Json> ExportTable(Ctx& c) {
  constexpr const char* kFailed = "生成 Excel 失败";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput("导出数据为空");
  ExportRequest r;
  if (std::string refused = ReadExportRequest(*b, &r); !refused.empty())
    return Status::InvalidInput(refused);
  if (r.headers.empty()) return Status::InvalidInput("导出数据为空");
  // The permission is the one the page names, so the body is read first.
  if (!MayExport(*c.user, r.perm)) return Status::Forbidden("当前账号无导出权限");
  const std::string file_name = SanitizeFileName(r.file_name);

  auto suffix = RandomHex(8);
  if (!suffix.ok()) return Status::ExportFailed(kFailed);
  const std::string dir = c.store().Dir().empty() ? "." : c.store().Dir();
  TempFile tmp{(std::filesystem::path(dir) / (".export-" + *suffix + ".xlsx")).string()};
  if (!WriteWorkbook(tmp.path, dir, r)) return Status::ExportFailed(kFailed);
  auto bytes = ReadWhole(tmp.path);
  if (!bytes.ok()) return Status::ExportFailed(kFailed);

  const size_t nrows = r.rows ? r.rows->size() : 0;
  addLog(c, "数据导出", "导出", file_name, Format("导出 %zu 行数据", nrows));
  Json data = Json::object();
  data["file_name"] = file_name;
  data["base64"] = Base64Encode(*bytes);
  return data;
}

}  // namespace

void RegisterExportRoutes(Router& r) { r.Post("/export/table", ExportTable); }

}  // namespace tidemarsh::api
