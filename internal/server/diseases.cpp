// Disease cases and the medications given for them.
#include <cmath>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/disease.h"
#include "internal/domain/pond.h"
#include "internal/domain/retention.h"
#include "internal/domain/stock.h"
#include "internal/domain/withdrawal.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/text_match.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "病害与用药";
constexpr const char* kNoCase = "病害单不存在";
constexpr const char* kNoPond = "塘口不存在";
constexpr const char* kBadFoundTime = "发现时间格式应为 YYYY-MM-DD HH:MM:SS";
constexpr const char* kNegativeDeaths = "死亡尾数不能为负数";
constexpr const char* kNoSymptom = "病害症状不能为空";
constexpr const char* kDefaultStatus = "待处理";

// The largest quantity of drug one medication may take: far above any real
// treatment, and small enough that stock arithmetic stays exact.
constexpr double kMaxDrugQty = 1e9;
// Treatment and withdrawal periods longer than these are typing slips.
constexpr int64_t kMaxTreatmentDays = 3650;
constexpr int64_t kMaxWithdrawDays = 3650;

struct diseaseReq {
  int64_t pond_id = 0;
  int64_t batch_id = 0;
  std::string species;
  std::string symptom;
  std::string diagnosis;
  int64_t deaths = 0;
  std::string found_time;
  std::string status;
  std::string remark;
};

std::optional<diseaseReq> readDiseaseReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  diseaseReq r;
  r.pond_id = b->Int("pond_id");
  r.batch_id = b->Int("batch_id");
  r.species = b->Text("species");
  r.symptom = b->Text("symptom");
  r.diagnosis = b->Text("diagnosis");
  r.deaths = b->Int("deaths");
  r.found_time = b->Text("found_time");
  r.status = b->Text("status");
  r.remark = b->Text("remark");
  if (!b->ok()) return std::nullopt;
  return r;
}

struct medicationReq {
  std::string drug_name;
  std::string dose;
  std::string method;
  std::string start_date;
  int64_t days = 0;
  double qty = 0;
  int64_t withdraw_days = 0;
};

std::optional<medicationReq> readMedicationReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  medicationReq r;
  r.drug_name = b->Text("drug_name");
  r.dose = b->Text("dose");
  r.method = b->Text("method");
  r.start_date = b->Text("start_date");
  r.days = b->Int("days");
  r.qty = b->Float("qty");
  r.withdraw_days = b->Int("withdraw_days");
  if (!b->ok()) return std::nullopt;
  return r;
}

// The case fields both opening and editing check; answers and returns false
// on the first that fails. An empty `found_time` is left for the caller.
bool checkCaseFields(Ctx& c, const diseaseReq& r) {
  if (Trim(r.symptom).empty()) {
    failInput(c, kNoSymptom);
    return false;
  }
  if (!r.found_time.empty() && !IsDateTime(r.found_time)) {
    failInput(c, kBadFoundTime);
    return false;
  }
  if (r.deaths < 0) {
    failInput(c, kNegativeDeaths);
    return false;
  }
  return true;
}

struct CaseRow {
  int64_t pond_id = 0;
  std::optional<int64_t> batch_id;
  std::string disease_no;
};

// The live case `id`, or nullopt.
Result<std::optional<CaseRow>> FindCase(db::Querier& q, int64_t id) {
  auto rows = q.Query(
      "SELECT pond_id, batch_id, disease_no FROM disease WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return std::optional<CaseRow>();
  const Json& r = (*rows)[0];
  CaseRow row;
  row.pond_id = toInt(r["pond_id"]);
  if (!r["batch_id"].is_null()) row.batch_id = toInt(r["batch_id"]);
  row.disease_no = toText(r["disease_no"]);
  return std::optional<CaseRow>(row);
}

void listDiseases(Ctx& c) {
  if (!requireMenu(c, "disease")) return;
  std::string where = " WHERE d.is_deleted = 0";
  db::Params params;
  Scope scope = pondScope(c.user.get(), "d.pond_id");
  where += scope.sql;
  params.insert(params.end(), scope.params.begin(), scope.params.end());
  if (std::string p = c.Query("pond_id"); !p.empty()) {
    auto id = parseID(p);
    if (!id.ok()) return failInput(c, "塘口参数不正确");
    where += " AND d.pond_id = ?";
    params.push_back(*id);
  }
  if (std::string s = c.Query("status"); !s.empty()) {
    where += " AND d.status = ?";
    params.push_back(s);
  }
  if (std::string kw = Trim(c.Query("keyword")); !kw.empty()) {
    where +=
        " AND (d.disease_no LIKE ? ESCAPE '\\' OR d.symptom LIKE ? ESCAPE '\\' OR "
        "d.diagnosis LIKE ? ESCAPE '\\' OR p.name LIKE ? ESCAPE '\\')";
    for (int i = 0; i < 4; ++i) params.push_back(LikeContains(kw));
  }
  const std::string from = " FROM disease d LEFT JOIN pond p ON p.id = d.pond_id";
  const Page page = pageParams(c);
  auto conn = c.store().Acquire();
  auto total = conn.QueryInt("SELECT COUNT(*)" + from + where, params);
  if (!total.ok()) return failErr(c, total.status());
  db::Params list_params = params;
  list_params.push_back(page.size);
  list_params.push_back(page.offset());
  // The newest medication of each case on the page (highest id).
  auto rows = conn.Query(
      "SELECT d.*, p.name AS pond_name, p.pond_no AS pond_no, m.drug_name AS last_drug, "
      "m.withdraw_until AS withdraw_until, m.withdraw_days AS withdraw_days FROM "
      "(SELECT d.*" +
          from + where +
          " ORDER BY d.id DESC LIMIT ? OFFSET ?) d "
          "LEFT JOIN pond p ON p.id = d.pond_id "
          "LEFT JOIN medication m ON m.id = (SELECT MAX(id) FROM medication WHERE disease_id = "
          "d.id) "
          "ORDER BY d.id DESC",
      list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  const std::string today = Today();
  for (Json& row : *rows) {
    const Json& until = row["withdraw_until"];
    row["withdraw_remaining"] =
        until.is_string() ? domain::withdrawRemaining(until.get<std::string>(), today) : 0;
  }
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = *total;
  reply(c, std::move(data));
}

void createDisease(Ctx& c) {
  if (!requireMenu(c, "disease") || !requireAction(c, "disease:add")) return;
  auto r = readDiseaseReq(c);
  if (!r || r->pond_id <= 0) return failInput(c, "请选择塘口并填写症状");
  if (!checkCaseFields(c, *r)) return;
  if (scopeDenied(c, r->pond_id)) return;
  const std::string now = Now();
  if (r->found_time.empty()) r->found_time = now;
  if (r->status.empty()) r->status = kDefaultStatus;

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto live =
      tx->QueryInt("SELECT COUNT(*) FROM pond WHERE id = ? AND is_deleted = 0", {r->pond_id});
  if (!live.ok()) return failErr(c, live.status());
  if (*live == 0) return failInput(c, kNoPond);
  auto batch = domain::resolveCaseBatch(*tx, r->pond_id, r->batch_id);
  if (!batch.ok()) return failErr(c, batch.status());
  if (batch->mismatch) return failInput(c, domain::kBatchMismatch);
  db::Param batch_id = nullptr;
  if (batch->batch) {
    batch_id = batch->batch->id;
    if (r->species.empty()) r->species = batch->batch->species;
  }
  // The year of entry, not of discovery: a case found in December and
  // entered in January is numbered in the new year.
  auto no = domain::nextDiseaseNo(*tx, Today().substr(0, 4));
  if (!no.ok()) return failErr(c, no.status());
  auto ins = tx->Exec(
      "INSERT INTO disease(disease_no, pond_id, batch_id, species, symptom, diagnosis, deaths, "
      "found_time, status, remark, reporter, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {*no, r->pond_id, batch_id, r->species, r->symptom, r->diagnosis, r->deaths, r->found_time,
       r->status, r->remark, c.OperatorName(), now, now});
  if (!ins.ok()) return failErr(c, ins.status());
  // Ignored on purpose: a failed move leaves the case saved, as the watch
  // status is only a hint.
  (void)domain::WatchPond(*tx, r->pond_id, now);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "新增", "病害单：" + *no,
         Format("%s，死鱼 %lld 尾", r->symptom.c_str(), static_cast<long long>(r->deaths)));
  reply(c, Json{{"disease_no", *no}});
}

// The pond of case `id`, deleted or not; 0 when there is none.
Result<int64_t> CasePond(db::Querier& q, int64_t id) {
  auto rows = q.Query("SELECT pond_id FROM disease WHERE id = ?", {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return int64_t{0};
  return toInt((*rows)[0]["pond_id"]);
}

void updateDisease(Ctx& c) {
  if (!requireMenu(c, "disease") || !requireAction(c, "disease:edit")) return;
  const int64_t id = pathID(c);
  auto r = readDiseaseReq(c);
  if (!r) return failInput(c, "病害信息填写不完整");
  if (!checkCaseFields(c, *r)) return;
  if (r->found_time.empty()) return failInput(c, kBadFoundTime);
  if (r->status.empty()) r->status = kDefaultStatus;

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto pond = CasePond(*tx, id);
  if (!pond.ok()) return failErr(c, pond.status());
  if (scopeDenied(c, *pond)) return;
  auto up = tx->Exec(
      "UPDATE disease SET symptom = ?, diagnosis = ?, deaths = ?, found_time = ?, status = ?, "
      "remark = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {r->symptom, r->diagnosis, r->deaths, r->found_time, r->status, r->remark, Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, kNoCase);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "修改", "病害记录 ID：" + std::to_string(id), "更新诊断与处理状态");
  replyOK(c);
}

void deleteDisease(Ctx& c) {
  if (!requireMenu(c, "disease") || !requireAction(c, "disease:delete")) return;
  const int64_t id = pathID(c);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto pond = CasePond(*tx, id);
  if (!pond.ok()) return failErr(c, pond.status());
  if (scopeDenied(c, *pond)) return;
  if (auto st = domain::CheckRetention(*tx, domain::Retained::kDiseaseCase, id, Today()); !st.ok())
    return failErr(c, st);
  // The case's medications stay: they keep holding the pond in withdrawal.
  auto up =
      tx->Exec("UPDATE disease SET is_deleted = 1, updated_at = ? WHERE id = ? AND is_deleted = 0",
               {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, kNoCase);
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "删除", "病害记录 ID：" + std::to_string(id), "删除病害单");
  replyOK(c);
}

void createMedication(Ctx& c) {
  if (!requireMenu(c, "disease") || !requireAction(c, "disease:edit")) return;
  const int64_t case_id = pathID(c);
  auto r = readMedicationReq(c);
  if (!r) return failInput(c, "用药信息填写不完整");
  // Stock is found by exact name, so blanks typed around it would miss it.
  r->drug_name = Trim(r->drug_name);
  if (r->drug_name.empty() || r->start_date.empty())
    return failInput(c, "药品名称与用药日期不能为空");
  // Withdrawal ends are compared as text by the harvest check: only the exact
  // date form keeps that comparison right.
  if (!IsDate(r->start_date)) return failInput(c, "用药日期格式应为 YYYY-MM-DD");
  r->days = domain::normalTreatmentDays(r->days);
  r->withdraw_days = domain::normalWithdrawDays(r->withdraw_days);
  if (r->days > kMaxTreatmentDays) return failInput(c, "用药天数超出范围");
  if (r->withdraw_days > kMaxWithdrawDays) return failInput(c, "休药天数超出范围");
  if (r->qty < 0) return failInput(c, "领用数量不能为负数");
  if (r->qty > kMaxDrugQty) return failInput(c, "领用数量超出范围");
  const std::string until = domain::withdrawUntil(r->start_date, r->days, r->withdraw_days);
  if (!IsDate(until)) return failInput(c, "休药期超出可记录的日期范围");

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto found = FindCase(*tx, case_id);
  if (!found.ok()) return failErr(c, found.status());
  if (!*found) return failInput(c, kNoCase);
  const CaseRow cs = **found;
  if (scopeDenied(c, cs.pond_id)) return;

  double amount = 0;
  if (r->qty > 0) {
    auto item = domain::findStockItem(*tx, r->drug_name);
    if (!item.ok()) return failErr(c, item.status());
    if (*item) {
      const domain::StockItem& it = **item;
      if (!domain::StockCovers(it.stock_qty, r->qty))
        return fail(c, 400, "STOCK_NOT_ENOUGH",
                    Format("渔药库存不足，当前库存 %.2f", it.stock_qty));
      amount = Round2(r->qty * it.avg_price);
      domain::StockMove m;
      m.item_id = it.id;
      m.type = "用药领用";
      m.pond_id = cs.pond_id;
      m.qty = r->qty;
      m.unit_price = it.avg_price;
      m.operator_name = c.OperatorName();
      m.flow_date = r->start_date;
      m.remark = "用药记录自动扣减";
      auto moved = domain::deductStock(*tx, m);
      if (!moved.ok()) return failErr(c, moved.status());
    }
  }
  const std::string now = Now();
  db::Param batch = cs.batch_id ? db::Param(*cs.batch_id) : db::Param(nullptr);
  auto ins = tx->Exec(
      "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, dose, method, start_date, "
      "days, qty, amount, withdraw_days, withdraw_until, operator, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {case_id, cs.pond_id, batch, r->drug_name, r->dose, r->method, r->start_date, r->days, r->qty,
       amount, r->withdraw_days, until, c.OperatorName(), now});
  if (!ins.ok()) return failErr(c, ins.status());
  auto up =
      tx->Exec("UPDATE disease SET status = '用药中', updated_at = ? WHERE id = ?", {now, case_id});
  if (!up.ok()) return failErr(c, up.status());
  if (cs.batch_id && amount > 0) {
    // The cost row feeds the dashboard only; the medication itself carries the cost.
    (void)tx->Exec(
        "INSERT INTO cost_alloc(batch_id, item, amount, period, source, remark, created_at) "
        "VALUES (?, '渔药', ?, ?, '用药领用', '用药自动归集', ?)",
        {*cs.batch_id, amount, r->start_date.substr(0, 7), now});
  }
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "新增", "用药：" + r->drug_name,
         Format("病害单 %s，休药期至 %s", cs.disease_no.c_str(), until.c_str()));
  reply(c, Json{{"withdraw_until", until}});
}

void listMedications(Ctx& c) {
  if (!requireAnyMenu(c, {"disease", "harvest"})) return;
  std::string where = " WHERE 1 = 1";
  db::Params params;
  Scope scope = pondScope(c.user.get(), "m.pond_id");
  where += scope.sql;
  params.insert(params.end(), scope.params.begin(), scope.params.end());
  for (const char* key : {"pond_id", "disease_id"}) {
    std::string v = c.Query(key);
    if (v.empty()) continue;
    auto id = parseID(v);
    if (!id.ok())
      return failInput(c, std::string(key) == "pond_id" ? "塘口参数不正确" : "病害单参数不正确");
    where += std::string(" AND m.") + key + " = ?";
    params.push_back(*id);
  }
  auto rows = c.store().Query(
      "SELECT m.*, p.name AS pond_name, d.disease_no AS disease_no FROM medication m "
      "LEFT JOIN pond p ON p.id = m.pond_id LEFT JOIN disease d ON d.id = m.disease_id" +
          where + " ORDER BY m.id DESC",
      params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

// The business parameter a medication takes its withdrawal days from when
// its drug has none: the one value of GET /configs the disease page needs.
void diseaseDefaults(Ctx& c) {
  if (!requireMenu(c, "disease")) return;
  auto days =
      c.store().QueryText("SELECT value FROM sys_config WHERE key = 'withdraw_default_days'");
  Json data = Json::object();
  data["withdraw_default_days"] = days.ok() ? *days : std::string();
  reply(c, std::move(data));
}

}  // namespace

void RegisterDiseaseRoutes(Router& r) {
  r.Get("/diseases", listDiseases);
  r.Get("/diseases/defaults", diseaseDefaults);
  r.Post("/diseases", createDisease);
  r.Put("/diseases/:id", updateDisease);
  r.Delete("/diseases/:id", deleteDisease);
  r.Post("/diseases/:id/medications", createMedication);
  r.Get("/medications", listMedications);
}

}  // namespace tidemarsh::server
