#pragma once

#include "internal/database/list_query.h"

namespace tidemarsh::api {

// The keyword rule of every list lives with db::ListQuery; lists not yet
// built on it take the pattern from there.
using db::LikeContains;

}  // namespace tidemarsh::api
