#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

inline constexpr const char* kCaseOpen = "待处理";       // a new case's default status
inline constexpr const char* kCaseMedicated = "用药中";  // once a medication is recorded
inline constexpr const char* kCaseClosed = "已处理";     // the case is over
inline constexpr const char* kNoCase = "病害单不存在";
inline constexpr const char* kBatchMismatch = "所选批次与塘口不匹配";
// The refusal of a drug name no live stock item has, unless the medication
// takes nothing out of stock by choice.
inline constexpr const char* kDrugNotInStock = "渔药不在库存中，请选择库存物品或选择不扣库存";

// The fields of a case a user writes. An edit takes only symptom, diagnosis,
// deaths, found_time, status and remark.
struct DiseaseInput {
  int64_t pond_id = 0;
  int64_t batch_id = 0;  // 0: the pond's newest batch in farming
  std::string species;   // empty: the batch's
  std::string symptom;
  std::string diagnosis;
  int64_t deaths = 0;
  std::string found_time;  // "YYYY-MM-DD HH:MM:SS"; empty on opening: now
  std::string status;      // empty: "待处理"; any other text is kept
  std::string remark;
};

// A disease row.
struct Disease : DiseaseInput {
  int64_t id = 0;
  std::string disease_no;
  std::string reporter;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the case list; empty values filter nothing.
struct DiseaseFilter {
  std::optional<int64_t> pond_id;
  std::string status;
  std::string keyword;  // number, symptom, diagnosis or the pond's name contains it
};

// The fields of a medication a user writes.
struct MedicationInput {
  std::string drug_name;  // matched exactly against stock item names once trimmed
  // Takes nothing out of stock, whatever the name: the user's choice
  // "不扣库存". Stored, it says the medication took nothing by choice.
  bool no_stock = false;
  std::string dose;
  std::string method;
  std::string start_date;     // "YYYY-MM-DD"
  int64_t days = 0;           // below 1: 1
  double qty = 0;             // taken from stock when above 0
  int64_t withdraw_days = 0;  // below 0: 0
  // The label's withdrawal in degree-days (°C·d); 0 for days alone.
  double withdraw_degree_days = 0;
};

// A medication row. Rows are never deleted: one entered by mistake is
// voided (voided_at set) and then counts for nothing: no stock, no cost, no
// withdrawal.
struct Medication : MedicationInput {
  int64_t id = 0;
  int64_t disease_id = 0;
  int64_t pond_id = 0;
  int64_t batch_id = 0;  // 0: none
  double amount = 0;
  std::string withdraw_until;  // the end by days; see EvaluateWithdrawal
  std::string operator_name;
  std::string created_at;
  std::optional<int64_t> flow_id;  // the stock movement it took, if any
  std::optional<int64_t> cost_id;  // the "渔药" cost row it booked, if any
  std::string voided_at;           // "" while it stands
  std::string voided_by;
};

// The filters of the medication list.
struct MedicationFilter {
  std::optional<int64_t> pond_id;
  std::optional<int64_t> disease_id;
};

// The case fields opening and editing both check: a symptom, a found time of
// the exact form when one is given, no negative deaths.
Status CheckDiseaseFields(const DiseaseInput& in);
// Trims the drug name, raises days and withdrawal days to their floors, keeps
// the quantity at two decimals like every stock quantity, and checks the
// rules; the first broken is an kInvalidInput with its message.
Status NormalizeMedication(MedicationInput& in);

// The services. Each takes the caller's transaction (the caller commits and
// logs); `now` is the time written to the rows.

// Opens a case on the live pond `in.pond_id` (kNotFound "塘口不存在"),
// numbered in the year of `today`, and puts a farmed pond under watch.
// `reporter` is the signed-in account's display name.
Result<Disease> CreateDisease(db::Store::Tx& tx, DiseaseInput in, const std::string& reporter,
                              const std::string& today, const std::string& now);
// Rewrites the diagnosis fields of the live case `id`: kNotFound "病害单不存在".
// Once no case of the pond is open (every one "已处理"), a pond under watch
// with a batch in farming is farmed again.
Result<Disease> UpdateDisease(db::Store::Tx& tx, int64_t id, DiseaseInput in,
                              const std::string& now);
// Soft-deletes the live case `id` (kNotFound "病害单不存在"); its medications
// stay and keep holding the pond in withdrawal. The pond's watch ends as on
// an edit.
Status DeleteDisease(db::Store::Tx& tx, int64_t id, const std::string& now);
// Records a medication of the live case `case_id` (kNotFound "病害单不存在"):
// takes the drug out of stock by name when the quantity is above 0
// (kStockShort when it does not cover it). A name no live item has is
// kInvalidInput kDrugNotInStock, whatever the quantity, unless `in.no_stock`,
// which takes nothing whatever the name.
// fixes the withdrawal end, books the "渔药" cost row when the case has a
// batch and the amount is above 0, and sets the case "用药中".
// `user` is the signed-in account's display name.
Result<Medication> CreateMedication(db::Store::Tx& tx, int64_t case_id, MedicationInput in,
                                    const std::string& user, const std::string& now);

// Reads. `q` is a held connection or a transaction.
// The pond of the case `id`, deleted or not; nullopt when there is none.
Result<std::optional<int64_t>> FindCasePond(db::Querier& q, int64_t id);
// The live case `id`.
Result<std::optional<Disease>> FindLiveDisease(db::Querier& q, int64_t id);
// One page of the live cases in scope, newest first, each row every column
// and pond_name, pond_no, and last_drug, withdraw_until, withdraw_days of the
// case's newest medication (null when none) with withdraw_remaining, the
// days from `today` to that end (0 when none or past).
Result<db::ListPage> ListDiseases(db::Querier& q, const PondScope& scope,
                                  const DiseaseFilter& filter, const db::Page& page,
                                  const std::string& today);
// A page of the medications in scope, newest first, each row every column
// and pond_name and the case's disease_no, and withdraw_end (the day from
// which a sale is allowed, null while degree-days are not reached) and
// withdraw_note (how a degree-day end stands, "" for days alone). Voided rows
// are listed with their voided_at and hold nothing: their withdraw_end is the
// days' end as recorded, with no note.
Result<db::ListPage> ListMedications(db::Querier& q, const PondScope& scope,
                                     const MedicationFilter& filter, const db::Page& page);
// Adds withdraw_end and withdraw_note (as in ListMedications) to a
// medication row that carries pond_id, start_date, days, withdraw_days,
// withdraw_until, withdraw_degree_days and voided_at.
Status AddWithdrawalEnd(db::Querier& q, db::Json& row);

// Voids the medication `id` by `user` (kNotFound "用药记录不存在", kConflict
// "该用药记录已作废"), in the caller's transaction: the quantity its stock
// movement took goes back to that item, its "渔药" cost row is removed, and
// the case, when "用药中" with no other standing medication, is "待处理"
// again. The withdrawal end follows from the standing medications, so a
// voided one no longer holds a sale. Returns the medication as it was.
Result<Medication> VoidMedication(db::Store::Tx& tx, int64_t id, const std::string& user,
                                  const std::string& now);
// The pond of the medication `id`, voided or not (the caller's scope check).
Result<std::optional<int64_t>> FindMedicationPond(db::Querier& q, int64_t id);
// The business parameter withdraw_default_days as stored ("" when unset).
Result<std::string> DefaultWithdrawDays(db::Querier& q);

// The next case number of `year` ("D-2026-007"): one above the highest
// sequence already used that year, deleted cases included, at least three
// digits. Run it in the transaction that inserts the case, so the number
// cannot be taken between the look-up and the insert.
Result<std::string> NextDiseaseNo(db::Querier& q, const std::string& year);

struct CaseBatch {
  int64_t id = 0;
  std::string species;
};

struct CaseBatchLookup {
  std::optional<CaseBatch> batch;
  bool mismatch = false;  // a named batch that is not a live batch of the pond
};

// The batch a new case belongs to. `batch_id` 0 means the pond's newest live
// batch in farming (no batch when the pond has none); any other value must be
// a live batch of that pond, else `mismatch` is set. Errors are storage errors.
Result<CaseBatchLookup> ResolveCaseBatch(db::Querier& q, int64_t pond_id, int64_t batch_id);

}  // namespace tidemarsh::domain
