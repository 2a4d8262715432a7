#include "internal/database/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "internal/base/text.h"
#include "internal/database/migrations.h"

namespace tidemarsh::db {

namespace {
// Set while the current thread holds the connection.
thread_local const Store* t_holder = nullptr;

void CheckNotHeld(const Store* s) {
  // Waiting here would wait for this very thread forever. It is a
  // programming error: fail the request (the server's guard answers 500 and
  // the holder's transaction rolls back as the stack unwinds) instead of
  // hanging or ending the program.
  if (t_holder == s) throw std::logic_error("database connection requested twice by one thread");
}
}  // namespace

Store::Conn::Conn(Store* store, std::shared_lock<std::shared_mutex> rd,
                  std::unique_lock<std::mutex> cn)
    : Querier(store->db_), rd_(std::move(rd)), cn_(std::move(cn)) {
  t_holder = store;
}

Store::Conn::~Conn() {
  if (cn_.owns_lock()) t_holder = nullptr;
}

Store::Tx::Tx(Conn conn) : Querier(conn.handle()), conn_(std::make_unique<Conn>(std::move(conn))) {}

Store::Tx::Tx(Tx&& o) noexcept : Querier(o.handle()), conn_(std::move(o.conn_)), done_(o.done_) {
  o.done_ = true;
}

Store::Tx::~Tx() {
  if (!done_ && conn_) sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Store::Tx::Commit() {
  if (done_) return Status::Error("事务已结束");
  char* err = nullptr;
  if (sqlite3_exec(handle(), "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(handle());
    sqlite3_free(err);
    return Status::Error(msg);  // the destructor rolls back
  }
  done_ = true;
  conn_.reset();  // release the connection: the caller goes on to log and answer
  return Status::OK();
}

Store::Store(std::string path, std::string dir, sqlite3* db)
    : path_(std::move(path)), dir_(std::move(dir)), db_(db) {}

Store::~Store() {
  if (db_) sqlite3_close_v2(db_);
}

Store::Conn Store::Acquire() {
  CheckNotHeld(this);
  // Passing the turnstile first lets a waiting WithExclusive in: the shared
  // lock alone prefers readers and a steady stream of requests would keep a
  // restore waiting for ever.
  { std::lock_guard turn(turnstile_); }
  std::shared_lock rd(mu_);
  std::unique_lock cn(conn_mu_);
  return Conn(this, std::move(rd), std::move(cn));
}

Result<Store::Tx> Store::Begin() {
  Conn c = Acquire();
  char* err = nullptr;
  if (sqlite3_exec(c.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(c.handle());
    sqlite3_free(err);
    return Status::Error(msg);
  }
  return Tx(std::move(c));
}

Result<int64_t> Store::Exec(std::string_view sql, const Params& p) {
  return Acquire().Exec(sql, p);
}
Result<Json> Store::Query(std::string_view sql, const Params& p) { return Acquire().Query(sql, p); }
Result<Json> Store::QueryOne(std::string_view sql, const Params& p) {
  return Acquire().QueryOne(sql, p);
}
Result<int64_t> Store::QueryInt(std::string_view sql, const Params& p) {
  return Acquire().QueryInt(sql, p);
}
Result<double> Store::QueryFloat(std::string_view sql, const Params& p) {
  return Acquire().QueryFloat(sql, p);
}
Result<std::string> Store::QueryText(std::string_view sql, const Params& p) {
  return Acquire().QueryText(sql, p);
}

Status Store::WithExclusive(const std::function<Status(sqlite3** db)>& fn) {
  CheckNotHeld(this);
  std::unique_lock turn(turnstile_);
  std::unique_lock wr(mu_);
  std::unique_lock cn(conn_mu_);
  turn.unlock();
  // Cleared however `fn` ends, a throw included: a holder left behind would
  // make every later request on this thread fail as a second acquisition.
  struct HolderGuard {
    explicit HolderGuard(const Store* s) { t_holder = s; }
    ~HolderGuard() { t_holder = nullptr; }
    HolderGuard(const HolderGuard&) = delete;
    HolderGuard& operator=(const HolderGuard&) = delete;
  } holder(this);
  return fn(&db_);
}

Result<sqlite3*> Store::OpenConnection(const std::string& path) {
  sqlite3* db = nullptr;
  // A plain path, never a URI: '#', '?' and '%' in folder names mean nothing.
  int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Status::Error(msg);
  }
  static const char* kPragmas[] = {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                                   "PRAGMA busy_timeout = 5000", "PRAGMA synchronous = NORMAL"};
  for (const char* p : kPragmas) {
    char* err = nullptr;
    if (sqlite3_exec(db, p, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      sqlite3_close_v2(db);
      return Status::Error(msg);
    }
  }
  return db;
}

Status RestrictToOwner(const std::string& dir, const std::string& path) {
#ifndef _WIN32
  // The file holds password hashes and the farm's figures: the folder is the
  // owner's alone (0700) and the database with its -wal and -shm companions
  // 0600. SQLite gives the companions the database file's mode, so the file
  // is made 0600 before SQLite first opens it. Wider modes of an earlier
  // install are narrowed here at every start.
  // A shared folder such as /tmp (sticky) is never the program's own.
  struct stat st {};
  if (!dir.empty() && ::stat(dir.c_str(), &st) == 0 && !(st.st_mode & S_ISVTX) &&
      ::chmod(dir.c_str(), 0700) != 0)
    return Status::Error("chmod " + dir + ": " + std::strerror(errno));
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error("open " + path + ": " + std::strerror(errno));
  ::close(fd);
  for (const std::string& f : {path, path + "-wal", path + "-shm"}) {
    if (::chmod(f.c_str(), 0600) != 0 && errno != ENOENT)
      return Status::Error("chmod " + f + ": " + std::strerror(errno));
  }
#endif
  return Status::OK();
}

Result<std::unique_ptr<Store>> Store::Open(const std::string& given) {
  std::string path = given;
#ifdef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Status::Error(ec.message());
  }
  TM_RETURN_IF_ERROR(RestrictToOwner(dir, path));
  auto db = OpenConnection(path);
  if (!db.ok()) return db.status();
  std::unique_ptr<Store> store(new Store(given, dir, *db));
  TM_RETURN_IF_ERROR(store->Migrate());
  TM_RETURN_IF_ERROR(store->Seed());
  TM_RETURN_IF_ERROR(store->SeedDemo());
  return store;
}

std::vector<std::string> SplitSQL(const std::string& script) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find(';', start);
    if (end == std::string::npos) end = script.size();
    std::string piece = Trim(std::string_view(script).substr(start, end - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

Status Store::Migrate() {
  Conn c = Acquire();
  return UpgradeSchema(c.handle());
}

}  // namespace tidemarsh::db
