#pragma once

#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/server/user.h"

namespace tidemarsh::server {

class Server;

struct LoadedUser {
  UserPtr user;
  std::string password_hash;
  // The account still has the published default password.
  bool must_change_password = false;
};

// The live account with this user name (exact match) and its role; fails for
// an unknown or deleted account, a missing role, or a disabled account.
Result<LoadedUser> loadUser(db::Querier& q, const std::string& username);
// The same by id, without the hash.
Result<UserPtr> userByID(db::Querier& q, int64_t id);
// The same by id, with the hash and the flag.
Result<LoadedUser> loadUserByID(db::Querier& q, int64_t id);

// The value of `sys_user.must_change_password` for a password being stored.
int64_t mustChangeFlag(std::string_view password);
// True when the password holds a NUL character: bcrypt reads a password only
// up to the first one, so "pw\0anything" would pass for "pw". Refused
// wherever a password is typed.
inline bool hasNul(std::string_view password) {
  return password.find('\0') != std::string_view::npos;
}

// Brings the sessions of account `id` in line with its stored row: refreshed
// when the account is live and enabled, ended otherwise.
void syncSessions(Server& srv, int64_t id);

}  // namespace tidemarsh::server
