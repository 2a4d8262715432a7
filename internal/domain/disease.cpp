#include "internal/domain/disease.h"

#include "internal/base/text.h"

namespace tidemarsh::domain {

Result<std::string> nextDiseaseNo(db::Querier& q, const std::string& year) {
  const std::string prefix = "D-" + year + "-";
  int64_t highest = 0;
  // The prefix is matched with substr rather than LIKE, whose "_" and
  // case folding could admit numbers of another form.
  auto st =
      q.Each("SELECT substr(disease_no, ?) FROM disease WHERE substr(disease_no, 1, ?) = ?",
             {static_cast<int64_t>(prefix.size() + 1), static_cast<int64_t>(prefix.size()), prefix},
             [&](const db::Stmt& s) {
               const std::string tail = s.Text(0);
               bool digits = !tail.empty();
               for (char ch : tail) digits = digits && ch >= '0' && ch <= '9';
               if (digits && tail.size() < 19) {
                 auto n = ParseInt64(tail);
                 if (n && *n > highest) highest = *n;
               }
               return true;
             });
  if (!st.ok()) return st;
  return Format("%s%03lld", prefix.c_str(), static_cast<long long>(highest + 1));
}

Result<CaseBatchLookup> resolveCaseBatch(db::Querier& q, int64_t pond_id, int64_t batch_id) {
  Result<db::Json> rows =
      batch_id == 0
          ? q.Query(
                "SELECT id, species FROM batch WHERE pond_id = ? AND is_deleted = 0 AND "
                "status = '养殖中' ORDER BY id DESC LIMIT 1",
                {pond_id})
          : q.Query("SELECT id, species FROM batch WHERE id = ? AND pond_id = ? AND is_deleted = 0",
                    {batch_id, pond_id});
  if (!rows.ok()) return rows.status();
  CaseBatchLookup out;
  if (rows->empty()) {
    out.mismatch = batch_id != 0;
    return out;
  }
  const db::Json& r = (*rows)[0];
  CaseBatch b;
  b.id = r["id"].get<int64_t>();
  b.species = r["species"].is_string() ? r["species"].get<std::string>() : std::string();
  out.batch = b;
  return out;
}

}  // namespace tidemarsh::domain
