/*
 * Applies the profile's rules and hands the reads and the write to FarmRepository. An update
 * normalizes its own copy of the input first, so a refused profile never reaches the database, and
 * it runs inside the caller's transaction.
 */
#include "internal/domain/farm.h"

#include "internal/base/text.h"
#include "internal/domain/certificate.h"
#include "internal/domain/farm_repository.h"

namespace tidemarsh::domain {

Status NormalizeFarm(FarmInput& in) {
  // The name is shown in the top bar and printed on certificates: stored
  // trimmed. The other profile texts are stored as sent.
  in.name = Trim(in.name);
  // Tested after the trim, so a name made only of blanks counts as empty.
  if (in.name.empty()) return Status::InvalidInput("养殖场名称不能为空");
  if (in.area < 0) return Status::InvalidInput("总面积不能为负数");
  in.producer_contact = Trim(in.producer_contact);
  in.origin = Trim(in.origin);
  if (CharCount(in.producer_contact) > 40) return Status::InvalidInput("联系方式不能超过 40 字");
  if (CharCount(in.origin) > 60) return Status::InvalidInput("产地不能超过 60 字");
  TM_RETURN_IF_ERROR(NormalizeBasis(in.cert_basis));
  if (in.cert_basis.empty()) in.cert_basis = CertificateBases().front();
  return Status::OK();
}

Result<Farm> UpdateFarm(db::Store::Tx& tx, FarmInput in, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeFarm(in));
  TM_ASSIGN_OR_RETURN(int64_t changed, FarmRepository(tx).Update(in, now));
  // SQLite counts a matched row as changed even when its values stay the same, so 0 can only mean
  // the row is missing.
  if (changed == 0) return Status::NotFound("养殖场信息不存在");
  Farm f;
  static_cast<FarmInput&>(f) = std::move(in);
  f.updated_at = now;
  return f;
}

Result<std::optional<db::Json>> FindFarm(db::Querier& q) { return FarmRepository(q).FindRow(); }

Result<std::string> FarmName(db::Querier& q) {
  TM_ASSIGN_OR_RETURN(std::optional<Farm> farm, FarmRepository(q).Find());
  return farm ? farm->name : std::string();
}

}  // namespace tidemarsh::domain
