#include "internal/domain/oplog.h"

#include "internal/database/search_index.h"

namespace tidemarsh::domain {

// The log is one table with two statements: its SQL stays beside its type.

Status AppendLog(db::Querier& q, const LogRow& row) {
  return q
      .Exec(
          "INSERT INTO sys_log(log_time, username, user_id, module, action, target, before_val, "
          "after_val, detail, ip) VALUES (?, ?, ?, ?, ?, ?, '', '', ?, ?)",
          {row.log_time, row.username, row.user_id, row.module, row.action, row.target, row.detail,
           row.ip})
      .status();
}

Result<db::ListPage> ListLogs(db::Querier& q, const LogFilter& filter, const db::Page& page) {
  db::ListQuery list;
  list.AtLeast("log_time", filter.date_from)
      .AtMost("log_time", filter.date_to.empty() ? "" : filter.date_to + " 23:59:59")
      .Equal("username", filter.username)
      .Equal("module", filter.module)
      .Search({db::kLogSearch, "id"}, {"target", "detail", "action"}, filter.keyword);
  return list.Fetch(q, "SELECT COUNT(*) FROM sys_log",
                    "SELECT id, log_time, username, user_id, module, action, target, before_val, "
                    "after_val, detail, ip FROM sys_log",
                    db::NewestFirst{"sys_log", "sys_log", ""}, page);
}

}  // namespace tidemarsh::domain
