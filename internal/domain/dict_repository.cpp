#include "internal/domain/dict_repository.h"

#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a DictEntry, in the table's order, as ReadDict takes them.
constexpr const char* kColumns =
    "id, type, name, spec, unit, extra, status, created_at, updated_at, is_deleted";

DictEntry ReadDict(const db::Stmt& s) {
  DictEntry d;
  d.id = s.Int(0);
  d.type = s.Text(1);
  d.name = s.Text(2);
  d.spec = s.Text(3);
  d.unit = s.Text(4);
  d.extra = s.Text(5);
  d.status = s.Int(6);
  d.created_at = s.Text(7);
  d.updated_at = s.Text(8);
  d.is_deleted = s.Int(9) != 0;
  return d;
}

}  // namespace

Result<std::optional<DictEntry>> DictRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM dict_item WHERE id = ? AND is_deleted = 0",
      {id}, ReadDict);
}

Result<int64_t> DictRepository::Insert(const DictInput& in, const std::string& now) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO dict_item(type, name, spec, unit, extra, status, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?)",
              {in.type, in.name, in.spec, in.unit, in.extra, now, now})
          .status());
  return q_.LastInsertId();
}

Result<int64_t> DictRepository::Update(int64_t id, const DictInput& in, const std::string& now) {
  return q_.Exec(
      "UPDATE dict_item SET name = ?, spec = ?, unit = ?, extra = ?, updated_at = ? "
      "WHERE id = ? AND is_deleted = 0",
      {in.name, in.spec, in.unit, in.extra, now, id});
}

Status DictRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE dict_item SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

Result<db::Json> DictRepository::List(const DictFilter& filter) {
  db::ListQuery list("is_deleted = 0");
  list.Equal("type", filter.type);
  if (filter.active_only) list.Where("status = 1");
  return q_.Query(
      std::string("SELECT ") + kColumns + " FROM dict_item" + list.where() + " ORDER BY type, id",
      list.params());
}

}  // namespace tidemarsh::domain
