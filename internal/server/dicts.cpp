// Dictionary entries: the option lists every page's selects read.
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kNoDict = "字典不存在";

struct dictReq {
  std::string type;
  std::string name;
  std::string spec;
  std::string unit;
  std::string extra;
};

std::optional<dictReq> readDictReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  dictReq r;
  r.type = b->Text("type");
  r.name = b->Text("name");
  r.spec = b->Text("spec");
  r.unit = b->Text("unit");
  r.extra = b->Text("extra");
  if (!b->ok()) return std::nullopt;
  return r;
}

void listDicts(Ctx& c) {
  std::string sql =
      "SELECT id, type, name, spec, unit, extra, status, created_at, updated_at, is_deleted "
      "FROM dict_item WHERE is_deleted = 0";
  db::Params params;
  if (auto t = c.Query("type"); !t.empty()) {
    sql += " AND type = ?";
    params.push_back(t);
  }
  if (c.Query("active") == "1") sql += " AND status = 1";
  sql += " ORDER BY type, id";
  auto rows = c.store().Query(sql, params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

void createDict(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  auto r = readDictReq(c);
  if (!r || Trim(r->type).empty() || Trim(r->name).empty())
    return failInput(c, "字典类型与名称不能为空");
  const std::string now = Now();
  auto ins = c.store().Exec(
      "INSERT INTO dict_item(type, name, spec, unit, extra, status, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, 1, ?, ?)",
      {r->type, r->name, r->spec, r->unit, r->extra, now, now});
  if (!ins.ok()) return failErr(c, ins.status());
  addLog(c, "系统设置", "新增", "字典：" + r->name, "新增基础数据字典 " + r->type);
  replyOK(c);
}

void updateDict(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  const int64_t id = pathID(c);
  auto r = readDictReq(c);
  if (!r || Trim(r->name).empty()) return failInput(c, "名称不能为空");
  auto up = c.store().Exec(
      "UPDATE dict_item SET name = ?, spec = ?, unit = ?, extra = ?, updated_at = ? "
      "WHERE id = ? AND is_deleted = 0",
      {r->name, r->spec, r->unit, r->extra, Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, kNoDict);
  addLog(c, "系统设置", "修改", "字典：" + r->name, "修改基础数据字典");
  replyOK(c);
}

void deleteDict(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  const int64_t id = pathID(c);
  auto up = c.store().Exec(
      "UPDATE dict_item SET is_deleted = 1, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, kNoDict);
  addLog(c, "系统设置", "删除", "字典 ID：" + c.Param("id"), "删除基础数据字典");
  replyOK(c);
}

}  // namespace

void RegisterDictRoutes(Router& r) {
  r.Get("/dicts", listDicts);
  r.Post("/dicts", createDict);
  r.Put("/dicts/:id", updateDict);
  r.Delete("/dicts/:id", deleteDict);
}

}  // namespace tidemarsh::server
