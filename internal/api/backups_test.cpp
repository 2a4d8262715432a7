// The backup routes: create, list, restore with the operator's password.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/base/crypto.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::Json;
using testing::TestServer;

// Drives the backup routes over HTTP and checks each answer against the database and the files on
// disk. The first test follows a backup from creation through listing to a restore, the next two
// check refusals and a failing creation, and the last restores while two threads keep writing.
// Each test has its own TestServer and signs in first, because the token goes with its requests. A
// restore ends the sessions open at that moment, so a test that goes on afterwards must sign in
// again.
Json LastLog(TestServer& t) {
  return *t.store().QueryOne(
      "SELECT username, module, action, target, detail FROM sys_log ORDER BY id DESC LIMIT 1");
}

// Needs a pond with id 1, since the query result is dereferenced without a check.
std::string PondName(db::Store& s) { return *s.QueryText("SELECT name FROM pond WHERE id = 1"); }

std::string Restore(int64_t id, const std::string& password) {
  return Json{{"id", id}, {"password", password}}.dump();
}

TEST(Backups, CreateListAndRestoreThroughTheApi) {
  TestServer t;
  std::string admin = t.Login();
  // The name marks the state that the backup holds. It is changed again before the restore, so
  // finding this value afterwards proves that the data came from the file.
  ASSERT_TRUE(t.store().Exec("UPDATE pond SET name = '备份时' WHERE id = 1").ok());
  Answer a = t.Post("/backup/create", "{}", admin);
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json b = a.data();
  const std::string path = b["file_path"];
  EXPECT_EQ(b["size"], static_cast<int64_t>(fs::file_size(path)));
  std::ifstream in(path, std::ios::binary);
  // The hash is recomputed over the whole file, read in binary so that no byte is translated on
  // the way.
  EXPECT_EQ(b["sha256"], Sha256Hex(std::string(std::istreambuf_iterator<char>(in), {})));
  Json log = LastLog(t);
  EXPECT_EQ(log["action"], "备份");
  EXPECT_EQ(log["target"], path);
  // rfind with position 0 can match only at the start, so this is a prefix test. The digits after
  // "0." depend on the file size and are left open.
  EXPECT_EQ(log["detail"].get<std::string>().rfind("数据库备份，大小 0.", 0), 0u) << log;
  // A second backup in the same second finds its name taken.
  Answer second = t.Post("/backup/create", "", admin);
  // Both outcomes are accepted because the clock may move on between the two requests: a later
  // second gives a free name and a 200.
  if (second.status != 200) {
    EXPECT_EQ(second.body["code"], "BACKUP_FAILED") << second.raw;
  }

  Answer list = t.Get("/backups", admin);
  ASSERT_EQ(list.status, 200);
  ASSERT_GE(list.data()["list"].size(), 1u);
  const Json& rows = list.data()["list"];
  // Ids must fall strictly from row to row, newest first, which makes the first backup the last
  // row whether or not the second one succeeded.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i - 1]["id"], rows[i]["id"]);
  // Comparing the dumps requires the listed row to equal the creation's answer in every field and
  // in field order.
  EXPECT_EQ(rows.back().dump(), b.dump());

  ASSERT_TRUE(t.store().Exec("UPDATE pond SET name = '改了' WHERE id = 1").ok());
  // A second session of the same account, there to show that a restore ends more than the session
  // that asked for it.
  std::string other = t.Login();
  a = t.Post("/backup/restore", Restore(b["id"], "pearl905"), admin);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(PondName(t.store()), "备份时");
  // The restore replaces the database, so this row can be found only if it was written after the
  // swap. A row written before it would have gone with the old data.
  log = LastLog(t);
  EXPECT_EQ(log.dump(),
            R"({"username":"admin","module":"系统设置","action":"恢复","target":"备份 ID：)" +
                std::to_string(b["id"].get<int64_t>()) + R"(","detail":"从备份恢复数据库"})");
  // Every session ends, the restoring one too, and each holder is told why;
  // a token never issued, or one signed in since, is not.
  for (const std::string& token : {admin, other}) {
    Answer me = t.Get("/auth/me", token);
    EXPECT_EQ(me.status, 401);
    EXPECT_EQ(me.body["code"], "DATA_RESTORED") << me.raw;
    EXPECT_EQ(me.body["message"], "数据已从备份恢复，请重新登录");
  }
  EXPECT_EQ(t.Get("/auth/me", std::string(64, 'a')).body["code"], "UNAUTHORIZED");
  std::string again = t.Login();
  // Signing out after the restore must give the plain UNAUTHORIZED. DATA_RESTORED is kept for
  // tokens that were alive when the restore ran.
  ASSERT_EQ(t.Post("/auth/logout", "{}", again).status, 200);
  EXPECT_EQ(t.Get("/auth/me", again).body["code"], "UNAUTHORIZED");
  again = t.Login();
  list = t.Get("/backups", again);
  EXPECT_GE(list.data()["list"].size(), 2u);  // the backup and the safety backup
}

TEST(Backups, RestoreRefusalsLeaveEverythingAsItWas) {
  TestServer t;
  std::string admin = t.Login();
  Answer made = t.Post("/backup/create", "{}", admin);
  ASSERT_EQ(made.status, 200);
  const int64_t id = made.data()["id"];
  const std::string path = made.data()["file_path"];
  // Changed after the backup was made, so a restore that went ahead by mistake would bring the old
  // name back and show up in the snapshot.
  ASSERT_TRUE(t.store().Exec("UPDATE pond SET name = '现状' WHERE id = 1").ok());
  // The missing and altered files of the index.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string altered = t.data_dir() + "/altered.db";
  std::string flipped = bytes;
  // Flips one bit and keeps the length. The index row below carries the hash of the unflipped
  // bytes, so only the checksum can tell the two files apart.
  flipped[100] ^= 0x40;
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a restore reads it.
  std::ofstream(altered, std::ios::binary) << flipped;
  ASSERT_TRUE(
      t.store()
          .Exec(
              "INSERT INTO backup_index(file_path, size, sha256, created_at) VALUES (?, 0, ?, '')",
              {altered, made.data()["sha256"].get<std::string>()})
          .ok());
  const int64_t altered_id = *t.store().QueryInt("SELECT MAX(id) FROM backup_index");
  ASSERT_TRUE(
      t.store()
          .Exec(
              "INSERT INTO backup_index(file_path, size, sha256, created_at) VALUES (?, 0, '', '')",
              {t.data_dir() + "/gone.db"})
          .ok());
  // Holds because the row for gone.db is the next insert after the one that MAX(id) found. No file
  // is created at that path.
  const int64_t gone_id = altered_id + 1;

  // The log and the index are included, so a refused restore may leave neither a log row nor a
  // safety backup behind.
  auto snapshot = [&] {
    return t.store().Query("SELECT * FROM pond")->dump() +
           t.store().Query("SELECT * FROM sys_log")->dump() +
           t.store().Query("SELECT * FROM backup_index")->dump();
  };
  const std::string before = snapshot();
  // The cases follow the order of the checks: the shape of the body, then the password, then the
  // record, then its file. A numeric password therefore gets the message for an unreadable body,
  // and the right password followed by 70 more characters counts as a wrong one.
  struct Case {
    std::string body, code, message;
  } cases[] = {
      {"", "INVALID_INPUT", "请选择要恢复的备份"},
      {"{", "INVALID_INPUT", "请选择要恢复的备份"},
      {"[1]", "INVALID_INPUT", "请选择要恢复的备份"},
      {R"({"password":"pearl905"})", "INVALID_INPUT", "请选择要恢复的备份"},
      {R"({"id":0,"password":"pearl905"})", "INVALID_INPUT", "请选择要恢复的备份"},
      {R"({"id":-3,"password":"pearl905"})", "INVALID_INPUT", "请选择要恢复的备份"},
      {R"({"id":"1","password":"pearl905"})", "INVALID_INPUT", "请选择要恢复的备份"},
      {R"({"id":1.5,"password":"pearl905"})", "INVALID_INPUT", "请选择要恢复的备份"},
      {R"({"id":1e308,"password":"pearl905"})", "INVALID_INPUT", "请选择要恢复的备份"},
      {R"({"id":1,"password":123})", "INVALID_INPUT", "请选择要恢复的备份"},
      {Restore(id, "wrong-pw"), "INVALID_INPUT", "登录密码不正确，无法恢复"},
      {Restore(id, ""), "INVALID_INPUT", "登录密码不正确，无法恢复"},
      {Restore(id, "pearl905" + std::string(70, 'x')), "INVALID_INPUT", "登录密码不正确，无法恢复"},
      // Password before the record: an unknown id with a wrong password.
      {Restore(987654, "wrong-pw"), "INVALID_INPUT", "登录密码不正确，无法恢复"},
      {Restore(987654, "pearl905"), "RESTORE_FAILED", "备份记录不存在"},
      {Restore(gone_id, "pearl905"), "RESTORE_FAILED", "备份文件不存在"},
      {Restore(altered_id, "pearl905"), "RESTORE_FAILED", "备份文件校验失败，文件可能已损坏"},
  };
  for (const auto& c : cases) {
    Answer a = t.Post("/backup/restore", c.body, admin);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_EQ(a.body["code"], c.code) << c.body;
    EXPECT_EQ(a.message(), c.message) << c.body;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(t.Get("/auth/me", admin).status, 200);  // refusals end no session

  // Access: the menu for listing, user:edit for changes.
  std::string tech = t.LoginAs("tech");
  EXPECT_EQ(t.Get("/backups", tech).status, 403);
  EXPECT_EQ(t.Post("/backup/create", "{}", tech).status, 403);
  // Gives the role the menu but no action, so listing must succeed while a restore is still
  // refused with 403.
  ASSERT_EQ(t.Put("/roles/tech", R"({"menus":["setting"],"actions":[]})", admin).status, 200);
  std::string reader = t.LoginAs("tech");
  EXPECT_EQ(t.Get("/backups", reader).status, 200);
  Answer a = t.Post("/backup/restore", Restore(id, "secret1"), reader);
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.message(), "当前账号无此操作权限");
  // Text that is not JSON is refused here, although the first test sends an empty body and gets as
  // far as making the backup.
  EXPECT_EQ(t.Post("/backup/create", "not json", admin).status, 400);
}

TEST(Backups, CreateFailureIsReportedWithoutCause) {
  TestServer t;
  std::string admin = t.Login();
  // A file where the backup folder belongs.
  fs::create_directories(t.data_dir() + "/data");
  // With a regular file at this path no folder can be made there and no backup written into it.
  // The parent was created first because ofstream does not create folders.
  std::ofstream(t.store().BackupDir()) << "x";
  Answer a = t.Post("/backup/create", "{}", admin);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body["code"], "BACKUP_FAILED");
  EXPECT_EQ(a.message(), "备份失败，请检查磁盘空间与读写权限");
  // A failed backup must leave no index row, or the list would offer a backup that cannot be
  // restored.
  EXPECT_EQ(*t.store().QueryInt("SELECT COUNT(*) FROM backup_index"), 0);
}

// Writers keep going while a restore runs: no answer is a 500, and every
// acknowledged write is either in the safety backup (made just before the
// swap) or in the restored live database (made after it).
TEST(Backups, RestoreUnderConcurrentWritesLosesNoAcknowledgedWrite) {
  TestServer t;
  std::string admin = t.Login();
  Answer made = t.Post("/backup/create", "{}", admin);
  ASSERT_EQ(made.status, 200);
  const int64_t id = made.data()["id"];
  std::string writer_token = t.Login();

  std::atomic<bool> stop{false};
  // One list per writer, so each thread appends to its own without a lock. The main thread reads
  // them only after the joins.
  std::vector<std::vector<std::string>> acked(2);
  std::atomic<int> server_errors{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      httplib::Client cli("127.0.0.1", t.server().port());
      httplib::Headers h = {{"Authorization", "Bearer " + writer_token}};
      // Each writer tries at least five names even if stop is set early: with stop seen at i = 2
      // it still goes on to 3 and 4. Only a 401 ends it sooner.
      for (int i = 0; !stop || i < 5; ++i) {
        std::string name = "并发" + std::to_string(w) + "_" + std::to_string(i);
        auto r = cli.Post("/api/dicts", h, Json{{"type", "feed"}, {"name", name}}.dump(),
                          "application/json");
        // Without an answer the write may or may not have happened, so it is not counted as
        // acknowledged.
        if (!r) continue;
        if (r->status >= 500) ++server_errors;
        if (r->status == 200) acked[w].push_back(name);
        if (r->status == 401) break;  // the restore ended the session
      }
    });
  }
  // Let some writes land first.
  while (*t.store().QueryInt("SELECT COUNT(*) FROM dict_item WHERE name LIKE '并发%'") < 6)
    std::this_thread::yield();
  Answer a = t.Post("/backup/restore", Restore(id, "pearl905"), admin);
  stop = true;
  for (auto& th : writers) th.join();
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(server_errors.load(), 0);

  std::set<std::string> kept;
  // The assertion inside returns from the lambda only, and gtest needs a void function for that.
  // Names gather in one set, so a write counts as kept if either database has it.
  auto collect = [&](db::Store& s) {
    auto rows = s.Query("SELECT name FROM dict_item WHERE name LIKE '并发%'");
    ASSERT_TRUE(rows.ok());
    for (const Json& r : *rows) kept.insert(r["name"]);
  };
  collect(t.store());
  std::string admin2 = t.Login();
  Answer listed = t.Get("/backups", admin2);
  for (const Json& b : listed.data()["list"]) {
    // The first backup was made before the writers started and holds none of their names. The
    // safety backup is among the rest.
    if (b["id"] == id) continue;
    auto copy = db::Store::Open(b["file_path"].get<std::string>());
    ASSERT_TRUE(copy.ok());
    collect(**copy);
  }
  size_t total = 0;
  for (const auto& list : acked)
    for (const std::string& name : list) {
      ++total;
      EXPECT_TRUE(kept.count(name)) << name << " was acknowledged and lost";
    }
  // Guards against an empty pass: with no acknowledged writes the loop above would check nothing.
  EXPECT_GE(total, 6u);
}

}  // namespace
}  // namespace tidemarsh::api
