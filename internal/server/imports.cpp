// Spreadsheet import: HTTP only. The page reads the file and sends its rows
// in pieces to an import staged by the ImportDesk; the rules are the create
// services', run by domain/data_import.h.
#include "internal/domain/data_import.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/import_desk.h"
#include "internal/server/routes.h"
#include "internal/server/server.h"

namespace tidemarsh::server {

namespace {

Status CheckImportAccess(const Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  return CheckAction(c, "import:run");
}

ImportDesk::Owner OwnerOf(const Ctx& c) {
  return {c.user->id, c.user->username, c.user->name, PondScopeOf(c)};
}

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
    list.push_back(
        Json{{"key", k.key}, {"label", k.label}, {"columns", cols}, {"computed", k.computed}});
  }
  return Json{{"list", std::move(list)},
              {"max_rows", domain::kMaxImportRows},
              {"max_cell_bytes", ImportDesk::kMaxCellBytes}};
}

constexpr const char* kUnreadable = "导入数据格式不正确";

// {take_stock, sheets: [{kind, name, columns: [key or ""]}]}
Result<Json> OpenImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  const bool take_stock = b->Has("take_stock") ? b->Bool("take_stock") : true;
  const Json* sheets = b->Raw("sheets");
  if (!b->ok() || !sheets || !sheets->is_array()) return Status::InvalidInput(kUnreadable);
  if (sheets->size() > ImportDesk::kMaxSheets)
    return Status::InvalidInput("一次最多导入 16 个工作表");
  std::vector<domain::ImportSheet> out;
  for (const Json& s : *sheets) {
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
    if (!sheet.kind) return Status::InvalidInput("导入数据类型不正确");
    if (sheet.name.empty()) sheet.name = sheet.kind->label;
    out.push_back(std::move(sheet));
  }
  TM_ASSIGN_OR_RETURN(std::string id,
                      c.server.imports().Open(OwnerOf(c), std::move(out), take_stock));
  return Json{{"id", id}};
}

// {sheet, rows: [{line, cells: [text]}]}
Result<Json> AddImportRows(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  const int64_t sheet = b->Int("sheet");
  const Json* rows = b->Raw("rows");
  if (!b->ok() || sheet < 0 || !rows || !rows->is_array()) return Status::InvalidInput(kUnreadable);
  std::vector<domain::ImportRow> out;
  out.reserve(rows->size());
  for (const Json& r : *rows) {
    if (!r.is_object()) return Status::InvalidInput(kUnreadable);
    auto line = r.find("line");
    auto cells = r.find("cells");
    if (line == r.end() || !line->is_number_integer() || cells == r.end() || !cells->is_array())
      return Status::InvalidInput(kUnreadable);
    domain::ImportRow row;
    row.line = line->get<int64_t>();
    row.cells.reserve(cells->size());
    for (const Json& cell : *cells) {
      if (!cell.is_string()) return Status::InvalidInput(kUnreadable);
      row.cells.push_back(cell.get<std::string>());
    }
    out.push_back(std::move(row));
  }
  const size_t n = out.size();
  TM_RETURN_IF_ERROR(c.server.imports().AddRows(c.Param("id"), c.user->id,
                                                static_cast<size_t>(sheet), std::move(out)));
  return Json{{"received", n}};
}

Result<Json> CheckImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  TM_RETURN_IF_ERROR(c.server.imports().StartCheck(c.Param("id"), c.user->id));
  return OkData();
}

Result<Json> CommitImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  TM_RETURN_IF_ERROR(c.server.imports().StartCommit(c.Param("id"), c.user->id));
  return OkData();
}

Result<Json> ShowImport(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckImportAccess(c));
  TM_ASSIGN_OR_RETURN(ImportDesk::Snapshot s, c.server.imports().Find(c.Param("id"), c.user->id));
  Json sheets = Json::array();
  for (size_t i = 0; i < s.sheet_names.size(); ++i) {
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
      c.server.imports().Problems(c.Param("id"), c.user->id, page.offset(), page.size));
  TM_ASSIGN_OR_RETURN(ImportDesk::Snapshot s, c.server.imports().Find(c.Param("id"), c.user->id));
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
  TM_RETURN_IF_ERROR(c.server.imports().Discard(c.Param("id"), c.user->id));
  return OkData();
}

}  // namespace

void RegisterImportRoutes(Router& r) {
  r.Get("/imports/kinds", ListImportKinds);
  r.Post("/imports", OpenImport);
  r.Get("/imports/:id", ShowImport);
  r.Delete("/imports/:id", DiscardImport);
  r.Post("/imports/:id/rows", AddImportRows);
  r.Get("/imports/:id/problems", ListImportProblems);
  r.Post("/imports/:id/check", CheckImport);
  r.Post("/imports/:id/commit", CommitImport);
}

}  // namespace tidemarsh::server
