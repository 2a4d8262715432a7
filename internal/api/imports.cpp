// Spreadsheet import: HTTP only. The page reads the file and sends its rows
// in pieces to an import staged by the ImportDesk; the rules are the create
// services', run by domain/data_import.h.
#include <xlsxwriter.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/api/import_desk.h"
#include "internal/api/routes.h"
#include "internal/base/crypto.h"
#include "internal/base/sheet_reader.h"
#include "internal/domain/data_import.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/server.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Both gates must pass, the settings menu first and then the import action, so a role holding only
// one of them is refused. Each handler below calls this before it reads its input or reaches the
// ImportDesk. A new handler has to do the same, since the routes are registered without a check of
// their own.
Status CheckImportAccess(const Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  return CheckAction(c, "import:run");
}

// Handed to the desk once, when an import is opened. The later calls pass only the user's id, so
// the pond scope that goes with an import is the one the user had in the opening request.
ImportDesk::Owner OwnerOf(const Ctx& c) {
  return {c.user->id, c.user->username, c.user->name, PondScopeOf(c)};
}

// The page matches a file's headers against label and aliases, and sends key back in a sheet's
// "columns".
Json ColumnJson(const domain::ImportColumn& col) {
  return Json{{"key", col.key},           {"label", col.label}, {"aliases", col.aliases},
              {"required", col.required}, {"note", col.note},   {"example", col.example}};
}

Result<Json> ListImportKinds(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  Json list = Json::array();
  for (const domain::ImportKind& k : domain::ImportKinds()) {
    Json cols = Json::array();
    for (const domain::ImportColumn& col : k.columns) cols.push_back(ColumnJson(col));
    // "computed" holds headers that are known but not read, so the page can tell a column it may
    // skip from one it does not recognise.
    list.push_back(
        Json{{"key", k.key}, {"label", k.label}, {"columns", cols}, {"computed", k.computed}});
  }
  return Json{{"list", std::move(list)},
              {"max_rows", domain::kMaxImportRows},
              {"max_cell_bytes", ImportDesk::kMaxCellBytes}};
}

// The answer to a request of the wrong shape; an unknown kind or too many sheets gets a message of
// its own.
constexpr const char* kUnreadable = "导入数据格式不正确";

// {take_stock, sheets: [{kind, name, columns: [key or ""]}]}
Result<Json> OpenImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  // Leaving take_stock out means true: feedings then draw on the stock unless the page says
  // otherwise.
  const bool take_stock = b->Has("take_stock") ? b->Bool("take_stock") : true;
  const Json* sheets = b->Raw("sheets");
  // The typed readers record a wrong type in the body instead of returning it, so ok() is asked
  // after the fields have been read.
  if (!b->ok() || !sheets || !sheets->is_array()) return Status::InvalidInput(kUnreadable);
  // The number in the message is written out, so a change of kMaxSheets needs a change of the text
  // as well.
  if (sheets->size() > ImportDesk::kMaxSheets)
    return Status::InvalidInput("一次最多导入 16 个工作表");
  std::vector<domain::ImportSheet> out;
  for (const Json& s : *sheets) {
    // Body parses text, so each element is turned back into JSON text to be read with the same
    // typed readers as the outer body.
    auto sb = Body::Parse(s.is_object() ? s.dump() : std::string("null"));
    if (!sb) return Status::InvalidInput(kUnreadable);
    domain::ImportSheet sheet;
    sheet.kind = domain::FindImportKind(sb->Text("kind"));
    sheet.name = sb->Text("name");
    const Json* cols = sb->Raw("columns");
    if (!sb->ok() || !cols || !cols->is_array() || cols->size() > ImportDesk::kMaxColumns)
      return Status::InvalidInput(kUnreadable);
    for (const Json& k : *cols) {
      if (!k.is_string()) return Status::InvalidInput(kUnreadable);
      sheet.columns.push_back(k.get<std::string>());
    }
    // FindImportKind gives a null pointer for a key it does not know. This test has to stay ahead
    // of the next line, which reads the kind's label.
    if (!sheet.kind) return Status::InvalidInput("导入数据类型不正确");
    // Later messages quote the sheet by name, so a nameless one takes its kind's label.
    if (sheet.name.empty()) sheet.name = sheet.kind->label;
    out.push_back(std::move(sheet));
  }
  TM_ASSIGN_OR_RETURN(std::string id,
                      c.server.State<ImportDesk>().Open(OwnerOf(c), std::move(out), take_stock));
  return Json{{"id", id}};
}

// {sheet, rows: [{line, cells: [text]}]}
Result<Json> AddImportRows(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  // A negative index is refused below, before the cast to size_t would turn -1 into a huge one.
  // Whether the import has such a sheet is left to AddRows.
  const int64_t sheet = b->Int("sheet");
  const Json* rows = b->Raw("rows");
  if (!b->ok() || sheet < 0 || !rows || !rows->is_array()) return Status::InvalidInput(kUnreadable);
  std::vector<domain::ImportRow> out;
  out.reserve(rows->size());
  for (const Json& r : *rows) {
    if (!r.is_object()) return Status::InvalidInput(kUnreadable);
    auto line = r.find("line");
    auto cells = r.find("cells");
    // The iterators are compared with end() before they are used, so a row without "line" or
    // "cells" is refused and not dereferenced.
    if (line == r.end() || !line->is_number_integer() || cells == r.end() || !cells->is_array())
      return Status::InvalidInput(kUnreadable);
    domain::ImportRow row;
    row.line = line->get<int64_t>();
    row.cells.reserve(cells->size());
    for (const Json& cell : *cells) {
      // Cells travel as text only: a JSON number such as 1 is refused rather than converted, and
      // the reading of numbers and dates stays with the import rules.
      if (!cell.is_string()) return Status::InvalidInput(kUnreadable);
      row.cells.push_back(cell.get<std::string>());
    }
    out.push_back(std::move(row));
  }
  // Counted now because the rows are moved into the desk by the next call.
  const size_t n = out.size();
  TM_RETURN_IF_ERROR(c.server.State<ImportDesk>().AddRows(
      c.Param("id"), c.user->id, static_cast<size_t>(sheet), std::move(out)));
  return Json{{"received", n}};
}

// A piece of the file to read: the raw bytes, at `offset` of the file.
Result<Json> AddImportFilePart(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  const std::string text = c.Query("offset");
  int64_t offset = -1;
  // The whole text has to be the number. An empty or missing offset fails in ec, "12x" stops short
  // of the end, and "-1" parses but is negative.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), offset);
  if (ec != std::errc() || end != text.data() + text.size() || offset < 0)
    return Status::InvalidInput(kUnreadable);
  // The desk keeps the upload under the user's id and not under an import's, as no import is open
  // yet. Pieces therefore have to arrive in order, and the answer tells how far the file has come.
  TM_ASSIGN_OR_RETURN(int64_t received,
                      c.server.State<ImportDesk>().AddFilePart(c.user->id, offset, c.req.body));
  return Json{{"received", received}};
}

// The file sent in pieces, read into its sheets' cells as text, for the page
// to show, map and send back as an import's rows.
Result<Json> ReadImportFile(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  // Takes the bytes out of the desk.
  TM_ASSIGN_OR_RETURN(std::string bytes, c.server.State<ImportDesk>().TakeFile(c.user->id));
  // The same bounds as for an import's rows and columns, so a file too large to be staged is
  // refused here, while it is being read.
  SheetReadLimits limits;
  limits.max_rows = static_cast<size_t>(domain::kMaxImportRows);
  limits.max_columns = ImportDesk::kMaxColumns;
  TM_ASSIGN_OR_RETURN(std::vector<SheetTable> tables, ReadSheets(bytes, limits));
  // Releases the file's memory before the JSON is built, so the raw bytes, the tables and the
  // answer are not all held at once.
  bytes = std::string();
  Json sheets = Json::array();
  for (SheetTable& t : tables) {
    Json rows = Json::array();
    for (std::vector<std::string>& r : t.rows) {
      Json row = Json::array();
      for (std::string& cell : r) row.push_back(std::move(cell));
      rows.push_back(std::move(row));
    }
    Json sheet = Json::object();
    sheet["name"] = t.name;
    sheet["rows"] = std::move(rows);
    sheets.push_back(std::move(sheet));
  }
  return Json{{"sheets", std::move(sheets)}};
}

// A kind's template: its columns' headers over one example row, and a
// second sheet saying what each column holds. {file_name, base64}.
Result<Json> ImportTemplate(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  const domain::ImportKind* kind = domain::FindImportKind(c.Query("kind"));
  if (!kind) return Status::InvalidInput("导入数据类型不正确");
  constexpr const char* kFailed = "生成模板失败";
  // The random part keeps two requests for a template from writing to the same path.
  auto suffix = RandomHex(8);
  if (!suffix.ok()) return Status::ExportFailed(kFailed);
  const std::string dir = c.store().Dir().empty() ? "." : c.store().Dir();
  const std::string path =
      (std::filesystem::path(dir) / (".template-" + *suffix + ".xlsx")).string();
  // Deletes the temporary file on each way out from here, the failures included. It refers to
  // path, which is declared before it and so outlives it. The error_code form of remove() does not
  // throw, as a destructor must not, and a file never created is no problem.
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } remove{path};

  lxw_workbook_options opts{};
  // libxlsxwriter puts its own temporary files here too. The C field is a plain char*, hence the
  // cast.
  opts.tmpdir = const_cast<char*>(dir.c_str());
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &opts);
  if (!wb) return Status::ExportFailed(kFailed);
  lxw_format* head = workbook_add_format(wb);
  format_set_bold(head);
  format_set_pattern(head, LXW_PATTERN_SOLID);
  format_set_bg_color(head, 0xEAF2FB);
  lxw_format* text = workbook_add_format(wb);
  format_set_num_format(text, "@");  // codes such as "001" stay text
  lxw_worksheet* data = workbook_add_worksheet(wb, kind->label.c_str());
  lxw_worksheet* help = workbook_add_worksheet(wb, "填写说明");
  // A sheet name Excel does not accept, such as one over 31 characters, gives null here.
  // workbook_close also frees the workbook, so it is called on this path as well.
  if (!data || !help) {
    workbook_close(wb);
    return Status::ExportFailed(kFailed);
  }
  const std::vector<std::string> help_head = {"列名", "是否必填", "填写说明", "示例"};
  for (size_t j = 0; j < help_head.size(); ++j)
    worksheet_write_string(help, 0, static_cast<lxw_col_t>(j), help_head[j].c_str(), head);
  for (size_t j = 0; j < kind->columns.size(); ++j) {
    const domain::ImportColumn& col = kind->columns[j];
    const auto cj = static_cast<lxw_col_t>(j);
    // Row 0 of the help sheet is its header, so the column at j = 2 is the third in the data sheet
    // and has its explanation in row index 3, the fourth row.
    const auto row = static_cast<lxw_row_t>(j + 1);
    worksheet_write_string(data, 0, cj, col.label.c_str(), head);
    // The text format is set on the whole column and not just on the example, so what a user types
    // further down stays text too.
    worksheet_set_column(data, cj, cj, 14, text);
    if (!col.example.empty()) worksheet_write_string(data, 1, cj, col.example.c_str(), text);
    worksheet_write_string(help, row, 0, col.label.c_str(), nullptr);
    worksheet_write_string(help, row, 1, col.required ? "必填" : "选填", nullptr);
    worksheet_write_string(help, row, 2, col.note.c_str(), nullptr);
    worksheet_write_string(help, row, 3, col.example.c_str(), nullptr);
  }
  worksheet_set_column(help, 0, 1, 14, nullptr);
  worksheet_set_column(help, 2, 2, 60, nullptr);
  worksheet_set_column(help, 3, 3, 16, nullptr);
  // The file is written only now, which is why it is read afterwards. The workbook and its formats
  // and sheets are freed by this call and must not be used below.
  if (workbook_close(wb) != LXW_NO_ERROR) return Status::ExportFailed(kFailed);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Set when the file could not be opened.
  if (!in) return Status::ExportFailed(kFailed);
  return Json{{"file_name", kind->label + "导入模板.xlsx"}, {"base64", Base64Encode(bytes.str())}};
}

Result<Json> CheckImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  // OK means that the check was started, not that the rows passed; the page learns the outcome
  // from ShowImport and ListImportProblems.
  TM_RETURN_IF_ERROR(c.server.State<ImportDesk>().StartCheck(c.Param("id"), c.user->id));
  return OkData();
}

Result<Json> CommitImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  // As with the check, OK only says that the commit began. It can still end with nothing written,
  // when the data has changed since the check; the state and message in ShowImport tell.
  TM_RETURN_IF_ERROR(c.server.State<ImportDesk>().StartCommit(c.Param("id"), c.user->id));
  return OkData();
}

Result<Json> ShowImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  TM_ASSIGN_OR_RETURN(ImportDesk::Snapshot s,
                      c.server.State<ImportDesk>().Find(c.Param("id"), c.user->id));
  Json sheets = Json::array();
  for (size_t i = 0; i < s.sheet_names.size(); ++i) {
    // sheet_names, sheet_kinds and rows run in parallel. written may be shorter, and a sheet it
    // does not reach counts as 0.
    sheets.push_back(Json{{"name", s.sheet_names[i]},
                          {"kind", s.sheet_kinds[i]},
                          {"rows", s.rows[i]},
                          {"written", i < s.written.size() ? s.written[i] : 0}});
  }
  return Json{{"id", s.id},
              {"state", StateName(s.state)},
              {"take_stock", s.take_stock},
              {"sheets", std::move(sheets)},
              {"total", s.total},
              {"done", s.done},
              {"problem_count", s.problem_count},
              {"clean", s.checked_clean},
              {"message", s.message},
              {"backup", s.backup}};
}

Result<Json> ListImportProblems(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  const Page page = pageParams(c);
  TM_ASSIGN_OR_RETURN(
      ImportDesk::ProblemPage p,
      c.server.State<ImportDesk>().Problems(c.Param("id"), c.user->id, page.offset(), page.size));
  // A problem knows its sheet by index only; the names come from the snapshot, and an index
  // outside it gets an empty name.
  TM_ASSIGN_OR_RETURN(ImportDesk::Snapshot s,
                      c.server.State<ImportDesk>().Find(c.Param("id"), c.user->id));
  Json list = Json::array();
  for (const domain::ImportProblem& pr : p.list) {
    list.push_back(
        Json{{"sheet", pr.sheet},
             {"sheet_name", pr.sheet < s.sheet_names.size() ? s.sheet_names[pr.sheet] : ""},
             {"line", pr.line},
             {"message", pr.message}});
  }
  return Json{{"list", std::move(list)}, {"total", p.total}};
}

Result<Json> DiscardImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  TM_RETURN_IF_ERROR(c.server.State<ImportDesk>().Discard(c.Param("id"), c.user->id));
  return OkData();
}

}  // namespace

// The page's order of calls: kinds or template, the file in pieces and its reading, then an import
// opened, its rows sent, checked and committed. The file routes carry no id because the upload
// comes before any import and is found by user.
void RegisterImportRoutes(Router& r) {
  r.Get("/imports/kinds", ListImportKinds);
  r.Get("/imports/template", ImportTemplate);
  r.Post("/imports/file", AddImportFilePart);
  r.Post("/imports/file/read", ReadImportFile);
  r.Post("/imports", OpenImport);
  r.Get("/imports/:id", ShowImport);
  r.Delete("/imports/:id", DiscardImport);
  r.Post("/imports/:id/rows", AddImportRows);
  r.Get("/imports/:id/problems", ListImportProblems);
  r.Post("/imports/:id/check", CheckImport);
  r.Post("/imports/:id/commit", CommitImport);
}

}  // namespace tidemarsh::api
