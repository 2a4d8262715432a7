#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "internal/database/sqlite.h"
#include "internal/server/user.h"

namespace tidemarsh::server {

struct Ctx;

// The fixed catalogues of menu and action keys, as lists of {key, name}.
const Json& MenuCatalogue();
const Json& ActionCatalogue();

// Pure predicates over an account (the role "owner" passes every check; the
// action "*" passes every action check; there is no menu wildcard).
bool userHasMenu(const User* u, std::string_view key);
bool userHasAction(const User* u, std::string_view key);

// Checks for handlers. On refusal they have answered 403 FORBIDDEN and return
// false; the handler stops.
bool requireMenu(Ctx& c, std::string_view key);
bool requireAnyMenu(Ctx& c, std::initializer_list<std::string_view> keys);
bool requireAction(Ctx& c, std::string_view key);

// The pond scope of a "worker": an SQL fragment " AND <column> IN (?,...)"
// with its parameters (" AND 1=0" for a worker without ponds; empty for every
// other role). `column` is always a fixed column name chosen by the handler.
struct Scope {
  std::string sql;
  db::Params params;
};
Scope pondScope(const User* u, std::string_view column);

// Refuses (403 "仅可查看本人负责的塘口") a worker acting on a pond it does
// not hold; returns true when it has refused.
bool scopeDenied(Ctx& c, int64_t pond_id);

}  // namespace tidemarsh::server
