// Disease cases and the medications given for them: HTTP only; the rules
// and the SQL are domain/disease.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/disease.h"
#include "internal/domain/withdrawal.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Goes first in the log entry of each handler here that writes; the handlers that just read make
// no entry.
constexpr const char* kModule = "病害与用药";

// `unreadable`: the refusal of a body that cannot be read (the opening's
// differs from the edit's).
Result<domain::DiseaseInput> ReadDiseaseInput(const Ctx& c, const char* unreadable) {
  // An empty result means there is no body to take fields from; a field of the wrong kind comes
  // out later, through ok().
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(unreadable);
  domain::DiseaseInput in;
  in.pond_id = b->Int("pond_id");
  in.batch_id = b->Int("batch_id");
  in.species = b->Text("species");
  in.symptom = b->Text("symptom");
  in.diagnosis = b->Text("diagnosis");
  in.deaths = b->Int("deaths");
  in.found_time = b->Text("found_time");
  in.status = b->Text("status");
  in.remark = b->Text("remark");
  // The getters do not stop at a bad field, so ok() is asked once after the last of them. Deaths
  // of 1.5 or a number as symptom ends here with `unreadable`, and a half-read input is not handed
  // on. Whether the values make sense is left to the domain call.
  if (!b->ok()) return Status::InvalidInput(unreadable);
  return in;
}

// One message serves both refusals, as one route reads this body. A field left out is not an
// unreadable one: a body without no_stock or withdraw_degree_days is still accepted.
Result<domain::MedicationInput> ReadMedicationInput(const Ctx& c) {
  constexpr const char* kUnreadable = "用药信息填写不完整";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::MedicationInput in;
  in.drug_name = b->Text("drug_name");
  in.no_stock = b->Bool("no_stock");
  in.dose = b->Text("dose");
  in.method = b->Text("method");
  in.start_date = b->Text("start_date");
  in.days = b->Int("days");
  in.qty = b->Float("qty");
  in.withdraw_days = b->Int("withdraw_days");
  in.withdraw_degree_days = b->Float("withdraw_degree_days");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

// An id filter of a list query: nullopt when absent, `message` when unreadable.
Result<std::optional<int64_t>> IdFilter(const Ctx& c, const char* key, const char* message) {
  const std::string v = c.Query(key);
  // The explicit empty optional is a success that carries no id, which the caller must be able to
  // tell from the refusal below. "pond_id=" therefore filters nothing, while "pond_id=x" is
  // refused.
  if (v.empty()) return std::optional<int64_t>();
  auto id = parseID(v);
  if (!id.ok()) return Status::InvalidInput(message);
  return std::optional<int64_t>(*id);
}

// The scope of an existing case, deleted or not, by its stored pond (pond 0
// for no case, which only an account of every pond passes), looked up in the
// change's transaction before the body is read.
Status CheckCaseScope(const Ctx& c, db::Store::Tx& tx, int64_t id) {
  TM_ASSIGN_OR_RETURN(std::optional<int64_t> pond, domain::FindCasePond(tx, id));
  // For a case that does not exist the two kinds of account part here: a worker is refused for the
  // pond, while an account of every pond goes on and hears from the domain call that there is no
  // such case.
  return CheckPondScope(c, pond.value_or(0));
}

Result<Json> ListDiseases(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "disease"));
  domain::DiseaseFilter filter;
  TM_ASSIGN_OR_RETURN(filter.pond_id, IdFilter(c, "pond_id", "塘口参数不正确"));
  filter.status = c.Query("status");
  filter.keyword = c.Query("keyword");
  auto conn = c.store().Acquire();
  // The filter's pond is not checked against the account here. The scope travels as an argument of
  // its own, next to the filter, so dropping PondScopeOf would show a worker the cases of other
  // ponds.
  TM_ASSIGN_OR_RETURN(db::ListPage page,
                      domain::ListDiseases(conn, PondScopeOf(c), filter, pageParams(c), Today()));
  return std::move(page).ToJson();
}

Result<Json> CreateDisease(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "disease"));
  TM_RETURN_IF_ERROR(CheckAction(c, "disease:add"));
  // There is no stored case to take a pond from, so the scope is judged on the pond the body
  // names. It comes before the fields are read: a worker who names another's pond and an empty
  // symptom is told about the pond.
  TM_RETURN_IF_ERROR(CheckBodyPondScope(c));
  TM_ASSIGN_OR_RETURN(domain::DiseaseInput in, ReadDiseaseInput(c, "请选择塘口并填写症状"));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Disease d,
                      domain::CreateDisease(tx, std::move(in), c.OperatorName(), Today(), Now()));
  // The change and its log entry go through one call on the same tx, so an error return above
  // leaves the case uncommitted. The last argument becomes the reply's data; handlers that leave
  // it out answer with ok.
  return CommitAndLog(
      c, tx,
      {kModule, "新增", "病害单：" + d.disease_no,
       Format("%s，死鱼 %lld 尾", d.symptom.c_str(), static_cast<long long>(d.deaths))},
      Json{{"disease_no", d.disease_no}});
}

Result<Json> UpdateDisease(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "disease"));
  TM_RETURN_IF_ERROR(CheckAction(c, "disease:edit"));
  // A path segment that is no number, such as "x", is not refused at this point; it ends like the
  // id of an unknown case.
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(CheckCaseScope(c, tx, id));
  TM_ASSIGN_OR_RETURN(domain::DiseaseInput in, ReadDiseaseInput(c, "病害信息填写不完整"));
  // The input also carries a pond, a batch and a species, but the edit keeps the stored ones. That
  // is why the scope check above looks at the stored pond and not at the body's.
  TM_ASSIGN_OR_RETURN(domain::Disease d, domain::UpdateDisease(tx, id, std::move(in), Now()));
  return CommitAndLog(
      c, tx, {kModule, "修改", "病害记录 ID：" + std::to_string(d.id), "更新诊断与处理状态"});
}

Result<Json> DeleteDisease(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "disease"));
  TM_RETURN_IF_ERROR(CheckAction(c, "disease:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(CheckCaseScope(c, tx, id));
  TM_RETURN_IF_ERROR(domain::DeleteDisease(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "删除", "病害记录 ID：" + std::to_string(id), "删除病害单"});
}

Result<Json> CreateMedication(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "disease"));
  TM_RETURN_IF_ERROR(CheckAction(c, "disease:edit"));
  const int64_t case_id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // The live case is loaded instead of just its pond, because the log below needs its number and a
  // deleted case must take no medication. An unknown case is thus reported as not found even to a
  // worker, before any scope check.
  TM_ASSIGN_OR_RETURN(std::optional<domain::Disease> cs, domain::FindLiveDisease(tx, case_id));
  if (!cs) return Status::NotFound(domain::kNoCase);
  TM_RETURN_IF_ERROR(CheckPondScope(c, cs->pond_id));
  TM_ASSIGN_OR_RETURN(domain::MedicationInput in, ReadMedicationInput(c));
  TM_ASSIGN_OR_RETURN(domain::Medication m, domain::CreateMedication(tx, case_id, std::move(in),
                                                                     c.OperatorName(), Now()));
  std::string detail =
      Format("病害单 %s，休药期至 %s", cs->disease_no.c_str(), m.withdraw_until.c_str());
  // Terms in days alone leave this clause out. %.0f rounds to whole degree-days, so 499.6 is
  // logged as 500.
  if (m.withdraw_degree_days > 0) detail += Format("，并需累计 %.0f 度日", m.withdraw_degree_days);
  return CommitAndLog(c, tx, {kModule, "新增", "用药：" + m.drug_name, detail},
                      Json{{"withdraw_until", m.withdraw_until}});
}

// The withdrawal a medication of the case would have, as the form shows it
// before saving: the days' end, the degree-day count in the case's pond and
// the day a sale would be allowed (null while the degree-days run).
Result<Json> PreviewWithdrawal(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "disease"));
  const int64_t case_id = pathID(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::optional<domain::Disease> cs, domain::FindLiveDisease(conn, case_id));
  if (!cs) return Status::NotFound(domain::kNoCase);
  TM_RETURN_IF_ERROR(CheckPondScope(c, cs->pond_id));
  domain::MedicationInput in;
  // A blank drug name is refused and the preview has none to offer, so a placeholder stands in. It
  // goes no further than the check, as the withdrawal terms take no name.
  in.drug_name = "-";
  in.start_date = c.Query("start_date");
  // Keeps absent apart from unreadable: a parameter left out counts as 0, while text that does not
  // parse gives nullopt and is refused below.
  auto number = [&](const char* key) -> std::optional<double> {
    const std::string v = c.Query(key);
    return v.empty() ? std::optional<double>(0) : ParseDouble(v);
  };
  const auto days = number("days"), withdraw_days = number("withdraw_days"),
             degree_days = number("withdraw_degree_days");
  if (!days || !withdraw_days || !degree_days) return Status::InvalidInput("用药信息填写不完整");
  in.days = static_cast<int64_t>(*days);
  in.withdraw_days = static_cast<int64_t>(*withdraw_days);
  in.withdraw_degree_days = *degree_days;
  // Works on `in` itself, so the terms must be built after this call, from the values it leaves.
  TM_RETURN_IF_ERROR(domain::NormalizeMedication(in));
  domain::WithdrawalTerms t{cs->pond_id, in.start_date, in.days, in.withdraw_days,
                            in.withdraw_degree_days};
  TM_ASSIGN_OR_RETURN(domain::WithdrawalEnd end, domain::EvaluateWithdrawal(conn, t));
  Json out{{"days_until", end.days_until},
           {"until", end.until.empty() ? Json(nullptr) : Json(end.until)},
           {"note", end.note},
           {"degree_days", nullptr}};
  // Without a count the null set above stays, so the key is present in the reply either way and
  // the form can test its value.
  if (end.degree_days) {
    const domain::DegreeDays& dd = *end.degree_days;
    out["degree_days"] = Json{{"required", dd.required},
                              {"counted", Round2(dd.counted)},
                              {"reached_on", dd.reached_on},
                              {"estimate", dd.estimate},
                              {"no_readings", dd.no_readings}};
  }
  return out;
}

Result<Json> VoidMedication(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "disease"));
  TM_RETURN_IF_ERROR(CheckAction(c, "disease:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(std::optional<int64_t> pond, domain::FindMedicationPond(tx, id));
  // An unknown medication has no pond and is checked as pond 0, as for cases; an account of every
  // pond passes and gets the not-found answer from VoidMedication.
  TM_RETURN_IF_ERROR(CheckPondScope(c, pond.value_or(0)));
  TM_ASSIGN_OR_RETURN(domain::Medication m,
                      domain::VoidMedication(tx, id, c.OperatorName(), Now()));
  // What was given back is read from the links of the voided row. With a stock flow, 2.5 taken at
  // 12.345 logs 2.50 and 30.86; a medication that took nothing from stock has neither flow nor
  // cost and logs 0.00 twice, whatever quantity it states.
  return CommitAndLog(
      c, tx,
      {kModule, "作废", "用药：" + m.drug_name,
       Format("用药记录 ID：%lld，退回库存 %.2f，冲销金额 %.2f", static_cast<long long>(m.id),
              m.flow_id ? m.qty : 0.0, m.cost_id || m.flow_id ? m.amount : 0.0)});
}

Result<Json> ListMedications(Ctx& c) {
  // Either menu is enough, because these withdrawals also decide whether a harvest can be sold.
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"disease", "harvest"}));
  domain::MedicationFilter filter;
  TM_ASSIGN_OR_RETURN(filter.pond_id, IdFilter(c, "pond_id", "塘口参数不正确"));
  TM_ASSIGN_OR_RETURN(filter.disease_id, IdFilter(c, "disease_id", "病害单参数不正确"));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(db::ListPage page,
                      domain::ListMedications(conn, PondScopeOf(c), filter, pageParams(c)));
  return std::move(page).ToJson();
}

// The business parameter a medication takes its withdrawal days from when
// its drug has none: the one value of GET /configs the disease page needs.
Result<Json> DiseaseDefaults(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "disease"));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::string days, domain::DefaultWithdrawDays(conn));
  // The setting goes out as a string, not as a number.
  return Json{{"withdraw_default_days", days}};
}

}  // namespace

// "defaults" and ":id" share a position in the path, but no GET here takes a bare /diseases/:id,
// so the two do not meet. Adding one would make the answer depend on how the router ranks them.
// Under /medications the id is a medication's, not a case's.
void RegisterDiseaseRoutes(Router& r) {
  r.Get("/diseases", ListDiseases);
  r.Get("/diseases/defaults", DiseaseDefaults);
  r.Post("/diseases", CreateDisease);
  r.Put("/diseases/:id", UpdateDisease);
  r.Delete("/diseases/:id", DeleteDisease);
  r.Post("/diseases/:id/medications", CreateMedication);
  r.Get("/diseases/:id/withdrawal", PreviewWithdrawal);
  r.Get("/medications", ListMedications);
  r.Post("/medications/:id/void", VoidMedication);
}

}  // namespace tidemarsh::api
