#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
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

// The open database: one writer connection and a small pool of read-only
// connections.
//
// A request holds a connection exclusively for the length of one statement
// (the convenience calls below), of a `Conn` or of a transaction (`Tx`). The
// writer serves every transaction and every request not marked read-only, so
// a statement of another request never runs inside someone else's
// transaction. A thread inside a `ReadOnlyScope` (the HTTP frame opens one
// for each GET request) is handed one of up to kMaxReaders read-only
// connections instead: readers run beside each other and beside the writer
// (WAL), each `Conn` inside one read transaction, so it sees one committed
// state from its first statement to its end. A reader refuses writes: a
// statement that could write throws std::logic_error, and so does Begin().
//
// The reader-writer lock `mu_` is taken shared by every holder and exclusive
// only while a restore replaces the database's contents; that waits for
// every reader and writer holder, and the readers are closed and opened anew
// afterwards, so none sees a half-restored file.
//
// A thread that already holds a connection must not ask for one again: that
// could wait for itself forever, so it is treated as a programming error and
// throws std::logic_error (the HTTP layer answers 500; the holder rolls back).
class Store {
 public:
  // Opens (creating as needed) the database at `path`, creates missing tables
  // and inserts the seed and demonstration data into an empty database.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The most read-only connections open at once; they are opened on demand.
  static constexpr int kMaxReaders = 8;

  // While alive, the connections this thread asks for are read-only ones
  // (when `active`). Scopes nest; the innermost decides.
  class ReadOnlyScope {
   public:
    explicit ReadOnlyScope(bool active = true);
    ~ReadOnlyScope();
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

   private:
    bool saved_;
  };
  // Whether this thread is inside an active ReadOnlyScope.
  static bool ReadOnlyThread();

  // A connection with its kept statements.
  struct Connection {
    sqlite3* db = nullptr;
    StmtCache cache;
    CountMemo counts;  // a reader's only
  };

  // A connection held for several statements without a write transaction.
  class Conn : public Querier {
   public:
    Conn(Conn&& o) noexcept;
    ~Conn();
    bool IsReader() const { return reader_ != nullptr; }

   private:
    friend class Store;
    Conn(Store* store, std::shared_lock<std::shared_mutex> rd, std::unique_lock<std::mutex> cn);
    Conn(Store* store, std::shared_lock<std::shared_mutex> rd, Connection* reader);
    Store* store_;
    std::shared_lock<std::shared_mutex> rd_;
    std::unique_lock<std::mutex> cn_;
    Connection* reader_ = nullptr;  // a reader of the pool, or null for the writer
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

  // The writer, or inside a ReadOnlyScope a reader.
  Conn Acquire();
  // A write transaction on the writer. Throws std::logic_error inside a
  // ReadOnlyScope.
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

  // Copies the live database (SQLite's backup API, so the write-ahead log is
  // included; the copy is a rollback-journal file) to
  // BackupDir()/tidemarsh_YYYYMMDD_HHMMSS.db, readable only by the owner, and
  // indexes it with its size and SHA-256. A name taken within the same second
  // gets a counter ("…_2.db"). Holds the writer throughout; reads go on.
  Result<BackupInfo> CreateBackup();
  // The newest 100 index rows whose files still exist, newest first.
  Result<std::vector<BackupInfo>> ListBackups();
  // Replaces the live database's contents with backup `id`. The file is
  // copied aside, its digest computed on the way, and checked first (the
  // digest; then quick_check when the digest proved the bytes, else the full
  // integrity_check; this program's tables); a safety backup of the live database is made under the
  // exclusive lock; then the pages are copied into the live connection in
  // one transaction. On any failure the live database is unchanged. Index
  // rows of backups whose files exist and that the restored index lacks are
  // added to it. The error's text is the message for the user.
  Status RestoreBackup(int64_t id);

  // Runs `fn` with the writer's handle while no request holds any connection
  // and none may start: the way to replace the database under the running
  // program. `fn` may close the handle and store a new one in `*db`. The
  // writer's kept statements are dropped before, and every reader is closed
  // after (to be opened again on demand).
  Status WithExclusive(const std::function<Status(sqlite3** db)>& fn);

  // Measures every index for the planner (ANALYZE): run on the first open of
  // a file that has no statistics for its tables yet (a new one, after its
  // first rows). Begin() runs PRAGMA optimize at most once an hour, and so
  // does closing, which analyses again the tables that have grown manyfold.
  Status RefreshStatistics();

  // Readers open now (tests).
  int OpenReaders();

  // Opens a connection to `path` with the program's pragmas, in this order:
  // foreign_keys on, WAL journal, busy_timeout 5000 ms, synchronous NORMAL.
  static Result<sqlite3*> OpenConnection(const std::string& path);

 private:
  Store(std::string path, std::string dir, sqlite3* db);
  // Opens a read-only connection to the database with the program's pragmas.
  Result<sqlite3*> OpenReader() const;
  Status Migrate();
  Status Seed();
  Status SeedDemo();

  Connection* TakeReader();
  void GiveReader(Connection* r);
  void CloseReaders();
  void MaybeRefreshStatistics();

  std::string path_;
  std::string dir_;
  std::shared_mutex mu_;
  std::mutex turnstile_;  // held by WithExclusive while it waits for mu_
  std::mutex conn_mu_;    // the writer
  Connection writer_;
  std::chrono::steady_clock::time_point analyzed_at_;  // under conn_mu_

  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  std::vector<std::unique_ptr<Connection>> readers_;  // every open reader
  std::vector<Connection*> idle_;                     // those not held
};

// Makes `dir` 0700 and the database file `path` (created when missing) with
// its -wal and -shm companions 0600. Runs at every open.
Status RestrictToOwner(const std::string& dir, const std::string& path);

// The compiled-in schema script and its statements split at ";".
const std::string& SchemaScript();
std::vector<std::string> SplitSQL(const std::string& script);

}  // namespace tidemarsh::db
