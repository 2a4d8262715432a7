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
// Set while the current thread holds a connection.
thread_local const Store* t_holder = nullptr;
// Set inside an active ReadOnlyScope.
thread_local bool t_read_only = false;

constexpr auto kStatisticsEvery = std::chrono::hours(1);

void CheckNotHeld(const Store* s) {
  // Waiting here could wait for this very thread forever. It is a
  // programming error: fail the request (the server's guard answers 500 and
  // the holder's transaction rolls back as the stack unwinds) instead of
  // hanging or ending the program.
  if (t_holder == s) throw std::logic_error("database connection requested twice by one thread");
}

int ExecPlain(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

Status ExecScript(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return Status::Error(msg);
  }
  return Status::OK();
}
}  // namespace

Store::ReadOnlyScope::ReadOnlyScope(bool active) : saved_(t_read_only) { t_read_only = active; }
Store::ReadOnlyScope::~ReadOnlyScope() { t_read_only = saved_; }
bool Store::ReadOnlyThread() { return t_read_only; }

Store::Conn::Conn(Store* store, std::shared_lock<std::shared_mutex> rd,
                  std::unique_lock<std::mutex> cn)
    : Querier(store->writer_.db, &store->writer_.cache, t_read_only),
      store_(store),
      rd_(std::move(rd)),
      cn_(std::move(cn)) {
  t_holder = store;
}

Store::Conn::Conn(Store* store, std::shared_lock<std::shared_mutex> rd, Connection* reader)
    : Querier(reader->db, &reader->cache, /*read_only=*/true, &reader->counts),
      store_(store),
      rd_(std::move(rd)),
      reader_(reader) {
  t_holder = store;
  // One snapshot for every statement of this holder.
  ExecPlain(reader->db, "BEGIN");
}

Store::Conn::Conn(Conn&& o) noexcept
    : Querier(o),
      store_(o.store_),
      rd_(std::move(o.rd_)),
      cn_(std::move(o.cn_)),
      reader_(o.reader_) {
  o.reader_ = nullptr;
}

Store::Conn::~Conn() {
  if (reader_) {
    if (ExecPlain(reader_->db, "COMMIT") != SQLITE_OK) ExecPlain(reader_->db, "ROLLBACK");
    store_->GiveReader(reader_);
    t_holder = nullptr;
  } else if (cn_.owns_lock()) {
    t_holder = nullptr;
  }
}

Store::Tx::Tx(Conn conn) : Querier(conn), conn_(std::make_unique<Conn>(std::move(conn))) {}

Store::Tx::Tx(Tx&& o) noexcept : Querier(o), conn_(std::move(o.conn_)), done_(o.done_) {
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
    : path_(std::move(path)), dir_(std::move(dir)), analyzed_at_(std::chrono::steady_clock::now()) {
  writer_.db = db;
}

Store::~Store() {
  CloseReaders();
  writer_.cache.Clear();
  if (writer_.db) ExecPlain(writer_.db, "PRAGMA optimize");
  if (writer_.db) sqlite3_close_v2(writer_.db);
}

Result<sqlite3*> Store::OpenReader() const {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = ExecPlain(db, "PRAGMA busy_timeout = 5000");
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Status::Error(msg);
  }
  return db;
}

Store::Connection* Store::TakeReader() {
  std::unique_lock lock(pool_mu_);
  for (;;) {
    if (!idle_.empty()) {
      Connection* r = idle_.back();
      idle_.pop_back();
      return r;
    }
    if (readers_.size() < static_cast<size_t>(kMaxReaders)) {
      auto db = OpenReader();
      if (!db.ok()) {
        std::fprintf(stderr, "read-only connection: %s\n", db.message().c_str());
        return nullptr;
      }
      readers_.push_back(std::make_unique<Connection>());
      readers_.back()->db = *db;
      return readers_.back().get();
    }
    pool_cv_.wait(lock);
  }
}

void Store::GiveReader(Connection* r) {
  {
    std::lock_guard lock(pool_mu_);
    idle_.push_back(r);
  }
  pool_cv_.notify_one();
}

void Store::CloseReaders() {
  std::lock_guard lock(pool_mu_);
  for (auto& r : readers_) {
    r->cache.Clear();
    sqlite3_close_v2(r->db);
  }
  readers_.clear();
  idle_.clear();
}

int Store::OpenReaders() {
  std::lock_guard lock(pool_mu_);
  return static_cast<int>(readers_.size());
}

Store::Conn Store::Acquire() {
  CheckNotHeld(this);
  // Passing the turnstile first lets a waiting WithExclusive in: the shared
  // lock alone prefers readers and a steady stream of requests would keep a
  // restore waiting for ever.
  { std::lock_guard turn(turnstile_); }
  std::shared_lock rd(mu_);
  if (t_read_only) {
    // A reader that cannot be opened leaves the request to the writer, which
    // refuses writes all the same (the querier is read-only).
    if (Connection* r = TakeReader()) return Conn(this, std::move(rd), r);
  }
  std::unique_lock cn(conn_mu_);
  return Conn(this, std::move(rd), std::move(cn));
}

Result<Store::Tx> Store::Begin() {
  if (t_read_only) throw std::logic_error("write transaction in a read-only request");
  Conn c = Acquire();
  MaybeRefreshStatistics();
  char* err = nullptr;
  if (sqlite3_exec(c.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(c.handle());
    sqlite3_free(err);
    return Status::Error(msg);
  }
  return Tx(std::move(c));
}

void Store::MaybeRefreshStatistics() {
  // REQUIRES: the writer is held by this thread.
  const auto now = std::chrono::steady_clock::now();
  if (now - analyzed_at_ < kStatisticsEvery) return;
  analyzed_at_ = now;
  // Analyses again only the tables whose statistics are missing or that have
  // grown manyfold since, so it is usually instant. Best effort: stale
  // statistics only make plans slower, never results wrong.
  ExecPlain(writer_.db, "PRAGMA optimize");
}

Status Store::RefreshStatistics() {
  Conn c = Acquire();
  analyzed_at_ = std::chrono::steady_clock::now();
  return ExecScript(c.handle(), "ANALYZE");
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
  // No statement is out: every holder has gone. `fn` may close the handle.
  writer_.cache.Clear();
  // Readers opened before may hold pages or a file that is no longer the
  // database; the next reads open new ones, however `fn` ends.
  struct Cleanup {
    Store* store;
    ~Cleanup() { store->CloseReaders(); }
  } readers{this};
  // Cleared however `fn` ends, a throw included: a holder left behind would
  // make every later request on this thread fail as a second acquisition.
  struct HolderGuard {
    explicit HolderGuard(const Store* s) : saved(t_holder) { t_holder = s; }
    ~HolderGuard() { t_holder = saved; }
    const Store* saved;
    HolderGuard(const HolderGuard&) = delete;
    HolderGuard& operator=(const HolderGuard&) = delete;
  } holder(this);
  return fn(&writer_.db);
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
  // A new file (or one that never had statistics) gets them now, with its
  // first rows; an upgraded one got them from its migration.
  auto kept = store->QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'");
  if (!kept.ok()) return kept.status();
  Result<int64_t> analyzed = int64_t{0};
  if (*kept) analyzed = store->QueryInt("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'pond'");
  if (!analyzed.ok()) return analyzed.status();
  if (*analyzed == 0) TM_RETURN_IF_ERROR(store->RefreshStatistics());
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
