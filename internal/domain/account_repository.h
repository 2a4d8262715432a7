#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/account.h"

namespace tidemarsh::domain {

// The SQL of the accounts and their roles (sys_user, sys_role). It writes
// what it is given and checks no rule: the rules are the services' in
// account.h.
class AccountRepository {
 public:
  explicit AccountRepository(db::Querier& q) : q_(q) {}

  // The live account by user name or id with its role, or nullopt when there
  // is none, its role is missing or it is disabled.
  Result<std::optional<SignIn>> FindSignIn(const std::string& username);
  Result<std::optional<SignIn>> FindSignInById(int64_t id);
  // The password hash of the live account `id`.
  Result<std::optional<std::string>> FindPasswordHash(int64_t id);
  // Live accounts named `username` that still have the published default.
  Result<int64_t> CountDefaultPassword(const std::string& username);

  // The live account `id`.
  Result<std::optional<Account>> FindLive(int64_t id);
  Result<bool> RoleExists(const std::string& code);
  // Live, enabled owner accounts other than `id`.
  Result<int64_t> CountOtherEnabledOwners(int64_t id);
  // Inserts an enabled account; a taken user name is kConflict.
  Result<int64_t> Insert(const AccountInput& in, const PasswordHash& password,
                         const std::string& now);
  // Rewrites the live row's name, role, ponds, phone and status.
  Result<int64_t> Update(int64_t id, const AccountInput& in, int64_t status,
                         const std::string& now);
  Status MarkDeleted(int64_t id, const std::string& now);
  Status SetPassword(int64_t id, const PasswordHash& password, const std::string& now);
  Result<db::Json> List();

  // Rewrites the role's permission text; returns the rows changed.
  Result<int64_t> SetRolePermissions(const std::string& code, const std::string& text,
                                     const std::string& now);
  Result<std::vector<Role>> ListRoles();

 private:
  Result<std::optional<SignIn>> LoadSignIn(const std::string& where, const db::Params& params);
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
