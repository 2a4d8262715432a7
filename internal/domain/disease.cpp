#include "internal/domain/disease.h"

#include "internal/base/text.h"
#include "internal/domain/numbering.h"

namespace tidemarsh::domain {

Result<std::string> nextDiseaseNo(db::Querier& q, const std::string& year) {
  return NextNumber(q, "disease", "disease_no", "D-" + year + "-");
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
