#pragma once

#include <cstdint>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// One row of the operation log: who changed what, written after the change
// was committed. Rows are never changed or deleted.
struct LogRow {
  std::string log_time;  // "YYYY-MM-DD HH:MM:SS"
  std::string username;
  int64_t user_id = 0;
  std::string module;
  std::string action;
  std::string target;
  std::string detail;
  std::string ip;
};

// The filters of the log list; empty values filter nothing.
struct LogFilter {
  std::string date_from;  // log_time on or after it
  std::string date_to;    // log_time on or before the end of that day
  std::string username;   // exactly this user name
  std::string module;     // exactly this module
  std::string keyword;    // target, detail or action contains it
};

// Appends the row (before_val and after_val empty).
Status AppendLog(db::Querier& q, const LogRow& row);

// One page of the log, newest first: id, log_time, username, user_id,
// module, action, target, before_val, after_val, detail, ip.
Result<db::ListPage> ListLogs(db::Querier& q, const LogFilter& filter, const db::Page& page);

}  // namespace tidemarsh::domain
