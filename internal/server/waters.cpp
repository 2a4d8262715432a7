// Water-quality records: listing, entry with evaluation, editing, deletion.
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/pond.h"
#include "internal/domain/water.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/text_match.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "水质监测";
constexpr const char* kIncomplete = "检测时间与塘口不能为空";
constexpr const char* kBadTime = "检测时间格式应为 YYYY-MM-DD HH:MM:SS";
constexpr const char* kNoPond = "塘口不存在";
constexpr const char* kNoRecord = "水质记录不存在";

struct waterReq {
  std::string log_time;
  int64_t pond_id = 0;
  domain::WaterValues values;
  std::string remark;
  std::string operator_name;
};

// The body, or nullopt when it is unreadable, names no pond or no time.
std::optional<waterReq> readWaterReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  waterReq r;
  r.log_time = b->Text("log_time");
  r.pond_id = b->Int("pond_id");
  r.values.temp = b->Float("temp");
  r.values.ph = b->Float("ph");
  r.values.do_ = b->Float("do");
  r.values.nh3 = b->Float("nh3");
  r.values.no2 = b->Float("no2");
  r.values.transparency = b->Float("transparency");
  r.remark = b->Text("remark");
  r.operator_name = b->Text("operator");
  if (!b->ok() || r.pond_id <= 0 || r.log_time.empty()) return std::nullopt;
  return r;
}

// The checks a record passes before it is stored, on entry and on edit alike;
// answers and returns false on the first that fails.
bool checkWaterReq(Ctx& c, const waterReq& r) {
  if (!IsDateTime(r.log_time)) {
    failInput(c, kBadTime);
    return false;
  }
  if (std::string err = domain::waterValuesError(r.values); !err.empty()) {
    failInput(c, err);
    return false;
  }
  return true;
}

// The pond's limits (deleted ponds too, as old records are edited against
// them), or nullopt when no such pond was ever recorded.
Result<std::optional<domain::WaterLimits>> PondLimits(db::Querier& q, int64_t pond_id) {
  auto rows = q.Query("SELECT ph_min, ph_max, do_min, nh3_max FROM pond WHERE id = ?", {pond_id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return std::optional<domain::WaterLimits>();
  const Json& p = (*rows)[0];
  domain::WaterLimits l;
  l.ph_min = toFloat(p["ph_min"]);
  l.ph_max = toFloat(p["ph_max"]);
  l.do_min = toFloat(p["do_min"]);
  l.nh3_max = toFloat(p["nh3_max"]);
  return std::optional<domain::WaterLimits>(l);
}

Result<bool> PondIsLive(db::Querier& q, int64_t pond_id) {
  auto n = q.QueryInt("SELECT COUNT(*) FROM pond WHERE id = ? AND is_deleted = 0", {pond_id});
  if (!n.ok()) return n.status();
  return *n > 0;
}

void listWaters(Ctx& c) {
  if (!requireMenu(c, "water")) return;
  std::string where = " WHERE w.is_deleted = 0";
  db::Params params;
  Scope scope = pondScope(c.user.get(), "w.pond_id");
  where += scope.sql;
  params.insert(params.end(), scope.params.begin(), scope.params.end());

  if (std::string d = c.Query("date"); !d.empty()) {
    if (!IsDate(d) && !IsMonth(d)) return failInput(c, "日期格式应为 YYYY-MM-DD 或 YYYY-MM");
    where += " AND w.log_time LIKE ?";
    params.push_back(d + "%");
  }
  if (std::string d = c.Query("date_from"); !d.empty()) {
    if (!IsDate(d)) return failInput(c, "开始日期格式应为 YYYY-MM-DD");
    where += " AND w.log_time >= ?";
    params.push_back(d);
  }
  if (std::string d = c.Query("date_to"); !d.empty()) {
    if (!IsDate(d)) return failInput(c, "结束日期格式应为 YYYY-MM-DD");
    where += " AND w.log_time <= ?";
    params.push_back(d + " 23:59:59");
  }
  if (std::string p = c.Query("pond_id"); !p.empty()) {
    auto id = parseID(p);
    if (!id.ok()) return failInput(c, "塘口参数不正确");
    where += " AND w.pond_id = ?";
    params.push_back(*id);
  }
  if (std::string res = c.Query("result"); !res.empty() && res != "全部") {
    if (res == "预警") {
      where += " AND w.result <> ?";
      params.push_back(std::string(domain::kWaterNormal));
    } else {
      where += " AND w.result = ?";
      params.push_back(res);
    }
  }
  const std::string kw = Trim(c.Query("keyword"));
  if (!kw.empty()) {
    where += " AND (p.name LIKE ? ESCAPE '\\' OR w.operator LIKE ? ESCAPE '\\')";
    params.push_back(LikeContains(kw));
    params.push_back(LikeContains(kw));
  }

  const std::string from = " FROM water_log w LEFT JOIN pond p ON p.id = w.pond_id";
  const Page page = pageParams(c);
  auto conn = c.store().Acquire();
  // SQLite keeps the pond join in a count even when nothing reads it; on
  // years of records that triples the time, so it joins only for a keyword.
  auto total = conn.QueryInt(
      "SELECT COUNT(*)" + (kw.empty() ? std::string(" FROM water_log w") : from) + where, params);
  if (!total.ok()) return failErr(c, total.status());
  db::Params list_params = params;
  list_params.push_back(page.size);
  list_params.push_back(page.offset());
  auto rows = conn.Query("SELECT w.*, p.name AS pond_name, p.pond_no AS pond_no" + from + where +
                             " ORDER BY w.log_time DESC, w.id DESC LIMIT ? OFFSET ?",
                         list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = *total;
  reply(c, std::move(data));
}

void createWater(Ctx& c) {
  if (!requireMenu(c, "water") || !requireAction(c, "water:add")) return;
  auto r = readWaterReq(c);
  if (!r) return failInput(c, kIncomplete);
  if (!checkWaterReq(c, *r)) return;
  if (scopeDenied(c, r->pond_id)) return;
  if (Trim(r->operator_name).empty()) r->operator_name = c.OperatorName();

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto live = PondIsLive(*tx, r->pond_id);
  if (!live.ok()) return failErr(c, live.status());
  if (!*live) return failInput(c, kNoPond);
  auto limits = PondLimits(*tx, r->pond_id);
  if (!limits.ok()) return failErr(c, limits.status());
  const std::string result =
      domain::evaluateWater(limits->value_or(domain::WaterLimits{}), r->values);
  const std::string now = Now();
  const auto& v = r->values;
  auto ins = tx->Exec(
      "INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2, transparency, result, "
      "remark, operator, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {r->log_time, r->pond_id, v.temp, v.ph, v.do_, v.nh3, v.no2, v.transparency, result,
       r->remark, r->operator_name, now, now});
  if (!ins.ok()) return failErr(c, ins.status());
  if (result != domain::kWaterNormal) {
    // Ignored on purpose: a failed move leaves the record saved, as the watch
    // status is only a hint.
    (void)domain::WatchPond(*tx, r->pond_id, now);
  }
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "新增", "塘口 ID：" + std::to_string(r->pond_id),
         Format("pH %.2f，溶氧 %.2f，氨氮 %.2f，结论：%s", v.ph, v.do_, v.nh3, result.c_str()));
  reply(c, Json{{"result", result}});
}

// The pond of the live record `id`; 0 when there is no such record.
Result<int64_t> RecordPond(db::Querier& q, int64_t id) {
  auto rows = q.Query("SELECT pond_id FROM water_log WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return int64_t{0};
  return toInt((*rows)[0]["pond_id"]);
}

void updateWater(Ctx& c) {
  if (!requireMenu(c, "water") || !requireAction(c, "water:edit")) return;
  const int64_t id = pathID(c);
  auto r = readWaterReq(c);
  if (!r) return failInput(c, kIncomplete);
  if (!checkWaterReq(c, *r)) return;
  if (scopeDenied(c, r->pond_id)) return;

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto stored = RecordPond(*tx, id);
  if (!stored.ok()) return failErr(c, stored.status());
  // A worker may move neither a record of another pond nor one into it.
  if (scopeDenied(c, *stored)) return;
  if (*stored == 0) return failInput(c, kNoRecord);
  if (r->pond_id != *stored) {
    auto live = PondIsLive(*tx, r->pond_id);
    if (!live.ok()) return failErr(c, live.status());
    if (!*live) return failInput(c, kNoPond);
  }
  auto limits = PondLimits(*tx, r->pond_id);
  if (!limits.ok()) return failErr(c, limits.status());
  const std::string result =
      domain::evaluateWater(limits->value_or(domain::WaterLimits{}), r->values);
  const auto& v = r->values;
  auto up = tx->Exec(
      "UPDATE water_log SET log_time = ?, pond_id = ?, temp = ?, ph = ?, do = ?, nh3 = ?, "
      "no2 = ?, transparency = ?, result = ?, remark = ?, operator = ?, updated_at = ? "
      "WHERE id = ? AND is_deleted = 0",
      {r->log_time, r->pond_id, v.temp, v.ph, v.do_, v.nh3, v.no2, v.transparency, result,
       r->remark, r->operator_name, Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "修改", "水质记录 ID：" + std::to_string(id), "更新水质检测记录");
  reply(c, Json{{"result", result}});
}

void deleteWater(Ctx& c) {
  if (!requireMenu(c, "water") || !requireAction(c, "water:delete")) return;
  const int64_t id = pathID(c);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto stored = RecordPond(*tx, id);
  if (!stored.ok()) return failErr(c, stored.status());
  if (scopeDenied(c, *stored)) return;
  if (*stored == 0) return failInput(c, kNoRecord);
  auto up =
      tx->Exec("UPDATE water_log SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "删除", "水质记录 ID：" + std::to_string(id), "删除水质检测记录");
  replyOK(c);
}

}  // namespace

void RegisterWaterRoutes(Router& r) {
  r.Get("/waters", listWaters);
  r.Post("/waters", createWater);
  r.Put("/waters/:id", updateWater);
  r.Delete("/waters/:id", deleteWater);
}

}  // namespace tidemarsh::server
