#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidemarsh::db {
class Store;
}

namespace tidemarsh::server {

struct Ctx;

// Appends one row to the operation log for a change made by the request's
// account. Runs on the plain connection, so callers commit first. A failed
// insert is ignored: the answer never depends on the log.
void addLog(Ctx& c, std::string_view module, std::string_view action, std::string_view target,
            std::string_view detail);

// The sign-in row: module "用户登录", address always "127.0.0.1".
void addLoginLog(db::Store& store, std::string_view username, int64_t user_id,
                 std::string_view action, std::string_view detail);

}  // namespace tidemarsh::server
