#include "internal/server/oplog.h"

#include "internal/base/dates.h"
#include "internal/server/context.h"

namespace tidemarsh::server {

namespace {
void Insert(db::Store& store, std::string_view username, int64_t user_id, std::string_view module,
            std::string_view action, std::string_view target, std::string_view detail,
            const std::string& ip) {
  (void)store.Exec(
      "INSERT INTO sys_log(log_time, username, user_id, module, action, target, before_val, "
      "after_val, detail, ip) VALUES (?, ?, ?, ?, ?, ?, '', '', ?, ?)",
      {Now(), std::string(username), user_id, std::string(module), std::string(action),
       std::string(target), std::string(detail), ip});
}
}  // namespace

void addLog(Ctx& c, std::string_view module, std::string_view action, std::string_view target,
            std::string_view detail) {
  std::string username = c.user ? c.user->username : std::string();
  int64_t id = c.user ? c.user->id : 0;
  Insert(c.store(), username, id, module, action, target, detail, c.ClientIP());
}

Result<Json> CommitAndLog(Ctx& c, db::Store::Tx& tx, const LogEntry& entry, Json data) {
  TM_RETURN_IF_ERROR(tx.Commit());
  addLog(c, entry.module, entry.action, entry.target, entry.detail);
  if (data.is_null()) return OkData();
  return data;
}

void AddLogFor(db::Store& store, std::string_view username, int64_t user_id,
               const LogEntry& entry) {
  Insert(store, username, user_id, entry.module, entry.action, entry.target, entry.detail,
         "127.0.0.1");
}

void addLoginLog(db::Store& store, std::string_view username, int64_t user_id,
                 std::string_view action, std::string_view detail) {
  Insert(store, username, user_id, "用户登录", action, "", detail, "127.0.0.1");
}

}  // namespace tidemarsh::server
