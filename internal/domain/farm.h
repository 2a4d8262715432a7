#pragma once

#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// The farm profile: the one row of sys_farm (id 1). A field added to the
// profile is added here, to the column list and reader in
// farm_repository.cpp, and to the handler's body reader.
struct FarmInput {
  std::string name;  // must not be blank; stored as sent
  std::string credit_code;
  std::string license_no;
  double area = 0;  // mu, not negative
  std::string manager;
  std::string phone;
  // What every certificate of a sale prints about the producer: trimmed,
  // at most 40 and 60 characters; the basis one of CertificateBases(), the
  // first when empty.
  std::string producer_contact;
  std::string origin;
  std::string cert_basis;
};

struct Farm : FarmInput {
  std::string updated_at;
};

// Checks the profile: kInvalidInput with the message.
Status NormalizeFarm(FarmInput& in);

// Rewrites the profile; kNotFound "养殖场信息不存在" when the row is missing
// (an update never creates it). The caller commits and logs.
Result<Farm> UpdateFarm(db::Store::Tx& tx, FarmInput in, const std::string& now);

// The profile as stored (id and every field), nullopt when the row is missing.
Result<std::optional<db::Json>> FindFarm(db::Querier& q);
// The farm's name, "" when the row is missing.
Result<std::string> FarmName(db::Querier& q);

}  // namespace tidemarsh::domain
