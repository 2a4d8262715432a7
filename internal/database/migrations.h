#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::db {

// One change of the schema after the base script. A migration is applied once
// per database file, inside its own transaction, and recorded by name in
// `schema_migration`; names, not numbers, so that work done on separate
// branches never collides. The list is append-only: a released migration is
// never edited or removed, and a new one goes at the end.
struct Migration {
  const char* name;
  // Runs inside the migration's transaction. Data already in the file must
  // come through unchanged (ALTER TABLE ADD COLUMN, new tables, backfills).
  std::function<Status(Querier&)> apply;
};

// Every migration, in the order they are applied.
const std::vector<Migration>& Migrations();

// Brings the database on `db` up to this program's schema: the base script
// (CREATE ... IF NOT EXISTS), then each migration the file has not recorded.
// A failed migration rolls back alone and stops the upgrade; the error names it.
Status UpgradeSchema(sqlite3* db);
// The same with a list of one's own (tests).
Status UpgradeSchema(sqlite3* db, const std::vector<Migration>& migrations);

}  // namespace tidemarsh::db
