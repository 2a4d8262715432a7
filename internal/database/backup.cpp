// Backup files of the live database and restoring one in its place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <regex>
#include <set>

#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/migrations.h"
#include "internal/database/store.h"

namespace tidemarsh::db {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBadFile = "备份文件校验失败，文件可能已损坏";

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Owner-only: backups hold password hashes and staff records.
Status EnsurePrivateDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Status::Error(ec.message());
  if (::chmod(dir.c_str(), 0700) != 0) return Status::Error(Errno("chmod"));
  return Status::OK();
}

// Creates `path` as a new empty file readable only by the owner; fails when
// the name is taken, which is how two backups never share a file.
Status ClaimFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error(Errno("open"));
  ::close(fd);
  return Status::OK();
}

Status SyncFile(const std::string& path, int flags = O_RDONLY) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return Status::Error(Errno("open"));
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return Status::Error(Errno("fsync"));
  return Status::OK();
}

void RemoveWithCompanions(const std::string& path) {
  std::error_code ec;
  for (const char* ext : {"", "-journal", "-wal", "-shm"}) fs::remove(path + ext, ec);
}

// "YYYY-MM-DD HH:MM:SS" → "YYYYMMDD_HHMMSS".
std::string Stamp(const std::string& now) {
  std::string out;
  for (char ch : now) {
    if (ch == ' ')
      out += '_';
    else if (ch != '-' && ch != ':')
      out += ch;
  }
  return out;
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Copies the database behind `live` (its committed state, write-ahead log
// included) into the empty file `path` with SQLite's online backup API, then
// makes the copy a standalone rollback-journal database like any other file.
Status CopyDatabase(sqlite3* live, const std::string& path) {
  sqlite3* dst = nullptr;
  if (sqlite3_open_v2(path.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string msg = dst ? sqlite3_errmsg(dst) : "open";
    sqlite3_close_v2(dst);
    return Status::Error(msg);
  }
  // A half-written copy is removed, never used: no journal, no syncing until
  // the whole file is synced once at the end.
  Status st = Status::OK();
  if (sqlite3_exec(dst, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr,
                   nullptr) != SQLITE_OK)
    st = Status::Error(sqlite3_errmsg(dst));
  if (st.ok()) {
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", live, "main");
    if (!b) {
      st = Status::Error(sqlite3_errmsg(dst));
    } else {
      int rc = sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
      if (rc != SQLITE_DONE) st = Status::Error(sqlite3_errstr(rc));
    }
  }
  sqlite3_close_v2(dst);
  if (!st.ok()) return st;
  // The pages carry the live file's header, which marks it for WAL; reopened,
  // the copy is switched back to a rollback journal (its header rewritten and
  // its log removed), so opening a backup never leaves files beside it.
  dst = nullptr;
  if (sqlite3_open_v2(path.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(dst, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
    st = Status::Error(dst ? sqlite3_errmsg(dst) : "open");
  sqlite3_close_v2(dst);
  return st;
}

// Writes a backup of the database behind `q` into `dir` and indexes it there.
// With `unique`, a taken name gets a counter ("…_093005_2.db") instead of
// failing: neither a second click within the same second nor the safety
// backup of a restore may fail just because a backup of that second exists.
Result<BackupInfo> WriteBackup(Querier& q, const std::string& dir, bool unique) {
  TM_RETURN_IF_ERROR(EnsurePrivateDir(dir));
  const std::string now = Now();
  const std::string base = (fs::path(dir) / ("tidemarsh_" + Stamp(now))).string();
  std::string path = base + ".db";
  Status claimed = ClaimFile(path);
  for (int n = 2; !claimed.ok() && unique && n < 100; ++n) {
    path = base + "_" + std::to_string(n) + ".db";
    claimed = ClaimFile(path);
  }
  if (!claimed.ok()) return claimed;
  if (Status copied = CopyDatabase(q.handle(), path); !copied.ok()) {
    RemoveWithCompanions(path);
    return copied;
  }
  TM_RETURN_IF_ERROR(SyncFile(path));
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return Status::Error(ec.message());
  // Read straight after writing, from the page cache.
  auto digest = Sha256File(path);
  if (!digest.ok()) return digest.status();
  BackupInfo info{0, path, static_cast<int64_t>(size), *digest, now};
  // The file counts as made even when its index row cannot be written.
  if (q.Exec("INSERT INTO backup_index(file_path, size, sha256, created_at) VALUES (?, ?, ?, ?)",
             {info.file_path, info.size, info.sha256, info.created_at})
          .ok())
    info.id = q.LastInsertId();
  return info;
}

Result<std::vector<BackupInfo>> ReadIndex(Querier& q, const std::string& sql, const Params& p) {
  std::vector<BackupInfo> out;
  Status st = q.Each(sql, p, [&](const Stmt& s) {
    out.push_back({s.Int(0), s.Text(1), s.Int(2), s.Text(3), s.Text(4)});
    return true;
  });
  if (!st.ok()) return st;
  return out;
}

// Copies `src` to a new owner-only file `dst` in chunks, computing the
// SHA-256 of the bytes as they pass into `*digest`. A failure to read the
// source is reported as a damaged file; a failure to write is the cause's
// text.
Status CopyAside(const std::string& src, const std::string& dst, std::string* digest) {
  int in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return Status::Error(kBadFile);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return Status::Error(kBadFile);
  }
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    std::string e = Errno("open");
    ::close(in);
    return Status::Error("恢复失败：" + e);
  }
  std::vector<char> buf(1 << 20);
  Sha256 sha;
  Status result = Status::OK();
  for (;;) {
    ssize_t got = ::read(in, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = Status::Error(kBadFile);
      break;
    }
    if (got == 0) break;
    sha.Update(buf.data(), static_cast<size_t>(got));
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buf.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        result = Status::Error("恢复失败：" + Errno("write"));
        break;
      }
      done += put;
    }
    if (!result.ok()) break;
  }
  ::close(in);
  if (::close(out) != 0 && result.ok()) result = Status::Error("恢复失败：" + Errno("close"));
  if (result.ok()) *digest = sha.Hex();
  return result;
}

// Reads of the private copy go through a memory map instead of a read call
// per page: the check and the copy of a large file take half the time. Only
// for the copy made aside, which nothing else changes or shortens.
void MapPrivateCopy(sqlite3* db) {
  sqlite3_exec(db, "PRAGMA mmap_size = 2147418112", nullptr, nullptr, nullptr);
}

// The tables the schema script creates.
const std::set<std::string>& ProgramTables() {
  static const std::set<std::string> kTables = [] {
    std::set<std::string> names;
    static const std::regex re(R"(CREATE TABLE IF NOT EXISTS\s+(\w+))");
    const std::string& s = SchemaScript();
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1].str());
    return names;
  }();
  return kTables;
}

// True when `path` opens as an SQLite database that passes the check and
// holds every table of this program. `quick` (for bytes a digest has proved
// to be those written) runs quick_check, which reads every page and checks
// each b-tree but not that indexes match their tables; otherwise the full
// integrity_check.
bool IsSoundDatabase(const std::string& path, bool quick) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(db);
    return false;
  }
  MapPrivateCopy(db);
  bool ok = false;
  {
    Querier q(db);
    auto check = q.Query(quick ? "PRAGMA quick_check" : "PRAGMA integrity_check");
    if (check.ok() && check->size() == 1 && (*check)[0].begin().value() == "ok") {
      std::set<std::string> have;
      Status st =
          q.Each("SELECT name FROM sqlite_master WHERE type = 'table'", {}, [&](const Stmt& s) {
            have.insert(s.Text(0));
            return true;
          });
      ok = st.ok();
      for (const std::string& t : ProgramTables()) ok = ok && have.count(t) > 0;
    }
  }
  sqlite3_close_v2(db);
  return ok;
}

// Applies the schema upgrade to the database file at `path`.
Status UpgradeCopy(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(db);
    return Status::Error(kBadFile);
  }
  Status st = UpgradeSchema(db);
  sqlite3_close_v2(db);
  if (!st.ok()) return Status::Error("恢复失败：" + st.message());
  return Status::OK();
}

// Replaces the contents of `dst` with those of the database file `src` in one
// write transaction of `dst`; on failure `dst` is unchanged.
Status CopyPagesInto(sqlite3* dst, const std::string& src) {
  sqlite3* from = nullptr;
  if (sqlite3_open_v2(src.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string msg = from ? sqlite3_errmsg(from) : "无法打开备份文件";
    sqlite3_close_v2(from);
    return Status::Error("恢复失败：" + msg);
  }
  MapPrivateCopy(from);
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", from, "main");
  if (!b) {
    std::string msg = sqlite3_errmsg(dst);
    sqlite3_close_v2(from);
    return Status::Error("恢复失败：" + msg);
  }
  int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  sqlite3_close_v2(from);
  if (rc != SQLITE_DONE) return Status::Error(std::string("恢复失败：") + sqlite3_errstr(rc));
  return Status::OK();
}

}  // namespace

std::string Store::BackupDir() const {
  return (fs::path(dir_.empty() ? "." : dir_) / "backups").string();
}

Result<BackupInfo> Store::CreateBackup() {
  Conn c = Acquire();
  return WriteBackup(c, BackupDir(), /*unique=*/true);
}

Result<std::vector<BackupInfo>> Store::ListBackups() {
  auto rows = [&] {
    Conn c = Acquire();
    return ReadIndex(c,
                     "SELECT id, file_path, size, sha256, created_at FROM backup_index "
                     "ORDER BY id DESC LIMIT 100",
                     {});
  }();
  if (!rows.ok()) return rows;
  std::vector<BackupInfo> out;
  for (BackupInfo& b : *rows)
    if (IsRegularFile(b.file_path)) out.push_back(std::move(b));
  return out;
}

Status Store::RestoreBackup(int64_t id) {
  auto found = [&] {
    Conn c = Acquire();
    return ReadIndex(
        c, "SELECT id, file_path, size, sha256, created_at FROM backup_index WHERE id = ?", {id});
  }();
  if (!found.ok()) return found.status();
  if (found->empty()) return Status::Error("备份记录不存在");
  const BackupInfo wanted = (*found)[0];
  std::error_code ec;
  const auto type = fs::symlink_status(wanted.file_path, ec).type();
  if (type == fs::file_type::not_found || type == fs::file_type::none)
    return Status::Error("备份文件不存在");
  if (type != fs::file_type::regular) return Status::Error(kBadFile);
  // Every backup this program makes records its digest. A row without one is
  // taken only as a backup from before digests were recorded (no row with a
  // digest was made before it), and its file must then pass the full
  // integrity_check. A row without a digest among later ones has lost it: its
  // bytes cannot be vouched for, so it is refused.
  if (wanted.sha256.empty() && !wanted.created_at.empty()) {
    auto digested = [&] {
      Conn c = Acquire();
      return c.QueryInt(
          "SELECT COUNT(*) FROM backup_index WHERE sha256 <> '' AND created_at <> '' "
          "AND created_at <= ?",
          {wanted.created_at});
    }();
    if (!digested.ok()) return digested.status();
    if (*digested > 0) return Status::Error(kBadFile);
  }

  // Every check runs on a private copy, so the file cannot change between
  // being checked and being restored.
  auto suffix = RandomHex(8);
  if (!suffix.ok()) return Status::Error("恢复失败：" + suffix.message());
  const std::string aside =
      (fs::path(dir_.empty() ? "." : dir_) / (".restore-" + *suffix + ".db")).string();
  struct Cleanup {
    std::string path;
    ~Cleanup() { RemoveWithCompanions(path); }
  } cleanup{aside};
  std::string digest;
  TM_RETURN_IF_ERROR(CopyAside(wanted.file_path, aside, &digest));
  const bool proved = !wanted.sha256.empty();
  if (proved && digest != wanted.sha256) return Status::Error(kBadFile);

  const std::string backup_dir = BackupDir();
  return WithExclusive([&](sqlite3** db) -> Status {
    Querier live(*db);
    // The check of the private copy reads it while the safety copy is
    // written: the two take about as long, and nothing touches the live
    // database until both have succeeded. A backup made by an earlier
    // release is then brought up to this schema on the private copy, so the
    // live database only ever holds a current file. The future is waited for
    // on every path below, before the copy it reads is removed.
    std::future<Status> checked =
        std::async(std::launch::async | std::launch::deferred, [&]() -> Status {
          if (!IsSoundDatabase(aside, /*quick=*/proved)) return Status::Error(kBadFile);
          return UpgradeCopy(aside);
        });
    // Made here, under the lock, so that it holds every acknowledged write.
    auto safety = WriteBackup(live, backup_dir, /*unique=*/true);
    Status sound = checked.get();
    if (!sound.ok()) {
      // Nothing was restored: the safety copy made for it goes again.
      if (safety.ok()) {
        RemoveWithCompanions(safety->file_path);
        if (safety->id > 0) (void)live.Exec("DELETE FROM backup_index WHERE id = ?", {safety->id});
      }
      return sound;
    }
    if (!safety.ok())
      return Status::Error("恢复失败：无法备份当前数据库（" + safety.message() + "）");
    auto known = ReadIndex(live,
                           "SELECT id, file_path, size, sha256, created_at FROM backup_index "
                           "ORDER BY id",
                           {});
    if (!known.ok()) return Status::Error("恢复失败：" + known.message());
    if (safety->id == 0) known->push_back(*safety);

    TM_RETURN_IF_ERROR(CopyPagesInto(*db, aside));

    // Backups the restored index does not know stay listed. Best effort: the
    // restore itself has succeeded.
    auto restored =
        ReadIndex(live, "SELECT id, file_path, size, sha256, created_at FROM backup_index", {});
    std::set<std::string> have;
    if (restored.ok())
      for (const BackupInfo& b : *restored) have.insert(b.file_path);
    for (const BackupInfo& b : *known) {
      if (have.count(b.file_path) || !IsRegularFile(b.file_path)) continue;
      (void)live.Exec(
          "INSERT INTO backup_index(file_path, size, sha256, created_at) VALUES (?, ?, ?, ?)",
          {b.file_path, b.size, b.sha256, b.created_at});
    }
    (void)live.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return Status::OK();
  });
}

}  // namespace tidemarsh::db
