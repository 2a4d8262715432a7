#pragma once

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::db {

// The administrator's password in a new database unless the installation
// sets TIDEMARSH_ADMIN_PASSWORD. The sign-in page shows it while an account
// still has it, so such an account is asked to change it
// (`sys_user.must_change_password`).
inline constexpr const char* kDefaultAdminPassword = "pearl905";

// One backup file as its index row records it.
struct BackupInfo {
  int64_t id = 0;  // 0 when the file was written but its index row was not
  std::string file_path;
  int64_t size = 0;
  std::string sha256;
  std::string created_at;
};

// The open database: one SQLite connection shared by every request.
//
// A request holds the connection exclusively for the length of one statement
// (the convenience calls below), of a `Conn` or of a transaction (`Tx`), so a
// statement of another request never runs inside someone else's transaction.
// The reader-writer lock `mu_` is taken shared by every holder and exclusive
// only while a restore replaces the database file.
//
// A thread that already holds the connection must not ask for it again: that
// would wait for itself forever, so it is treated as a programming error and
// throws std::logic_error (the HTTP layer answers 500; the holder rolls back).
class Store {
 public:
  // Opens (creating as needed) the database at `path`, creates missing tables
  // and inserts the seed and demonstration data into an empty database.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The connection held for several statements without a transaction.
  class Conn : public Querier {
   public:
    Conn(Conn&&) noexcept = default;
    ~Conn();

   private:
    friend class Store;
    Conn(Store* store, std::shared_lock<std::shared_mutex> rd, std::unique_lock<std::mutex> cn);
    std::shared_lock<std::shared_mutex> rd_;
    std::unique_lock<std::mutex> cn_;
  };

  // A transaction (BEGIN IMMEDIATE). It holds the connection until a
  // successful Commit (which releases it at once, so the caller may log right
  // after) or destruction; destruction without a successful Commit rolls back.
  // REQUIRES: no statement runs through the Tx after a successful Commit.
  class Tx : public Querier {
   public:
    Tx(Tx&& o) noexcept;
    ~Tx();
    Status Commit();

   private:
    friend class Store;
    explicit Tx(Conn conn);
    std::unique_ptr<Conn> conn_;
    bool done_ = false;
  };

  Conn Acquire();
  Result<Tx> Begin();

  // One statement on the plain connection.
  Result<int64_t> Exec(std::string_view sql, const Params& params = {});
  Result<Json> Query(std::string_view sql, const Params& params = {});
  Result<Json> QueryOne(std::string_view sql, const Params& params = {});
  Result<int64_t> QueryInt(std::string_view sql, const Params& params = {});
  Result<double> QueryFloat(std::string_view sql, const Params& params = {});
  Result<std::string> QueryText(std::string_view sql, const Params& params = {});

  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_; }

  // The folder of backup files: "backups" beside the database file.
  std::string BackupDir() const;

  // Copies the live database (VACUUM INTO, so the write-ahead log is
  // included) to BackupDir()/tidemarsh_YYYYMMDD_HHMMSS.db, readable only by
  // the owner, and indexes it with its size and SHA-256. A second backup
  // within the same second fails, since the name is taken.
  Result<BackupInfo> CreateBackup();
  // The newest 100 index rows whose files still exist, newest first.
  Result<std::vector<BackupInfo>> ListBackups();
  // Replaces the live database's contents with backup `id`. The file is
  // copied aside and checked first (digest, SQLite integrity, this program's
  // tables); a safety backup of the live database is made under the
  // exclusive lock; then the pages are copied into the live connection in
  // one transaction. On any failure the live database is unchanged. Index
  // rows of backups whose files exist and that the restored index lacks are
  // added to it. The error's text is the message for the user.
  Status RestoreBackup(int64_t id);

  // Runs `fn` with the database handle while no request holds it and no other
  // may start: the way to replace the database under the running program.
  // `fn` may close the handle and store a new one in `*db`.
  Status WithExclusive(const std::function<Status(sqlite3** db)>& fn);

  // Opens a connection to `path` with the program's pragmas, in this order:
  // foreign_keys on, WAL journal, busy_timeout 5000 ms, synchronous NORMAL.
  static Result<sqlite3*> OpenConnection(const std::string& path);

 private:
  Store(std::string path, std::string dir, sqlite3* db);
  Status Migrate();
  Status Seed();
  Status SeedDemo();

  std::string path_;
  std::string dir_;
  std::shared_mutex mu_;
  std::mutex turnstile_;  // held by WithExclusive while it waits for mu_
  std::mutex conn_mu_;
  sqlite3* db_;
};

// Makes `dir` 0700 and the database file `path` (created when missing) with
// its -wal and -shm companions 0600. Runs at every open.
Status RestrictToOwner(const std::string& dir, const std::string& path);

// The compiled-in schema script and its statements split at ";".
const std::string& SchemaScript();
std::vector<std::string> SplitSQL(const std::string& script);

}  // namespace tidemarsh::db
