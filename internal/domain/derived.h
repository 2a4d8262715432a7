#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// The rows the program derives from its records and keeps in step with them
// in each write transaction: the month summaries and the batches' feed
// totals (internal/database/summaries.h) and the lists' keyword indexes
// (internal/database/search_index.h). Whatever else is derived from the
// records is rebuilt by RebuildDerived too, so that one call puts a file
// changed behind the program's back right.

struct RebuildCounts {
  int64_t summary_rows = 0;  // month rows
  int64_t day_rows = 0;
  int64_t batches = 0;
};

// Recomputes every derived row from the records. REQUIRES: inside a write
// transaction, which the caller commits.
Result<RebuildCounts> RebuildDerived(db::Querier& q);

// The whole repair of a stopped program's file at `path`: opens it alone
// (SQLite's exclusive locking, so a program still using the file refuses it
// with kConflict "程序正在使用该数据文件，请先退出程序", and no program can
// open it until this returns), upgrades its schema as a start would, then
// rebuilds in one transaction. A missing file is kNotFound.
Result<RebuildCounts> RebuildDerivedFile(const std::string& path);

// The differences between the kept derived rows and a recomputation from
// the records, one line each (at most 20); empty when they agree. Reads only.
Result<std::vector<std::string>> CheckDerived(db::Querier& q);

// The business parameter that turns the start-up self-check on: "1" runs it,
// anything else (or none, the default) does not.
inline constexpr const char* kDerivedSelfCheck = "derived_self_check";
bool DerivedSelfCheckEnabled(db::Querier& q);

// The start-up self-check: when the parameter is on, compares the derived
// rows with the records and writes what it found to `log`: one line when
// they agree, else a line per difference and how to repair them. Never
// fails the start: an error of its own is written as one line too.
void RunDerivedSelfCheck(db::Querier& q, std::FILE* log);

}  // namespace tidemarsh::domain
