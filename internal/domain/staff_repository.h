#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/staff.h"

namespace tidemarsh::domain {

// The SQL of the staff table. It writes what it is given and checks no rule:
// the rules are the services' in staff.h.
class StaffRepository {
 public:
  explicit StaffRepository(db::Querier& q) : q_(q) {}

  // The member `id` unless deleted.
  Result<std::optional<Staff>> FindLive(int64_t id);
  // Inserts every field of `s` but the id; returns the new id.
  Result<int64_t> Insert(const Staff& s);
  // Rewrites the live row `s.id`, staff_no and created_at aside; returns the
  // rows changed (0 or 1).
  Result<int64_t> Update(const Staff& s);
  Status MarkDeleted(int64_t id, const std::string& now);
  // How many of `ids` name live ponds.
  Result<int64_t> CountLivePonds(const std::vector<int64_t>& ids);

  // The list rows, with id_card_enc replaced by what `codec` lists for it.
  Result<db::Json> List(const StaffFilter& filter, IdCardCodec& codec);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
