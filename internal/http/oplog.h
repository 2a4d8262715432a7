#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/store.h"
#include "internal/http/router.h"

namespace tidemarsh::http {

struct Ctx;

// Appends one row to the operation log for a change made by the request's
// account. Runs on the plain connection, so callers commit first. A failed
// insert is ignored: the answer never depends on the log.
void addLog(Ctx& c, std::string_view module, std::string_view action, std::string_view target,
            std::string_view detail);

// One row of the operation log, as a write handler describes its change.
struct LogEntry {
  std::string module;
  std::string action;
  std::string target;
  std::string detail;
};

// The end of every write handler: commits `tx`, then (the connection released)
// logs `entry` and returns `data` to answer ({ok: true} unless given). A
// failed commit is the answer instead, and nothing is logged.
Result<Json> CommitAndLog(Ctx& c, db::Store::Tx& tx, const LogEntry& entry, Json data = nullptr);

// The row of a change made on an account's behalf after its request was
// answered (an import committed by the worker). A failed insert is ignored.
void AddLogFor(db::Store& store, std::string_view username, int64_t user_id, const LogEntry& entry);

// The sign-in row: module "用户登录", address "127.0.0.1" unless given (a
// sign-in over the LAN gives the client's).
void addLoginLog(db::Store& store, std::string_view username, int64_t user_id,
                 std::string_view action, std::string_view detail,
                 std::string_view ip = "127.0.0.1");

}  // namespace tidemarsh::http
