/*
 * Shared date checks and lookups for the record handlers. The date checks answer the request
 * themselves through failInput and return false, so a caller only has to stop; the lookups hand a
 * database error back as a status, apart from a row that is simply absent.
 */
#include "internal/api/records.h"

#include "internal/base/dates.h"
#include "internal/http/context.h"

namespace tidemarsh::api {

using namespace http;

bool checkDate(Ctx& c, const std::string& value, std::string_view label, bool required) {
  if (value.empty() && !required) return true;
  if (IsDate(value)) return true;
  failInput(c, std::string(label) + "格式不正确，应为 YYYY-MM-DD");
  return false;
}

bool checkDateFilters(Ctx& c, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const std::string v = c.Query(n);
    if (!v.empty() && !IsDate(v)) {
      failInput(c, "日期筛选格式不正确，应为 YYYY-MM-DD");
      return false;
    }
  }
  return true;
}

Result<std::optional<std::string>> LivePondName(db::Querier& q, int64_t id) {
  std::optional<std::string> name;
  auto st =
      q.Each("SELECT name FROM pond WHERE id = ? AND is_deleted = 0", {id}, [&](const db::Stmt& s) {
        name = s.Text(0);
        return false;
      });
  if (!st.ok()) return st;
  return name;
}

Result<int64_t> BatchPond(db::Querier& q, int64_t batch_id) {
  int64_t pond = 0;
  auto st = q.Each("SELECT pond_id FROM batch WHERE id = ?", {batch_id}, [&](const db::Stmt& s) {
    pond = s.Int(0);
    return false;
  });
  // Tested before pond is returned: after a failed query it still holds 0, which callers read as
  // "no such row".
  if (!st.ok()) return st;
  return pond;
}

}  // namespace tidemarsh::api
