#include "internal/domain/dict.h"

#include "internal/base/text.h"
#include "internal/domain/dict_repository.h"

namespace tidemarsh::domain {

namespace {
constexpr const char* kNoDict = "字典不存在";
}  // namespace

Result<DictEntry> CreateDict(db::Store::Tx& tx, DictInput in, const std::string& now) {
  if (Trim(in.type).empty() || Trim(in.name).empty())
    return Status::InvalidInput("字典类型与名称不能为空");
  TM_ASSIGN_OR_RETURN(int64_t id, DictRepository(tx).Insert(in, now));
  DictEntry d;
  static_cast<DictInput&>(d) = std::move(in);
  d.id = id;
  d.created_at = d.updated_at = now;
  return d;
}

Result<DictEntry> UpdateDict(db::Store::Tx& tx, int64_t id, DictInput in, const std::string& now) {
  if (Trim(in.name).empty()) return Status::InvalidInput("名称不能为空");
  DictRepository dicts(tx);
  TM_ASSIGN_OR_RETURN(std::optional<DictEntry> old, dicts.FindLive(id));
  if (!old) return Status::NotFound(kNoDict);
  TM_ASSIGN_OR_RETURN(int64_t changed, dicts.Update(id, in, now));
  if (changed == 0) return Status::NotFound(kNoDict);
  DictEntry d = std::move(*old);
  d.name = std::move(in.name);
  d.spec = std::move(in.spec);
  d.unit = std::move(in.unit);
  d.extra = std::move(in.extra);
  d.updated_at = now;
  return d;
}

Result<DictEntry> DeleteDict(db::Store::Tx& tx, int64_t id, const std::string& now) {
  DictRepository dicts(tx);
  TM_ASSIGN_OR_RETURN(std::optional<DictEntry> old, dicts.FindLive(id));
  if (!old) return Status::NotFound(kNoDict);
  TM_RETURN_IF_ERROR(dicts.MarkDeleted(id, now));
  return std::move(*old);
}

Result<db::Json> ListDicts(db::Querier& q, const DictFilter& filter) {
  return DictRepository(q).List(filter);
}

}  // namespace tidemarsh::domain
