/*
 * Builds operation log rows from a request, from a change made outside one, or from a sign-in, and
 * passes each to Append, which stamps the time and inserts it on a connection acquired for that
 * purpose. CommitAndLog fixes the order for write handlers: commit, then log, then answer.
 */
#include "internal/http/oplog.h"

#include "internal/base/dates.h"
#include "internal/domain/oplog.h"
#include "internal/http/context.h"

namespace tidemarsh::http {

namespace {
void Append(db::Store& store, domain::LogRow row) {
  // The time of logging, set here for every row, so callers need not fill it in.
  row.log_time = Now();
  auto conn = store.Acquire();
  // A failed insert is ignored: the change it describes is committed, and
  // the answer never depends on the log.
  Status logged = domain::AppendLog(conn, row);
  (void)logged;
}
}  // namespace

void addLog(Ctx& c, std::string_view module, std::string_view action, std::string_view target,
            std::string_view detail) {
  domain::LogRow row;
  // A request without an account is logged with an empty name and id 0.
  row.username = c.user ? c.user->username : std::string();
  row.user_id = c.user ? c.user->id : 0;
  row.module = module;
  row.action = action;
  row.target = target;
  row.detail = detail;
  row.ip = c.ClientIP();
  Append(c.store(), std::move(row));
}

Result<Json> CommitAndLog(Ctx& c, db::Store::Tx& tx, const LogEntry& entry, Json data) {
  TM_RETURN_IF_ERROR(tx.Commit());
  addLog(c, entry.module, entry.action, entry.target, entry.detail);
  // Null stands for "no data given", so a handler cannot answer a JSON null through here.
  if (data.is_null()) return OkData();
  return data;
}

void AddLogFor(db::Store& store, std::string_view username, int64_t user_id,
               const LogEntry& entry) {
  domain::LogRow row;
  row.username = username;
  row.user_id = user_id;
  row.module = entry.module;
  row.action = entry.action;
  row.target = entry.target;
  row.detail = entry.detail;
  // There is no Ctx here to ask for a client address.
  row.ip = "127.0.0.1";
  Append(store, std::move(row));
}

void addLoginLog(db::Store& store, std::string_view username, int64_t user_id,
                 std::string_view action, std::string_view detail, std::string_view ip) {
  domain::LogRow row;
  row.username = username;
  row.user_id = user_id;
  row.module = "用户登录";
  row.action = action;
  row.detail = detail;
  row.ip = ip;
  Append(store, std::move(row));
}

}  // namespace tidemarsh::http
