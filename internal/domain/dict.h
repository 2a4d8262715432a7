#pragma once

#include <cstdint>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// The texts of a dictionary entry: the option lists every page's selects read.
struct DictInput {
  std::string type;  // creation only ("species", "feed", "drug", ...)
  std::string name;
  std::string spec;
  std::string unit;
  std::string extra;  // free text (a drug's JSON of defaults)
};

// A dict_item row.
struct DictEntry : DictInput {
  int64_t id = 0;
  int64_t status = 1;  // 1 active
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the list: an exact type (empty: every type) and, with
// `active_only`, entries of status 1 only.
struct DictFilter {
  std::string type;
  bool active_only = false;
};

// The services. Each takes the caller's transaction (the caller commits and
// logs); `now` is the time written to created_at / updated_at. The texts are
// stored as sent; only their blankness is judged trimmed.

// A new active entry: kInvalidInput "字典类型与名称不能为空".
Result<DictEntry> CreateDict(db::Store::Tx& tx, DictInput in, const std::string& now);
// Rewrites name, spec, unit and extra of the live entry `id` (its type and
// status stay): "名称不能为空", kNotFound "字典不存在".
Result<DictEntry> UpdateDict(db::Store::Tx& tx, int64_t id, DictInput in, const std::string& now);
// Soft-deletes the live entry `id`. Records that name it keep the name.
Result<DictEntry> DeleteDict(db::Store::Tx& tx, int64_t id, const std::string& now);

// The live entries that pass the filter by type then id, every column.
Result<db::Json> ListDicts(db::Querier& q, const DictFilter& filter);

}  // namespace tidemarsh::domain
