/*
 * Recomputes the summaries, feed totals and search indexes, and compares the summaries with the
 * records. The file repair takes the database for itself, upgrades the schema and then runs the
 * same rebuild inside its own transaction. The self-check reads its parameter first and only
 * reports to the log.
 */
#include "internal/domain/derived.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "internal/base/text.h"
#include "internal/database/migrations.h"
#include "internal/database/search_index.h"
#include "internal/database/summaries.h"

namespace tidemarsh::domain {

// The counts are read through the same querier after the rebuild, so they include its uncommitted
// rows. Batches marked deleted are counted too.
Result<RebuildCounts> RebuildDerived(db::Querier& q) {
  TM_RETURN_IF_ERROR(db::RebuildSummaries(q));
  TM_RETURN_IF_ERROR(db::RebuildSearchIndexes(q));
  RebuildCounts n;
  TM_ASSIGN_OR_RETURN(n.summary_rows, q.QueryInt("SELECT COUNT(*) FROM month_summary"));
  TM_ASSIGN_OR_RETURN(n.day_rows, q.QueryInt("SELECT COUNT(*) FROM day_summary"));
  TM_ASSIGN_OR_RETURN(n.batches, q.QueryInt("SELECT COUNT(*) FROM batch"));
  return n;
}

namespace {

constexpr size_t kShownDifferences = 20;

// The message is copied before sqlite3_free releases SQLite's buffer. Busy and locked both become
// the conflict that tells the user to close the program.
Status Run(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return Status::OK();
  const int code = sqlite3_errcode(db);
  std::string msg = err ? err : sqlite3_errmsg(db);
  sqlite3_free(err);
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
    return Status::Conflict("程序正在使用该数据文件，请先退出程序");
  return Status::Error(msg);
}

}  // namespace

Result<RebuildCounts> RebuildDerivedFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return Status::NotFound("数据文件不存在: " + path);
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : "无法打开数据文件";
    // SQLite can hand back a handle even when opening fails, so it is closed here too; closing
    // null does nothing.
    sqlite3_close_v2(raw);
    return Status::Error(msg);
  }
  // From here every early return closes the connection, which rolls back an open transaction and
  // releases the file lock.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  // Exclusive locking keeps the file's lock from the first transaction to the
  // close: taken before anything else reads it, it fails at once while any
  // other connection (the running program's) has the file open.
  TM_RETURN_IF_ERROR(Run(raw, "PRAGMA foreign_keys = ON"));
  TM_RETURN_IF_ERROR(Run(raw, "PRAGMA locking_mode = EXCLUSIVE"));
  TM_RETURN_IF_ERROR(Run(raw, "BEGIN EXCLUSIVE"));
  TM_RETURN_IF_ERROR(Run(raw, "COMMIT"));
  TM_RETURN_IF_ERROR(db::UpgradeSchema(raw));
  TM_RETURN_IF_ERROR(Run(raw, "BEGIN IMMEDIATE"));
  db::Querier q(raw);
  Result<RebuildCounts> n = RebuildDerived(q);
  if (!n.ok()) {
    (void)Run(raw, "ROLLBACK");  // the rebuild's own error is the one to report
    return n.status();
  }
  TM_RETURN_IF_ERROR(Run(raw, "COMMIT"));
  return n;
}

Result<std::vector<std::string>> CheckDerived(db::Querier& q) {
  return db::CheckSummaries(q, kShownDifferences);
}

bool DerivedSelfCheckEnabled(db::Querier& q) {
  auto v =
      q.QueryText("SELECT value FROM sys_config WHERE key = ?", {std::string(kDerivedSelfCheck)});
  // A missing or unreadable parameter counts as off; " 1 " is trimmed and turns the check on.
  return v.ok() && Trim(*v) == "1";
}

void RunDerivedSelfCheck(db::Querier& q, std::FILE* log) {
  if (!DerivedSelfCheckEnabled(q)) return;
  auto found = CheckDerived(q);
  if (!found.ok()) {
    std::fprintf(log, "汇总自检失败: %s\n", found.message().c_str());
  } else if (found->empty()) {
    std::fprintf(log, "汇总自检: 汇总数据与记录一致\n");
  } else {
    std::fprintf(log, "汇总自检: 汇总数据与记录不一致（报表数字可能有误）:\n");
    for (const std::string& line : *found) std::fprintf(log, "  %s\n", line.c_str());
    // A list that reaches the cap may have been cut short, so the log says so.
    if (found->size() >= kShownDifferences)
      std::fprintf(log, "  ……只列出前 %zu 处\n", kShownDifferences);
    std::fprintf(log, "汇总自检: 请退出程序后运行 tidemarsh --rebuild-derived 重建\n");
  }
  std::fflush(log);
}

}  // namespace tidemarsh::domain
