#include "internal/domain/disease.h"

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/summaries.h"
#include "internal/domain/cost_ledger.h"
#include "internal/domain/count_ledger.h"
#include "internal/domain/disease_repository.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/mortality.h"
#include "internal/domain/numbering.h"
#include "internal/domain/pond_repository.h"
#include "internal/domain/retention.h"
#include "internal/domain/stock.h"
#include "internal/domain/withdrawal.h"

namespace tidemarsh::domain {

namespace {

constexpr const char* kBadFoundTime = "发现时间格式应为 YYYY-MM-DD HH:MM:SS";
// The largest quantity of drug one medication may take: far above any real
// treatment, and small enough that stock arithmetic stays exact.
constexpr double kMaxDrugQty = 1e9;
// Treatment and withdrawal periods longer than these are typing slips.
constexpr int64_t kMaxTreatmentDays = 3650;
constexpr int64_t kMaxWithdrawDays = 3650;
// Ten years at 30 °C.
constexpr double kMaxWithdrawDegreeDays = 109500;
constexpr const char* kFutureFoundTime = "发现时间不能晚于今天";
constexpr const char* kNoMedication = "用药记录不存在";
constexpr const char* kMedicationVoided = "该用药记录已作废";

}  // namespace

Status CheckDiseaseFields(const DiseaseInput& in) {
  if (Trim(in.symptom).empty()) return Status::InvalidInput("病害症状不能为空");
  if (!in.found_time.empty() && !IsDateTime(in.found_time))
    return Status::InvalidInput(kBadFoundTime);
  if (in.deaths < 0) return Status::InvalidInput("死亡尾数不能为负数");
  return Status::OK();
}

Status NormalizeMedication(MedicationInput& in) {
  // Stock is found by exact name, so blanks typed around it would miss it.
  in.drug_name = Trim(in.drug_name);
  if (in.drug_name.empty() || in.start_date.empty())
    return Status::InvalidInput("药品名称与用药日期不能为空");
  // Withdrawal ends are compared as text by the harvest check: only the exact
  // date form keeps that comparison right.
  if (!IsDate(in.start_date)) return Status::InvalidInput("用药日期格式应为 YYYY-MM-DD");
  in.days = NormalTreatmentDays(in.days);
  in.withdraw_days = NormalWithdrawDays(in.withdraw_days);
  if (in.days > kMaxTreatmentDays) return Status::InvalidInput("用药天数超出范围");
  if (in.withdraw_days > kMaxWithdrawDays) return Status::InvalidInput("休药天数超出范围");
  if (!(in.withdraw_degree_days >= 0)) return Status::InvalidInput("休药度日不能为负数");
  if (in.withdraw_degree_days > kMaxWithdrawDegreeDays)
    return Status::InvalidInput("休药度日超出范围");
  in.withdraw_degree_days = RoundQty(in.withdraw_degree_days);
  if (in.qty < 0) return Status::InvalidInput("领用数量不能为负数");
  if (in.qty > kMaxDrugQty) return Status::InvalidInput("领用数量超出范围");
  in.qty = RoundQty(in.qty);
  if (!IsDate(WithdrawUntil(in.start_date, in.days, in.withdraw_days)))
    return Status::InvalidInput("休药期超出可记录的日期范围");
  return Status::OK();
}

namespace {
// Once none of the pond's cases is open, its watch ends (EndPondWatch).
Status EndWatchIfNoneOpen(db::Store::Tx& tx, int64_t pond_id, const std::string& now) {
  TM_ASSIGN_OR_RETURN(int64_t open, DiseaseRepository(tx).CountOpenCases(pond_id));
  if (open > 0) return Status::OK();
  return EndPondWatch(tx, pond_id, now);
}
}  // namespace

Result<Disease> CreateDisease(db::Store::Tx& tx, DiseaseInput in, const std::string& reporter,
                              const std::string& today, const std::string& now) {
  CountWriteScope scope(tx);
  if (in.pond_id <= 0) return Status::InvalidInput("请选择塘口并填写症状");
  TM_RETURN_IF_ERROR(CheckDiseaseFields(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.found_time, now, kFutureFoundTime));
  if (in.found_time.empty()) in.found_time = now;
  if (in.status.empty()) in.status = kCaseOpen;
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(tx).FindLive(in.pond_id));
  if (!pond) return Status::NotFound("塘口不存在");
  TM_ASSIGN_OR_RETURN(CaseBatchLookup batch, ResolveCaseBatch(tx, in.pond_id, in.batch_id));
  if (batch.mismatch) return Status::InvalidInput(kBatchMismatch);
  in.batch_id = batch.batch ? batch.batch->id : 0;
  if (in.species.empty() && batch.batch) in.species = batch.batch->species;

  Disease d;
  static_cast<DiseaseInput&>(d) = std::move(in);
  // The year of entry, not of discovery: a case found in December and
  // entered in January is numbered in the new year.
  TM_ASSIGN_OR_RETURN(d.disease_no, NextDiseaseNo(tx, today.substr(0, 4)));
  d.reporter = reporter;
  d.created_at = now;
  d.updated_at = now;
  TM_ASSIGN_OR_RETURN(d.id, DiseaseRepository(tx).Insert(d));
  TM_RETURN_IF_ERROR(SyncCaseDeaths(tx, d, now));
  // Ignored on purpose: a failed move leaves the case saved, as the watch
  // status is only a hint.
  (void)WatchPond(tx, d.pond_id, now);
  scope.Keep();
  return d;
}

Result<Disease> UpdateDisease(db::Store::Tx& tx, int64_t id, DiseaseInput in,
                              const std::string& now) {
  CountWriteScope scope(tx);
  TM_RETURN_IF_ERROR(CheckDiseaseFields(in));
  if (in.found_time.empty()) return Status::InvalidInput(kBadFoundTime);
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.found_time, now, kFutureFoundTime));
  if (in.status.empty()) in.status = kCaseOpen;
  DiseaseRepository cases(tx);
  TM_ASSIGN_OR_RETURN(int64_t changed, cases.UpdateDiagnosis(id, in, now));
  if (changed == 0) return Status::NotFound(kNoCase);
  TM_ASSIGN_OR_RETURN(std::optional<Disease> d, cases.FindLive(id));
  if (!d) return Status::NotFound(kNoCase);
  TM_RETURN_IF_ERROR(SyncCaseDeaths(tx, *d, now));
  TM_RETURN_IF_ERROR(EndWatchIfNoneOpen(tx, d->pond_id, now));
  scope.Keep();
  return std::move(*d);
}

Status DeleteDisease(db::Store::Tx& tx, int64_t id, const std::string& now) {
  CountWriteScope scope(tx);
  // The case holds the symptoms of its medications' record.
  TM_RETURN_IF_ERROR(CheckRetention(tx, Retained::kDiseaseCase, id, now.substr(0, 10)));
  DiseaseRepository cases(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Disease> d, cases.FindLive(id));
  TM_ASSIGN_OR_RETURN(int64_t changed, cases.MarkDeleted(id, now));
  if (changed == 0 || !d) return Status::NotFound(kNoCase);
  d->is_deleted = true;
  TM_RETURN_IF_ERROR(SyncCaseDeaths(tx, *d, now));
  TM_RETURN_IF_ERROR(EndWatchIfNoneOpen(tx, d->pond_id, now));
  scope.Keep();
  return Status::OK();
}

Result<Medication> CreateMedication(db::Store::Tx& tx, int64_t case_id, MedicationInput in,
                                    const std::string& user, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeMedication(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.start_date, now, "用药日期不能晚于今天"));
  DiseaseRepository cases(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Disease> cs, cases.FindLive(case_id));
  if (!cs) return Status::NotFound(kNoCase);

  Medication m;
  static_cast<MedicationInput&>(m) = std::move(in);
  m.disease_id = case_id;
  m.pond_id = cs->pond_id;
  m.batch_id = cs->batch_id;
  m.withdraw_until = WithdrawUntil(m.start_date, m.days, m.withdraw_days);
  m.operator_name = user;
  m.created_at = now;
  if (!m.no_stock) {
    TM_ASSIGN_OR_RETURN(std::optional<StockItem> item, FindStockItemByName(tx, m.drug_name));
    if (!item) return Status::InvalidInput(kDrugNotInStock);
    if (m.qty > 0) {
      StockIssue issue;
      issue.item_id = item->id;
      issue.type = kFlowMedication;
      issue.pond_id = cs->pond_id;
      issue.qty = m.qty;
      issue.operator_name = user;
      issue.flow_date = m.start_date;
      issue.remark = "用药记录自动扣减";
      issue.short_message = [](const StockItem& it) {
        return Format("渔药库存不足，当前库存 %.2f", it.stock_qty);
      };
      TM_ASSIGN_OR_RETURN(StockMovement moved, IssueStock(tx, issue, now));
      m.amount = moved.flow.amount;
      m.flow_id = moved.flow.id;
    }
  }
  if (m.batch_id > 0 && m.amount > 0) {
    // A failure is ignored on purpose: the cost row feeds the dashboard
    // only; the medication itself carries the cost the batch costing counts.
    auto cost = AddCost(
        tx,
        {m.batch_id, kCostDrug, m.amount, m.start_date.substr(0, 7), "用药领用", "用药自动归集"},
        now);
    if (cost.ok()) m.cost_id = cost->id;
  }
  MedicationRepository medications(tx);
  TM_ASSIGN_OR_RETURN(m.id, medications.Insert(m));
  TM_RETURN_IF_ERROR(db::RefreshMedicationMonth(tx, m.pond_id, m.batch_id, m.start_date));
  TM_RETURN_IF_ERROR(cases.SetStatus(case_id, kCaseMedicated, now));
  return m;
}

Result<Medication> VoidMedication(db::Store::Tx& tx, int64_t id, const std::string& user,
                                  const std::string& now) {
  MedicationRepository medications(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Medication> found, medications.Find(id));
  if (!found) return Status::NotFound(kNoMedication);
  if (!found->voided_at.empty()) return Status::Conflict(kMedicationVoided);
  Medication m = std::move(*found);
  if (m.flow_id) {
    TM_ASSIGN_OR_RETURN(std::optional<StockFlow> flow, FindStockFlow(tx, *m.flow_id));
    if (flow) {
      StockReturn ret;
      ret.item_id = flow->item_id;
      ret.type = kFlowMedicationReturn;
      ret.pond_id = m.pond_id;
      ret.qty = flow->qty;
      ret.operator_name = user;
      ret.flow_date = now.substr(0, 10);
      ret.remark = "作废用药记录冲销";
      TM_RETURN_IF_ERROR(ReturnStock(tx, ret, now).status());
    }
  }
  if (m.cost_id) TM_RETURN_IF_ERROR(RemoveCost(tx, *m.cost_id));
  TM_ASSIGN_OR_RETURN(int64_t changed, medications.MarkVoided(id, user, now));
  if (changed == 0) return Status::Conflict(kMedicationVoided);
  TM_RETURN_IF_ERROR(db::RefreshMedicationMonth(tx, m.pond_id, m.batch_id, m.start_date));
  DiseaseRepository cases(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Disease> cs, cases.FindLive(m.disease_id));
  if (cs && cs->status == kCaseMedicated) {
    TM_ASSIGN_OR_RETURN(int64_t standing, medications.CountStanding(m.disease_id));
    if (standing == 0) TM_RETURN_IF_ERROR(cases.SetStatus(m.disease_id, kCaseOpen, now));
  }
  return m;
}

Result<std::optional<int64_t>> FindMedicationPond(db::Querier& q, int64_t id) {
  TM_ASSIGN_OR_RETURN(std::optional<Medication> m, MedicationRepository(q).Find(id));
  if (!m) return std::optional<int64_t>();
  return std::optional<int64_t>(m->pond_id);
}

Result<std::optional<int64_t>> FindCasePond(db::Querier& q, int64_t id) {
  return DiseaseRepository(q).FindPond(id);
}

Result<std::optional<Disease>> FindLiveDisease(db::Querier& q, int64_t id) {
  return DiseaseRepository(q).FindLive(id);
}

Result<db::ListPage> ListDiseases(db::Querier& q, const PondScope& scope,
                                  const DiseaseFilter& filter, const db::Page& page,
                                  const std::string& today) {
  TM_ASSIGN_OR_RETURN(db::ListPage out, DiseaseRepository(q).List(scope, filter, page));
  for (db::Json& row : out.list) {
    const db::Json& until = row["withdraw_until"];
    row["withdraw_remaining"] =
        until.is_string() ? WithdrawRemaining(until.get<std::string>(), today) : 0;
  }
  return out;
}

Result<db::ListPage> ListMedications(db::Querier& q, const PondScope& scope,
                                     const MedicationFilter& filter, const db::Page& page) {
  TM_ASSIGN_OR_RETURN(db::ListPage out, MedicationRepository(q).List(scope, filter, page));
  for (db::Json& row : out.list) TM_RETURN_IF_ERROR(AddWithdrawalEnd(q, row));
  return out;
}

Status AddWithdrawalEnd(db::Querier& q, db::Json& row) {
  auto num = [&](const char* key) {
    const db::Json& v = row[key];
    return v.is_number() ? v.get<double>() : 0.0;
  };
  auto text = [&](const char* key) {
    const db::Json& v = row[key];
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  const double degree_days = num("withdraw_degree_days");
  // A voided medication binds nothing: its end is shown as recorded.
  if (!(degree_days > 0) || !text("voided_at").empty()) {
    row["withdraw_end"] = row["withdraw_until"];
    row["withdraw_note"] = "";
    return Status::OK();
  }
  WithdrawalTerms t;
  t.pond_id = static_cast<int64_t>(num("pond_id"));
  t.start_date = text("start_date");
  t.days = static_cast<int64_t>(num("days"));
  t.withdraw_days = static_cast<int64_t>(num("withdraw_days"));
  t.withdraw_degree_days = degree_days;
  TM_ASSIGN_OR_RETURN(WithdrawalEnd end, EvaluateWithdrawal(q, t));
  row["withdraw_end"] = end.until.empty() ? db::Json(nullptr) : db::Json(end.until);
  row["withdraw_note"] = end.note;
  return Status::OK();
}

Result<std::string> DefaultWithdrawDays(db::Querier& q) {
  return MedicationRepository(q).DefaultWithdrawDays();
}

Result<std::string> NextDiseaseNo(db::Querier& q, const std::string& year) {
  return NextNumber(q, "disease", "disease_no", "D-" + year + "-");
}

Result<CaseBatchLookup> ResolveCaseBatch(db::Querier& q, int64_t pond_id, int64_t batch_id) {
  DiseaseRepository cases(q);
  CaseBatchLookup out;
  if (batch_id == 0) {
    TM_ASSIGN_OR_RETURN(out.batch, cases.FindFarmingBatch(pond_id));
    return out;
  }
  TM_ASSIGN_OR_RETURN(out.batch, cases.FindPondBatch(pond_id, batch_id));
  out.mismatch = !out.batch;
  return out;
}

}  // namespace tidemarsh::domain
