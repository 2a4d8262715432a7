// Backup files and restoring them over the live database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/database/store.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::db {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The mask keeps the nine permission bits and drops the file-type bits, so a folder compares
// against plain 0700 and a file against 0600. When stat fails, the zeroed struct makes the result
// 0 and the expectation names the path.
int Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Reads raw bytes. A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// caller hashes or indexes it.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a restore must leave alone when it fails.
std::string Snapshot(Store& s) {
  std::string out;
  // A fixed row order makes two dumps of the same data equal as strings. Because sys_log is
  // included, a failed restore may not even add a log row. backup_index is left out; tests that
  // care count its rows separately.
  for (const char* q : {"SELECT * FROM pond ORDER BY id", "SELECT * FROM sys_user ORDER BY id",
                        "SELECT * FROM sys_log ORDER BY id"})
    out += s.Query(q)->dump();
  return out;
}

// Dereferences without a check, so pond 1 must exist. The tests rename that pond without inserting
// it and so rely on a newly opened store having it.
std::string PondName(Store& s) { return *s.QueryText("SELECT name FROM pond WHERE id = 1"); }

// Members are destroyed in reverse order, so the store goes before the folder that holds its
// files. Keep dir declared first.
struct Fixture {
  TempDir dir;
  std::unique_ptr<Store> store;
  Fixture() {
    auto s = Store::Open(dir.Join("data/tidemarsh.db"));
    EXPECT_TRUE(s.ok()) << s.message();
    store = std::move(*s);
  }
  // Indexes an arbitrary file as a backup, with its true digest unless given.
  int64_t Index(const std::string& path, std::optional<std::string> digest = std::nullopt) {
    // An empty string counts as a given digest and is stored as it is; only nullopt hashes the
    // file. Callers pass "" for paths that cannot be hashed, such as a missing file or /dev/zero,
    // whose reading would never end.
    std::string sha = digest ? *digest : *Sha256File(path);
    EXPECT_TRUE(
        store
            ->Exec(
                "INSERT INTO backup_index(file_path, size, sha256, created_at) VALUES (?, 0, ?, ?)",
                {path, sha, Now()})
            .ok());
    // The highest id is the row just inserted, as nothing else writes to the index between the two
    // statements.
    return *store->QueryInt("SELECT MAX(id) FROM backup_index");
  }
};

TEST(Backup, CreateWritesPrivateIndexedCopy) {
  Fixture f;
  Store& s = *f.store;
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '备份前' WHERE id = 1").ok());  // still in the WAL
  auto b = s.CreateBackup();
  ASSERT_TRUE(b.ok()) << b.message();
  EXPECT_GT(b->id, 0);
  EXPECT_EQ(fs::path(b->file_path).parent_path(), fs::path(f.dir.Join("data/backups")));
  const std::string name = fs::path(b->file_path).filename();
  // Cuts the digits out of "YYYY-MM-DD HH:MM:SS": a created_at of "2026-03-04 05:06:07" gives
  // tidemarsh_20260304_050607.db. Name and row must therefore come from the same clock reading.
  EXPECT_EQ(name, "tidemarsh_" + b->created_at.substr(0, 4) + b->created_at.substr(5, 2) +
                      b->created_at.substr(8, 2) + "_" + b->created_at.substr(11, 2) +
                      b->created_at.substr(14, 2) + b->created_at.substr(17, 2) + ".db");
  EXPECT_EQ(b->size, static_cast<int64_t>(fs::file_size(b->file_path)));
  // The digest covers the finished file, so nothing may write to the backup after it has been
  // hashed.
  EXPECT_EQ(b->sha256, Sha256Hex(ReadAll(b->file_path)));
  EXPECT_EQ(Mode(f.dir.Join("data/backups")), 0700);
  EXPECT_EQ(Mode(b->file_path), 0600);
  EXPECT_FALSE(fs::exists(b->file_path + "-wal"));
  // A rollback-journal file (format bytes 1, not WAL's 2): opening it
  // elsewhere leaves no companion files.
  const std::string header = ReadAll(b->file_path).substr(0, 20);
  // The magic string ends in a NUL that belongs to the 16 bytes. The explicit length keeps it;
  // without one the literal would stop at 15 characters.
  EXPECT_EQ(header.substr(0, 16), std::string("SQLite format 3\0", 16));
  // Bytes 18 and 19 of an SQLite header are the write and read format versions.
  EXPECT_EQ(header[18], 1);
  EXPECT_EQ(header[19], 1);

  // The copy is a standalone database holding the uncheckpointed change.
  auto copy = Store::Open(b->file_path);
  // The raw header and companion-file checks come before this open, so they see the file just as
  // CreateBackup left it.
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(PondName(**copy), "备份前");
  EXPECT_EQ(*(*copy)->QueryInt("SELECT COUNT(*) FROM backup_index"), 0);  // not its own row
  copy->reset();

  auto list = s.ListBackups();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].sha256, b->sha256);
}

TEST(Backup, ATakenNameGetsACounter) {
  Fixture f;
  Store& s = *f.store;
  ASSERT_TRUE(s.CreateBackup().ok());
  const int64_t rows = *s.QueryInt("SELECT COUNT(*) FROM backup_index");
  // Occupy the names of this second and the next two, so the clock cannot escape.
  std::vector<std::string> taken;
  for (int i = 0; i < 3; ++i) {
    std::time_t t = std::time(nullptr) + i;
    std::tm tm{};
    // Local time, because the expected clash is with names CreateBackup builds from its own local
    // clock reading.
    localtime_r(&t, &tm);
    char name[64];
    std::strftime(name, sizeof name, "tidemarsh_%Y%m%d_%H%M%S.db", &tm);
    taken.push_back(f.dir.Join("data/backups/") + name);
    // Append mode creates a missing file but keeps the content of an existing one. The first
    // backup may already hold one of these names and must not be emptied.
    std::ofstream(taken.back(), std::ios::app);
  }
  auto again = s.CreateBackup();
  ASSERT_TRUE(again.ok()) << again.message();
  // Checks the ending: the suffix has 5 characters, so a match at the end gives exactly the path's
  // size. If it is absent, npos + 5 wraps round to 4, which no path here is short enough to equal.
  EXPECT_EQ(again->file_path.find("_2.db") + 5, again->file_path.size()) << again->file_path;
  EXPECT_EQ(std::find(taken.begin(), taken.end(), again->file_path), taken.end());
  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM backup_index"), rows + 1);
}

TEST(Backup, ListSkipsMissingFilesAndShowsAtMostTheNewestHundred) {
  Fixture f;
  Store& s = *f.store;
  auto b = s.CreateBackup();
  ASSERT_TRUE(b.ok());
  for (int i = 0; i < 100; ++i) f.Index(f.dir.Join("gone_" + std::to_string(i) + ".db"), "");
  // The limit of 100 is applied to index rows before missing files are dropped. With 101 rows, the
  // 100 newest all lack a file and the real backup is cut off, leaving nothing.
  EXPECT_TRUE(s.ListBackups()->empty());  // the one real file is 101st newest
  // Matches gone_9 and gone_90 to gone_99, 11 rows. That leaves 89 missing files and the real one,
  // 90 rows, all within the limit.
  ASSERT_TRUE(s.Exec("DELETE FROM backup_index WHERE file_path LIKE '%gone_9%'").ok());
  auto list = s.ListBackups();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, b->id);
  fs::remove(b->file_path);
  EXPECT_TRUE(s.ListBackups()->empty());
  // Listing only hides a row whose file is gone; it does not delete the row.
  EXPECT_GT(*s.QueryInt("SELECT COUNT(*) FROM backup_index WHERE id = ?", {b->id}), 0);
}

TEST(Backup, RestoreBringsBackTheDataAndKeepsEveryBackupListed) {
  Fixture f;
  Store& s = *f.store;
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '原样' WHERE id = 1").ok());
  auto first = s.CreateBackup();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '改过' WHERE id = 1").ok());
  ASSERT_TRUE(s.Exec("INSERT INTO dict_item(type, name) VALUES ('feed', '新饲料')").ok());
  // A later backup that the restored index will not know.
  auto later = s.CreateBackup();
  // A failure is accepted only if its message contains "exists". The check for this backup's path
  // further down is then skipped.
  ASSERT_TRUE(later.ok() || std::string(later.message()).find("exists") != std::string::npos);

  ASSERT_TRUE(s.RestoreBackup(first->id).ok());
  // Read through the same Store object, which has to go on working after its data was replaced.
  EXPECT_EQ(PondName(s), "原样");
  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM dict_item WHERE name = '新饲料'"), 0);
  // The backup file is in rollback-journal format, so the restore must not carry that mode over to
  // the live database. Foreign key enforcement is a setting of each connection, not of the file,
  // and has to be on after the restore as well.
  EXPECT_EQ(*s.QueryText("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(*s.QueryInt("PRAGMA foreign_keys"), 1);

  // The first backup, the later one and the safety backup of the changed data.
  auto list = s.ListBackups();
  ASSERT_TRUE(list.ok());
  std::vector<std::string> paths;
  for (const auto& b : *list) paths.push_back(b.file_path);
  EXPECT_NE(std::find(paths.begin(), paths.end(), first->file_path), paths.end());
  if (later.ok()) {
    EXPECT_NE(std::find(paths.begin(), paths.end(), later->file_path), paths.end());
  }
  std::string safety;
  for (const auto& b : *list) {
    auto copy = Store::Open(b.file_path);
    ASSERT_TRUE(copy.ok());
    if (PondName(**copy) == "改过" &&
        *(*copy)->QueryInt("SELECT COUNT(*) FROM dict_item WHERE name = '新饲料'") == 1)
      safety = b.file_path;
  }
  EXPECT_FALSE(safety.empty()) << "no safety backup holds the replaced data";
  EXPECT_EQ(Mode(safety), 0600);

  // The restored file is what the next start opens.
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '恢复后' WHERE id = 1").ok());
  // Closing first means the name below is read from disk. An update made through a connection
  // still bound to some replaced file would be missing after the reopen.
  f.store.reset();
  auto reopened = Store::Open(f.dir.Join("data/tidemarsh.db"));
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(PondName(**reopened), "恢复后");
  // No private copy is left beside the database.
  for (const auto& e : fs::directory_iterator(f.dir.Join("data")))
    EXPECT_EQ(e.path().filename().string().find(".restore-"), std::string::npos) << e.path();
}

TEST(Backup, ReadersSeeTheStateBeforeOrAfterARestoreNeverAMixture) {
  Fixture f;
  Store& s = *f.store;
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '原样' WHERE id = 1").ok());
  auto first = s.CreateBackup();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '改过' WHERE id = 1").ok());
  ASSERT_TRUE(s.Exec("INSERT INTO dict_item(type, name) VALUES ('feed', '新饲料')").ok());
  {
    Store::ReadOnlyScope reads;
    ASSERT_EQ(PondName(s), "改过");  // a reader is open before the restore
  }
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, seen{0};
  // The thread uses s, done and the counters by reference, so it must be joined before any of them
  // goes out of scope.
  std::thread reader([&] {
    Store::ReadOnlyScope reads;
    while (!done) {
      // Both queries go through the one c. With two separate calls on s, the restore could fall
      // between them and give a mixed pair although each answer was right.
      auto c = s.Acquire();
      const std::string name = *c.QueryText("SELECT name FROM pond WHERE id = 1");
      const int64_t added = *c.QueryInt("SELECT COUNT(*) FROM dict_item WHERE name = '新饲料'");
      // Only two pairs are whole states: the new name with the added item, or the old name without
      // it. The old name with a count of 1, for example, is a mixture.
      if (!((name == "改过" && added == 1) || (name == "原样" && added == 0))) ++mixed;
      ++seen;
    }
  });
  Status st = s.RestoreBackup(first->id);
  // The status is asserted only after the join. A failing ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  done = true;
  reader.join();
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(mixed, 0);
  // Without a single completed read, a mixed count of 0 would prove nothing.
  EXPECT_GT(seen, 0);
  Store::ReadOnlyScope reads;
  EXPECT_EQ(PondName(s), "原样");
  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM dict_item WHERE name = '新饲料'"), 0);
}

TEST(Backup, DamagedForeignOrMissingFilesAreRefusedAndNothingChanges) {
  Fixture f;
  Store& s = *f.store;
  auto good = s.CreateBackup();
  ASSERT_TRUE(good.ok());
  const std::string bytes = ReadAll(good->file_path);
  auto variant = [&](const std::string& name, const std::string& content) {
    std::string p = f.dir.Join(name);
    WriteAll(p, content);
    return p;
  };
  std::string flipped = bytes;
  // Changes one bit and keeps the length, so the recorded digest of the good file is what no
  // longer matches.
  flipped[flipped.size() / 2] ^= 0x01;

  // A sound SQLite database that is not this program's.
  const std::string foreign = f.dir.Join("foreign.db");
  {
    auto other = Store::OpenConnection(foreign);
    ASSERT_TRUE(other.ok());
    (void)Querier(*other).Exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)");
    (void)Querier(*other).Exec("PRAGMA journal_mode = DELETE");
    // The caller owns the raw handle. Leaving WAL mode and closing here puts the whole database
    // into the main file before Index hashes it.
    sqlite3_close_v2(*other);
  }
  // This program's tables minus one.
  const std::string partial = f.dir.Join("partial.db");
  // VACUUM INTO writes a complete copy to a new file. With only payroll dropped and a true digest
  // recorded, neither the digest nor SQLite's own integrity can give the file away; only the set
  // of tables can.
  ASSERT_TRUE(s.Exec("VACUUM INTO ?", {partial}).ok());
  {
    auto other = Store::OpenConnection(partial);
    (void)Querier(*other).Exec("DROP TABLE payroll");
    (void)Querier(*other).Exec("PRAGMA journal_mode = DELETE");
    sqlite3_close_v2(*other);
  }
  // A page of the b-tree overwritten, digest recorded after the damage.
  std::string corrupt = bytes;
  // Overwrites up to 600 bytes from offset 12288, the start of the fourth page when pages are 4096
  // bytes. The size test keeps the loop inside a shorter file.
  for (size_t i = 4096 * 3; i < 4096 * 3 + 600 && i < corrupt.size(); ++i) corrupt[i] = '\x5a';
  fs::create_directory(f.dir.Join("folder.db"));
  fs::create_symlink(good->file_path, f.dir.Join("link.db"));

  // Building this table writes the variant files and their index rows, so it has to come before
  // the baselines taken below. Where the recorded digest matches the file, the refusal must come
  // from some check other than the digest; the symlink even leads to a good backup with its right
  // digest.
  struct Case {
    const char* what;
    int64_t id;
    const char* message;
  } cases[] = {
      {"no such row", 999999, "备份记录不存在"},
      {"missing file", f.Index(f.dir.Join("nothing.db"), ""), "备份文件不存在"},
      {"one byte altered", f.Index(variant("flip.db", flipped), good->sha256),
       "备份文件校验失败，文件可能已损坏"},
      {"truncated", f.Index(variant("cut.db", bytes.substr(0, bytes.size() / 2)), good->sha256),
       "备份文件校验失败，文件可能已损坏"},
      {"truncated, digest matching", f.Index(variant("cut2.db", bytes.substr(0, bytes.size() / 2))),
       "备份文件校验失败，文件可能已损坏"},
      {"not a database", f.Index(variant("text.db", "hello, not sqlite at all")),
       "备份文件校验失败，文件可能已损坏"},
      {"not a database, no digest", f.Index(variant("text2.db", std::string(8192, 'x')), ""),
       "备份文件校验失败，文件可能已损坏"},
      {"empty file", f.Index(variant("empty.db", "")), "备份文件校验失败，文件可能已损坏"},
      {"corrupt pages", f.Index(variant("corrupt.db", corrupt)),
       "备份文件校验失败，文件可能已损坏"},
      {"foreign database", f.Index(foreign), "备份文件校验失败，文件可能已损坏"},
      {"missing a table", f.Index(partial), "备份文件校验失败，文件可能已损坏"},
      {"a folder", f.Index(f.dir.Join("folder.db"), ""), "备份文件校验失败，文件可能已损坏"},
      {"a symlink", f.Index(f.dir.Join("link.db"), good->sha256),
       "备份文件校验失败，文件可能已损坏"},
      {"a device", f.Index("/dev/zero", ""), "备份文件校验失败，文件可能已损坏"},
  };
  // Gives the live data a name that the good backup lacks, so a restore that went through by
  // mistake would change the snapshot.
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '现状' WHERE id = 1").ok());
  const std::string before = Snapshot(s);
  const int64_t index_rows = *s.QueryInt("SELECT COUNT(*) FROM backup_index");
  // Counts every entry in the folder, so a half-written or temporary file left there shows up too.
  auto files = [&] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(s.BackupDir())) ++n;
    return n;
  };
  const size_t backup_files = files();
  for (const auto& c : cases) {
    // The cases share one store without a reset, so each refusal must also leave it fit for the
    // next attempt.
    Status st = s.RestoreBackup(c.id);
    EXPECT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(Snapshot(s), before);
  // Refused before the live database is touched: no safety backups either,
  // neither listed nor left in the folder.
  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM backup_index"), index_rows);
  EXPECT_EQ(files(), backup_files);
  // The symlink leads to this file, so anything written through the link would show up here.
  EXPECT_EQ(ReadAll(good->file_path), bytes);
}

// Every backup of this program records its digest. A row without one is an
// old backup when no row with a digest is older: its file is restored after
// the full integrity_check. A row that lost its digest later is refused.
TEST(Backup, ARowWithoutADigestIsRestoredOnlyAsAnOldBackup) {
  struct Case {
    const char* what;
    std::string created_at;
    bool restored;
  } cases[] = {
      {"from before digests", "2020-01-01 08:00:00", true},
      {"with no date", "", true},
      {"after a backup with a digest", "2099-01-01 08:00:00", false},
  };
  for (const Case& c : cases) {
    // A fresh store for each case, because a successful restore replaces the data and would affect
    // the next case.
    Fixture f;
    Store& s = *f.store;
    ASSERT_TRUE(s.Exec("UPDATE pond SET name = '备份时' WHERE id = 1").ok());
    auto made = s.CreateBackup();
    ASSERT_TRUE(made.ok()) << made.message();
    const std::string copy = f.dir.Join("old.db");
    fs::copy_file(made->file_path, copy);
    // Inserted by hand because Index stamps rows with the current time. CreateBackup has just
    // added a row with a digest dated now: 2020 lies before it and is accepted as old, while 2099
    // lies after it and is refused. The file is an exact copy of a good backup, so only the row
    // can decide.
    ASSERT_TRUE(
        s.Exec("INSERT INTO backup_index(file_path, size, sha256, created_at) VALUES (?, 0, '', ?)",
               {copy, c.created_at})
            .ok());
    const int64_t id = *s.QueryInt("SELECT MAX(id) FROM backup_index");
    ASSERT_TRUE(s.Exec("UPDATE pond SET name = '现在' WHERE id = 1").ok());
    const int64_t rows = *s.QueryInt("SELECT COUNT(*) FROM backup_index");

    Status st = s.RestoreBackup(id);
    if (c.restored) {
      EXPECT_TRUE(st.ok()) << c.what << ": " << st.message();
      EXPECT_EQ(PondName(s), "备份时") << c.what;
    } else {
      EXPECT_EQ(st.message(), "备份文件校验失败，文件可能已损坏") << c.what;
      EXPECT_EQ(PondName(s), "现在") << c.what;
      EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM backup_index"), rows) << "no safety backup";
    }
  }
}

// Without a safety backup of the live data there is no restore.
TEST(Backup, ARestoreThatCannotBackUpTheLiveDataIsRefused) {
  Fixture f;
  Store& s = *f.store;
  auto made = s.CreateBackup();
  ASSERT_TRUE(made.ok()) << made.message();
  // Kept outside the backup folder, which is deleted below. The restore source stays sound, so the
  // refusal can come only from the safety backup.
  const std::string kept = f.dir.Join("kept.db");
  fs::copy_file(made->file_path, kept);
  const int64_t id = f.Index(kept);
  // The backup folder's name taken by a plain file: no backup can be written.
  fs::remove_all(s.BackupDir());
  WriteAll(s.BackupDir(), "not a folder");
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '现在' WHERE id = 1").ok());
  const std::string before = Snapshot(s);

  Status st = s.RestoreBackup(id);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // detail after it free.
  EXPECT_EQ(st.message().rfind("恢复失败：无法备份当前数据库", 0), 0u) << st.message();
  EXPECT_EQ(Snapshot(s), before);
  EXPECT_EQ(PondName(s), "现在");
}

TEST(Backup, FailedSwapKeepsTheLiveDatabaseInService) {
  Fixture f;
  Store& s = *f.store;
  // A sound copy with another page size cannot be copied into the live WAL
  // database; the attempt must leave it as it was.
  const std::string odd = f.dir.Join("odd.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(odd.c_str(), &db), SQLITE_OK);
    Querier q(db);
    ASSERT_TRUE(q.Exec("PRAGMA page_size = 8192").ok());
    // Running the program's own schema gives the file all expected tables, so it passes the
    // content checks and fails, if at all, while being copied.
    for (const std::string& stmt : SplitSQL(SchemaScript())) ASSERT_TRUE(q.Exec(stmt).ok()) << stmt;
    ASSERT_TRUE(q.Exec("INSERT INTO pond(pond_no, name) VALUES ('X-1', '别家的塘')").ok());
    sqlite3_close_v2(db);
  }
  // With neither digest nor date the row counts as an old backup, which lets it get as far as the
  // copy.
  ASSERT_TRUE(
      s.Exec("INSERT INTO backup_index(file_path, size, sha256, created_at) VALUES (?, 0, '', '')",
             {odd})
          .ok());
  const int64_t id = *s.QueryInt("SELECT MAX(id) FROM backup_index");
  const std::string before = Snapshot(s);
  Status st = s.RestoreBackup(id);
  if (st.ok()) {
    // Engines that can change the page size restore it; then it must be complete.
    EXPECT_EQ(*s.QueryText("SELECT name FROM pond WHERE pond_no = 'X-1'"), "别家的塘");
    GTEST_SKIP() << "this SQLite copies across page sizes";
  }
  EXPECT_EQ(st.message().rfind("恢复失败：", 0), 0u) << st.message();
  EXPECT_EQ(Snapshot(s), before);
  // A write after the failure shows that the attempt left no lock or open transaction behind.
  ASSERT_TRUE(s.Exec("UPDATE pond SET name = '仍可写' WHERE id = 1").ok());
  EXPECT_EQ(PondName(s), "仍可写");
}

}  // namespace
}  // namespace tidemarsh::db
