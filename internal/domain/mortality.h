#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"
#include "internal/domain/disease.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// The cause a disease case's deaths are entered under.
inline constexpr const char* kDiseaseDeathCause = "病害";
// The dictionary type of the causes the pages offer.
inline constexpr const char* kDeathCauseDict = "death_cause";

// The fields of a death entry a user writes. An edit takes only the date,
// the count, the cause and the remark: pond and batch stay.
struct MortalityInput {
  int64_t pond_id = 0;
  int64_t batch_id = 0;    // 0: the pond's newest batch in farming
  std::string death_date;  // "YYYY-MM-DD"
  int64_t qty = 0;         // dead fish
  std::string cause;       // the page offers the dictionary "死亡原因"
  std::string remark;
};

// A mortality row. `disease_id` links the deaths of a disease case: that row
// follows the case and is changed only through it.
struct Mortality : MortalityInput {
  int64_t id = 0;
  int64_t disease_id = 0;  // 0: entered as a death
  std::string operator_name;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the death list; empty values filter nothing.
struct MortalityFilter {
  std::optional<int64_t> pond_id;
  std::optional<int64_t> batch_id;
  std::string date_from;
  std::string date_to;
  std::string cause;  // exactly this cause
};

// Trims the cause and checks the fields: a real date not after `today`, a
// count above 0; the first rule broken is a kInvalidInput with its message.
Status NormalizeMortality(MortalityInput& in, const std::string& today);

// The services. Each takes the caller's transaction (the caller commits and
// logs); `user` is the signed-in account's display name and `now` the time
// written. Each writes the batch's figures again (RefreshBatchFigures).

// Records deaths of a batch in farming of the live pond `in.pond_id`
// (kInvalidInput "所选塘口不存在"): the named batch must be a live batch of
// that pond ("所选批次与塘口不匹配"); without one, the pond's newest batch in
// farming ("该塘口没有养殖中的批次"). A closed batch takes no new deaths
// (kConflict), and none dated before its stocking (kInvalidInput).
Result<Mortality> CreateMortality(db::Store::Tx& tx, MortalityInput in, const std::string& user,
                                  const std::string& now);
// Rewrites date, count, cause and remark of the live entry `id` (kNotFound
// "死亡记录不存在"); an entry of a disease case is kConflict: it follows the
// case.
Result<Mortality> UpdateMortality(db::Store::Tx& tx, int64_t id, MortalityInput in,
                                  const std::string& now);
// Soft-deletes the live entry `id` under the same rules; returns it as it was.
Result<Mortality> DeleteMortality(db::Store::Tx& tx, int64_t id, const std::string& now);

// Makes the case's deaths one entry of its batch, linked to it: the case's
// count on the date it was found, cause "病害", live while the case is live
// and counts a death. A case without a batch has none. Called by every
// service that writes a case.
Status SyncCaseDeaths(db::Store::Tx& tx, const Disease& d, const std::string& now);

// Reads. `q` is a held connection or a transaction.
// The pond of the live entry `id`; nullopt when there is none.
Result<std::optional<int64_t>> FindMortalityPond(db::Querier& q, int64_t id);
Result<std::optional<Mortality>> FindMortality(db::Querier& q, int64_t id);
// One page of the live entries in scope, newest date first; each row every
// column and pond_name, batch_no and the linked case's disease_no.
Result<db::ListPage> ListMortality(db::Querier& q, const PondScope& scope,
                                   const MortalityFilter& filter, const db::Page& page);

}  // namespace tidemarsh::domain
