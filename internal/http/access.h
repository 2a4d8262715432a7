#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/pond.h"
#include "internal/http/sessions.h"

namespace tidemarsh::http {

using Json = nlohmann::ordered_json;

struct Ctx;

// The fixed catalogues of menu and action keys, as lists of {key, name}.
const Json& MenuCatalogue();
const Json& ActionCatalogue();

// Pure predicates over an account (the role "owner" passes every check; the
// action "*" passes every action check; there is no menu wildcard).
bool userHasMenu(const User* u, std::string_view key);
bool userHasAction(const User* u, std::string_view key);

// The checks of a handler that returns Result<Json>, made in this order
// before the body is read: menu, action, pond scope. Each is OK or a
// kForbidden with the refusal's message.
Status CheckMenu(const Ctx& c, std::string_view key);
Status CheckAnyMenu(const Ctx& c, std::initializer_list<std::string_view> keys);
Status CheckAction(const Ctx& c, std::string_view key);
// "仅可查看本人负责的塘口" for a worker acting on a pond it does not hold.
Status CheckPondScope(const Ctx& c, int64_t pond_id);
// CheckPondScope on the body's `pond_id`, read alone before the rest of the
// body is read or judged. A body that cannot be read, or names no pond, is
// left to the body's own checks.
Status CheckBodyPondScope(const Ctx& c);
// The ponds the signed-in account may see: a worker's list, else every pond.
domain::PondScope PondScopeOf(const Ctx& c);

}  // namespace tidemarsh::http
