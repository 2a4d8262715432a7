#pragma once

#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/server/user.h"

namespace tidemarsh::server {

class Server;

struct LoadedUser {
  UserPtr user;
  std::string password_hash;
};

// The live account with this user name (exact match) and its role; fails for
// an unknown or deleted account, a missing role, or a disabled account.
Result<LoadedUser> loadUser(db::Querier& q, const std::string& username);
// The same by id, without the hash.
Result<UserPtr> userByID(db::Querier& q, int64_t id);

// Brings the sessions of account `id` in line with its stored row: refreshed
// when the account is live and enabled, ended otherwise.
void syncSessions(Server& srv, int64_t id);

}  // namespace tidemarsh::server
