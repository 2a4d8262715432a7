#include "internal/database/migrations.h"

#include <set>

#include "internal/base/crypto.h"
#include "internal/database/store.h"

namespace tidemarsh::db {

namespace {

Status ExecPlain(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return Status::Error(msg);
  }
  return Status::OK();
}

}  // namespace

const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> kMigrations = {
      // Appended in order; see the contract in migrations.h.
      {"sys_user_must_change_password",
       [](Querier& q) -> Status {
         auto added = q.Exec(
             "ALTER TABLE sys_user ADD COLUMN must_change_password INTEGER NOT NULL DEFAULT 0");
         if (!added.ok()) return added.status();
         // Accounts that still sign in with the published default password.
         std::vector<std::pair<int64_t, std::string>> users;
         TM_RETURN_IF_ERROR(q.Each("SELECT id, password_hash FROM sys_user WHERE is_deleted = 0",
                                   {}, [&](const Stmt& s) {
                                     users.emplace_back(s.Int(0), s.Text(1));
                                     return true;
                                   }));
         for (const auto& [id, hash] : users) {
           if (!VerifyPassword(kDefaultAdminPassword, hash)) continue;
           auto up = q.Exec("UPDATE sys_user SET must_change_password = 1 WHERE id = ?", {id});
           if (!up.ok()) return up.status();
         }
         return Status::OK();
       }},
  };
  return kMigrations;
}

Status UpgradeSchema(sqlite3* db) { return UpgradeSchema(db, Migrations()); }

Status UpgradeSchema(sqlite3* db, const std::vector<Migration>& migrations) {
  Querier q(db);
  for (const std::string& stmt : SplitSQL(SchemaScript())) {
    auto r = q.Exec(stmt);
    if (!r.ok()) return Status::Error("执行建表语句失败: " + r.message());
  }
  auto n = q.QueryInt("SELECT COUNT(*) FROM schema_version");
  if (!n.ok()) return n.status();
  if (*n == 0) {
    auto r = q.Exec("INSERT INTO schema_version(version) VALUES (1)");
    if (!r.ok()) return r.status();
  }
  auto made = q.Exec(
      "CREATE TABLE IF NOT EXISTS schema_migration ("
      " name TEXT PRIMARY KEY, applied_at TEXT NOT NULL DEFAULT '')");
  if (!made.ok()) return made.status();

  std::set<std::string> applied;
  TM_RETURN_IF_ERROR(q.Each("SELECT name FROM schema_migration", {}, [&](const Stmt& s) {
    applied.insert(s.Text(0));
    return true;
  }));
  for (const Migration& m : migrations) {
    if (applied.count(m.name)) continue;
    TM_RETURN_IF_ERROR(ExecPlain(db, "BEGIN IMMEDIATE"));
    Status st = m.apply(q);
    if (st.ok()) {
      auto rec = q.Exec(
          "INSERT INTO schema_migration(name, applied_at) "
          "VALUES (?, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))",
          {std::string(m.name)});
      if (!rec.ok()) st = rec.status();
    }
    if (st.ok()) st = ExecPlain(db, "COMMIT");
    if (!st.ok()) {
      (void)ExecPlain(db, "ROLLBACK");  // the failure above is the one to report
      return Status::Error(std::string("数据库升级失败（") + m.name + "）: " + st.message());
    }
  }
  return Status::OK();
}

}  // namespace tidemarsh::db
