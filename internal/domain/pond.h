#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// The four pond statuses, in the order the pages offer them.
inline constexpr const char* kPondEmpty = "空塘";
inline constexpr const char* kPondFarming = "养殖中";
inline constexpr const char* kPondAwaitingCleaning = "待清塘";
inline constexpr const char* kPondUnderWatch = "病害观察";
bool IsPondStatus(std::string_view s);

// The ponds a caller may see and change: every pond, or only those listed
// (a worker's; none at all when the list is empty).
struct PondScope {
  std::optional<std::vector<int64_t>> ponds;  // nullopt: every pond

  static PondScope Every() { return {}; }
  static PondScope Only(std::vector<int64_t> ids) { return {std::move(ids)}; }
  bool Allows(int64_t pond_id) const;
};

// The fields a user writes, on creation and on every edit.
struct PondInput {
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

// A pond row.
struct Pond : PondInput {
  int64_t id = 0;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the pond list; empty values filter nothing.
struct PondFilter {
  std::string keyword;  // pond_no or name contains it (the list keyword rule)
  std::string status;   // exactly this status
  std::string species;  // at least one live batch of exactly this species, in any status
};

// Trims pond_no and name, applies the defaults (status "空塘", limits 6.5,
// 8.8, 4 and 0.5 for a 0) and checks the rules; the first rule broken is an
// kInvalidInput with its message.
Status NormalizePond(PondInput& in);

// The services. Each takes the caller's transaction (the caller commits and
// logs) and the request as typed input; `now` is the time written to
// created_at / updated_at.

// A new pond. A pond_no taken by any pond, deleted ones included, is
// kInvalidInput "塘口编号已存在".
Result<Pond> CreatePond(db::Store::Tx& tx, PondInput in, const std::string& now);
// Rewrites every field of the live pond `id`: kNotFound "塘口不存在" when
// there is none. A pond_no taken by another pond is the engine's kConflict.
Result<Pond> UpdatePond(db::Store::Tx& tx, int64_t id, PondInput in, const std::string& now);
// Soft-deletes the live pond `id` and returns it as it was: kNotFound
// "塘口不存在", or kConflict while a batch is farmed in it.
Result<Pond> DeletePond(db::Store::Tx& tx, int64_t id, const std::string& now);

// Status moves made by the other records.
// A batch was stocked: the pond is farmed, whatever it was.
Status MarkPondFarming(db::Store::Tx& tx, int64_t pond_id, const std::string& now);
// A batch of the pond ended: once no batch is farmed in it, the pond takes
// `status` ("待清塘" after a finish, "空塘" after a deletion).
Status ReleasePond(db::Store::Tx& tx, int64_t pond_id, const char* status, const std::string& now);
// A water alarm or a new disease case: a farmed pond goes under watch; any
// other status stays.
Status WatchPond(db::Store::Tx& tx, int64_t pond_id, const std::string& now);
// The pond's last open case ended: a pond under watch that holds a batch in
// farming is farmed again; any other status stays.
Status EndPondWatch(db::Store::Tx& tx, int64_t pond_id, const std::string& now);

// Reads. `q` is a held connection or a transaction.
// One page of the live ponds in scope by pond_no, each row every column and
// batch_no, species (the newest farmed batch's, null when none) and
// stock_weight (kg farmed in the pond).
Result<db::ListPage> ListPonds(db::Querier& q, const PondScope& scope, const PondFilter& filter,
                               const db::Page& page);
// Every live pond in scope by pond_no: id, pond_no, name, status, area.
Result<db::Json> PondOptions(db::Querier& q, const PondScope& scope);

}  // namespace tidemarsh::domain
