// The pond register.
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/records.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

struct pondReq {
  std::string pond_no;
  std::string name;
  double area = 0;
  double depth = 0;
  std::string water_source;
  std::string type;
  std::string aerator;
  double ph_min = 0;
  double ph_max = 0;
  double do_min = 0;
  double nh3_max = 0;
  std::string status;
  std::string remark;
};

std::optional<pondReq> readPondReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  pondReq r;
  r.pond_no = b->Text("pond_no");
  r.name = b->Text("name");
  r.area = b->Float("area");
  r.depth = b->Float("depth");
  r.water_source = b->Text("water_source");
  r.type = b->Text("type");
  r.aerator = b->Text("aerator");
  r.ph_min = b->Float("ph_min");
  r.ph_max = b->Float("ph_max");
  r.do_min = b->Float("do_min");
  r.nh3_max = b->Float("nh3_max");
  r.status = b->Text("status");
  r.remark = b->Text("remark");
  if (!b->ok()) return std::nullopt;
  return r;
}

bool IsPondStatus(const std::string& s) {
  return s == "空塘" || s == "养殖中" || s == "待清塘" || s == "病害观察";
}

// Applies the defaults and returns the first rule the request breaks ("" when none).
std::string validate(pondReq& r) {
  r.pond_no = Trim(r.pond_no);
  r.name = Trim(r.name);
  if (r.pond_no.empty() || r.name.empty()) return "塘口编号和名称不能为空";
  if (CharCount(r.name) > 20) return "塘口名称不能超过 20 字";
  if (r.area <= 0) return "塘口面积必须大于 0";
  if (r.depth < 0.5 || r.depth > 5.0) return "平均水深需在 0.5—5.0 米之间";
  if (r.water_source.empty() || r.type.empty()) return "水源类型和塘型不能为空";
  if (r.status.empty()) r.status = "空塘";
  if (!IsPondStatus(r.status)) return "塘口状态不正确";
  if (r.ph_min == 0) r.ph_min = 6.5;
  if (r.ph_max == 0) r.ph_max = 8.8;
  if (r.do_min == 0) r.do_min = 4;
  if (r.nh3_max == 0) r.nh3_max = 0.5;
  if (r.ph_min >= r.ph_max) return "pH 下限必须小于上限";
  for (double v : {r.area, r.ph_min, r.ph_max, r.do_min, r.nh3_max})
    if (OutOfRange(v)) return kOutOfRange;
  return "";
}

constexpr const char* kPondColumns =
    "p.id, p.pond_no, p.name, p.area, p.depth, p.water_source, p.type, p.aerator, p.ph_min, "
    "p.ph_max, p.do_min, p.nh3_max, p.status, p.remark, p.created_at, p.updated_at, p.is_deleted";

void listPonds(Ctx& c) {
  if (!requireMenu(c, "pond")) return;
  const Page page = pageParams(c);
  Scope scope = pondScope(c.user.get(), "p.id");
  std::string where = " WHERE p.is_deleted = 0" + scope.sql;
  db::Params params = scope.params;
  if (auto v = Trim(c.Query("keyword")); !v.empty()) {
    where += " AND (p.pond_no LIKE ? OR p.name LIKE ?)";
    params.push_back("%" + v + "%");
    params.push_back("%" + v + "%");
  }
  if (auto v = c.Query("status"); !v.empty()) {
    where += " AND p.status = ?";
    params.push_back(v);
  }
  if (auto v = c.Query("species"); !v.empty()) {
    where +=
        " AND EXISTS (SELECT 1 FROM batch s WHERE s.pond_id = p.id AND s.is_deleted = 0 AND "
        "s.species = ?)";
    params.push_back(v);
  }
  auto total = c.store().QueryInt("SELECT COUNT(*) FROM pond p" + where, params);
  if (!total.ok()) return failErr(c, total.status());
  db::Params list_params = params;
  list_params.push_back(page.size);
  list_params.push_back(page.offset());
  // The pond's current batch is its newest batch in farming.
  const std::string current =
      "FROM batch b WHERE b.pond_id = p.id AND b.status = '养殖中' AND b.is_deleted = 0";
  auto rows = c.store().Query(
      std::string("SELECT ") + kPondColumns + ", (SELECT b.batch_no " + current +
          " ORDER BY b.id DESC LIMIT 1) AS batch_no, (SELECT b.species " + current +
          " ORDER BY b.id DESC LIMIT 1) AS species, (SELECT COALESCE(SUM(b.est_weight), 0) " +
          current + ") AS stock_weight FROM pond p" + where +
          " ORDER BY p.pond_no LIMIT ? OFFSET ?",
      list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = *total;
  reply(c, std::move(data));
}

void pondOptions(Ctx& c) {
  Scope scope = pondScope(c.user.get(), "id");
  auto rows =
      c.store().Query("SELECT id, pond_no, name, status, area FROM pond WHERE is_deleted = 0" +
                          scope.sql + " ORDER BY pond_no",
                      scope.params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

db::Params PondValues(const pondReq& r) {
  return {r.pond_no, r.name,   r.area,   r.depth,   r.water_source, r.type,  r.aerator,
          r.ph_min,  r.ph_max, r.do_min, r.nh3_max, r.status,       r.remark};
}

void createPond(Ctx& c) {
  if (!requireMenu(c, "pond") || !requireAction(c, "pond:add")) return;
  auto r = readPondReq(c);
  if (!r) return failInput(c, "塘口信息填写不完整");
  if (auto msg = validate(*r); !msg.empty()) return failInput(c, msg);
  const std::string now = Now();
  db::Params params = PondValues(*r);
  params.push_back(now);
  params.push_back(now);
  auto ins = c.store().Exec(
      "INSERT INTO pond(pond_no, name, area, depth, water_source, type, aerator, ph_min, ph_max, "
      "do_min, nh3_max, status, remark, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      params);
  if (!ins.ok()) {
    if (ins.message().find("UNIQUE") != std::string::npos) return failInput(c, "塘口编号已存在");
    return failErr(c, ins.status());
  }
  addLog(c, "塘口管理", "新增", "塘口：" + r->name,
         Format("编号 %s，面积 %.2f 亩", r->pond_no.c_str(), r->area));
  replyOK(c);
}

constexpr const char* kNoPond = "塘口不存在";

void updatePond(Ctx& c) {
  if (!requireMenu(c, "pond") || !requireAction(c, "pond:edit")) return;
  const int64_t id = pathID(c);
  if (scopeDenied(c, id)) return;
  auto r = readPondReq(c);
  if (!r) return failInput(c, "塘口信息填写不完整");
  if (auto msg = validate(*r); !msg.empty()) return failInput(c, msg);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  db::Params params = PondValues(*r);
  params.push_back(Now());
  params.push_back(id);
  auto up = tx->Exec(
      "UPDATE pond SET pond_no = ?, name = ?, area = ?, depth = ?, water_source = ?, type = ?, "
      "aerator = ?, ph_min = ?, ph_max = ?, do_min = ?, nh3_max = ?, status = ?, remark = ?, "
      "updated_at = ? WHERE id = ? AND is_deleted = 0",
      params);
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, kNoPond);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "塘口管理", "修改", "塘口：" + r->name, "更新塘口档案");
  replyOK(c);
}

void deletePond(Ctx& c) {
  if (!requireMenu(c, "pond") || !requireAction(c, "pond:delete")) return;
  const int64_t id = pathID(c);
  if (scopeDenied(c, id)) return;
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto name = LivePondName(*tx, id);
  if (!name.ok()) return failErr(c, name.status());
  if (!*name) return failInput(c, kNoPond);
  auto farming = tx->QueryInt(
      "SELECT COUNT(*) FROM batch WHERE pond_id = ? AND status = '养殖中' AND is_deleted = 0",
      {id});
  if (!farming.ok()) return failErr(c, farming.status());
  if (*farming > 0)
    return fail(c, 400, "BUSINESS_ERROR", "该塘口存在在养批次，不能删除，可改为停用或待清塘");
  auto up = tx->Exec("UPDATE pond SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "塘口管理", "删除", "塘口：" + **name, "删除塘口档案");
  replyOK(c);
}

}  // namespace

void RegisterPondRoutes(Router& r) {
  r.Get("/ponds", listPonds);
  r.Get("/ponds/options", pondOptions);
  r.Post("/ponds", createPond);
  r.Put("/ponds/:id", updatePond);
  r.Delete("/ponds/:id", deletePond);
}

}  // namespace tidemarsh::server
