/*
 * Checks the store against real database files: what a first and a second open leave behind, which
 * writes are refused and with what error kind, how transactions and pooled readers share the
 * database, and how kept statements and script splitting behave. Each test that needs a database
 * opens its own under a `TempDir` declared before the store, so the store closes first. The
 * one-statement calls give their connection back when the statement ends, but a `Conn` or `Tx`
 * keeps it, and a thread that asks again meanwhile gets a throw. That is why many tests put their
 * holders in inner blocks. Both the holder mark and the read-only mark belong to a thread, so a
 * helper thread starts with neither.
 */
#include "internal/database/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "internal/base/dates.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::db {
namespace {

using testing::TempDir;

// Returns -1 when the query fails, a value COUNT(*) cannot give, so the caller's comparison fails
// too and the failed result is not dereferenced. The table name is joined into the text because
// SQL parameters cannot stand for identifiers. It takes a connection of its own: do not call it
// while this thread holds a `Conn` or `Tx`.
int64_t Count(Store& s, const std::string& table) {
  auto n = s.QueryInt("SELECT COUNT(*) FROM " + table);
  EXPECT_TRUE(n.ok()) << table << ": " << n.message();
  return n.ok() ? *n : -1;
}

TEST(Store, FreshOpenCreatesSchemaSeedAndDemonstrationData) {
  TempDir dir;
  // The "data" folder is not made beforehand; `Open` has to create it before the file.
  const std::string path = dir.Join("data/tidemarsh.db");
  auto store = Store::Open(path);
  ASSERT_TRUE(store.ok()) << store.message();
  Store& s = **store;
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(s.Dir(), dir.Join("data"));

  EXPECT_EQ(Count(s, "schema_version"), 1);
  EXPECT_EQ(*s.QueryInt("SELECT version FROM schema_version"), 1);
  // Only indexes named with the prefix count; those SQLite makes itself for UNIQUE and key columns
  // are named sqlite_autoindex_ and stay out. The groups listed below add up as 15 + 9 + 3 + 2 + 5
  // + 3 + 1 + 4 + 10 = 52, so a migration that adds or drops such an index must change the total
  // here.
  auto idx =
      s.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'");
  // The 15 of the schema list, 9 more where the large-farm benchmark showed
  // the need (pond filters, per-batch sums, newest-first activities), the 3
  // of the history_indexes migration, the certificates' two (by order, by
  // issue date) and the 5 of the list_indexes migration (log module, log
  // user, water warnings, sales by pond and by customer).
  // and the month_summaries migration's three (summaries by
  // month and by batch, each batch's highest feed coefficient).
  // and the feeding-rate table's by species.
  // and the count ledger's four (deaths and stocktakes by batch and date,
  // deaths by pond, stocktakes by date).
  // and the report_and_page_indexes migration's ten (a batch's last live
  // harvest, other costs, payroll by month, the sales, water and feed
  // figures of the month summaries, the live feedings, water records and
  // orders in list order, one pond's live feedings with their keyword
  // columns).
  EXPECT_EQ(*idx, 52);
  // WAL mode is stored in the file, but foreign_keys and busy_timeout belong to one connection.
  // These queries run outside a ReadOnlyScope, so they report the settings `OpenConnection` gave
  // the writer.
  EXPECT_EQ(*s.QueryText("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(*s.QueryInt("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*s.QueryInt("PRAGMA busy_timeout"), 5000);

  // Exact counts after the seed and the demonstration data. `stocktake` and `backup_index` must
  // exist but start empty.
  struct Want {
    const char* table;
    int64_t rows;
  } want[] = {
      {"sys_role", 7},        {"sys_user", 1},       {"sys_farm", 1},    {"sys_config", 8},
      {"dict_item", 34},      {"pond", 15},          {"batch", 15},      {"growth_sample", 15},
      {"feed_log", 15},       {"water_log", 15},     {"disease", 15},    {"medication", 15},
      {"stock_item", 15},     {"stock_flow", 15},    {"supplier", 15},   {"customer", 15},
      {"harvest", 15},        {"harvest_grade", 15}, {"payment", 15},    {"device", 15},
      {"device_service", 15}, {"staff", 15},         {"attendance", 15}, {"payroll", 15},
      {"cost_alloc", 15},     {"sys_log", 15},       {"mortality", 15},  {"stocktake", 0},
      {"backup_index", 0},    {"feed_rate", 75}};
  for (const auto& w : want) EXPECT_EQ(Count(s, w.table), w.rows) << w.table;

  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM sys_log WHERE user_id = 1"), 15);
  // Compared as stored text, not as parsed JSON, so a change in key order or spacing fails here as
  // well.
  EXPECT_EQ(
      *s.QueryText("SELECT permissions FROM sys_role WHERE code = 'worker'"),
      R"({"menus":["dashboard","pond","feed","water","disease","about"],"actions":["feed:add","water:add","disease:add"]})");
  // OFFSET 6 skips six of the seven roles, so this pins the last one in rowid order.
  EXPECT_EQ(*s.QueryText("SELECT code FROM sys_role ORDER BY rowid LIMIT 1 OFFSET 6"), "repair");
  EXPECT_EQ(*s.QueryText("SELECT extra FROM dict_item WHERE id = 12"), R"({"withdraw_days":15})");
}

TEST(Store, DemonstrationDatesFollowToday) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  const std::string today = Today();
  // The expected dates are computed from today, not written out, because the data is laid out
  // relative to the day the database is made: batch 1 was stocked 193 days before it, batch 15 95
  // days before.
  EXPECT_EQ(*s.QueryText("SELECT stock_date FROM batch WHERE id = 1"), *AddDays(today, -193));
  EXPECT_EQ(*s.QueryText("SELECT stock_date FROM batch WHERE id = 15"), *AddDays(today, -95));
  EXPECT_EQ(*s.QueryText("SELECT log_time FROM water_log WHERE id = 15"), today + " 08:30:00");
  EXPECT_EQ(*s.QueryText("SELECT withdraw_until FROM medication WHERE id = 14"),
            *AddDays(today, 14));
  // This period ends today, the edge for the query further down: its `>` leaves out a period whose
  // last day is today.
  EXPECT_EQ(*s.QueryText("SELECT withdraw_until FROM medication WHERE id = 15"), today);
  EXPECT_EQ(*s.QueryText("SELECT status FROM pond WHERE id = 15"), "空塘");
  auto warn = s.QueryInt("SELECT COUNT(*) FROM water_log WHERE result = '预警'");
  EXPECT_EQ(*warn, 3);
  // Ponds inside a withdrawal period on the day the data was made.
  auto rows =
      s.Query("SELECT pond_id FROM medication WHERE withdraw_until > ? ORDER BY pond_id", {today});
  // The query has no DISTINCT, so a pond with two running periods would appear twice; the expected
  // list therefore also says that each of these ponds has just one.
  std::vector<int64_t> ponds;
  for (const auto& r : *rows) ponds.push_back(r["pond_id"].get<int64_t>());
  EXPECT_EQ(ponds, (std::vector<int64_t>{2, 6, 8, 9, 10, 12, 13, 14}));
}

TEST(Store, ReopeningAddsNothing) {
  TempDir dir;
  const std::string path = dir.Join("data/tidemarsh.db");
  {
    // The inner block closes this store before the second open, which then has to judge from the
    // file alone whether the data is already there.
    auto s = Store::Open(path);
    ASSERT_TRUE(s.ok());
    // Deleted rows still count: neither the seed nor the demonstration data come back.
    ASSERT_TRUE((*s)->Exec("UPDATE sys_user SET is_deleted = 1").ok());
    ASSERT_TRUE((*s)->Exec("UPDATE pond SET is_deleted = 1").ok());
  }
  auto s = Store::Open(path);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(Count(**s, "schema_version"), 1);
  EXPECT_EQ(Count(**s, "sys_user"), 1);
  EXPECT_EQ(Count(**s, "sys_role"), 7);
  EXPECT_EQ(Count(**s, "pond"), 15);
  EXPECT_EQ(Count(**s, "sys_log"), 15);
}

TEST(Store, PathCharactersAreNotUriSyntax) {
  TempDir dir;
  // The same string names the folder for create_directories and the file for sqlite3_open_v2, so
  // both must take `%20` as three plain characters and `#` and `?` as part of the name.
  const std::string path = dir.Join("a#b?c%20d/data/tidemarsh.db");
  auto s = Store::Open(path);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(Store, ConstraintsHold) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  EXPECT_FALSE(s.Exec("INSERT INTO sys_farm(id, name) VALUES (2, 'x')").ok());
  EXPECT_FALSE(
      s.Exec("INSERT INTO attendance(staff_id, month) VALUES (1, ?)", {CurrentMonth()}).ok());
  EXPECT_FALSE(s.Exec("INSERT INTO payroll(staff_id, month) VALUES (1, ?)", {CurrentMonth()}).ok());
  // The same staff member with another month is accepted, so the refusal just above hangs on the
  // month already having a row, not on the staff member.
  EXPECT_TRUE(s.Exec("INSERT INTO payroll(staff_id, month) VALUES (1, '1999-01')").ok());
  auto err = s.Exec(
      "INSERT INTO sys_user(username, password_hash, name, role_code) "
      "VALUES ('admin', 'x', 'x', 'owner')");
  ASSERT_FALSE(err.ok());
  // A duplicate user name must be told apart from other failures by its kind, without reading
  // SQLite's message.
  EXPECT_EQ(err.kind(), ErrorKind::kConflict) << err.message();
  // The quoted "group" column reads back.
  EXPECT_EQ(*s.QueryText("SELECT \"group\" FROM sys_config WHERE key = 'backup_keep'"), "business");
}

TEST(Store, TransactionsHoldTheConnectionAndRollBackUnlessCommitted) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  {
    auto tx = s.Begin();
    ASSERT_TRUE(tx.ok());
    // The update succeeds inside the transaction, so the old name read afterwards can only come
    // from the rollback in the destructor of `Tx`.
    ASSERT_TRUE(tx->Exec("UPDATE pond SET name = 'changed' WHERE id = 1").ok());
  }  // no commit: rolled back
  EXPECT_EQ(*s.QueryText("SELECT name FROM pond WHERE id = 1"), "1号塘");

  std::atomic<bool> other_done{false};
  std::thread other;
  {
    auto tx = s.Begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("UPDATE pond SET name = 'mine' WHERE id = 1").ok());
    // The holder mark is per thread, so this thread does not throw like a second request from the
    // same one; it blocks on the writer's mutex until the commit lets go.
    other = std::thread([&] {
      // Waits for the transaction to end; never runs inside it.
      auto r = s.Exec("UPDATE pond SET remark = 'other' WHERE id = 1");
      EXPECT_TRUE(r.ok());
      other_done = true;
    });
    // Gives the other thread chances to run. If the writer were not held, its update could finish
    // here and the check below would catch it.
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    EXPECT_FALSE(other_done.load());
    // A successful commit releases the connection at once, not at the end of the block, and that
    // is what lets the waiting thread go on.
    ASSERT_TRUE(tx->Commit().ok());
  }
  other.join();
  auto row = s.QueryOne("SELECT name, remark FROM pond WHERE id = 1");
  EXPECT_EQ((*row)["name"], "mine");
  EXPECT_EQ((*row)["remark"], "other");
}

TEST(Store, AskingTwiceFromOneThreadFailsInsteadOfHanging) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  // The throw leaves the block through `tx`, whose destructor first rolls back and then drops its
  // `Conn`, which clears the holder mark. Without that order the query after the catch would see
  // 'lost' or throw again.
  try {
    auto tx = s.Begin();
    ASSERT_TRUE(tx->Exec("UPDATE pond SET name = 'lost' WHERE id = 1").ok());
    (void)s.Exec("UPDATE pond SET remark = 'x' WHERE id = 1");  // wrong: the Tx holds it
    FAIL() << "expected a throw";
  } catch (const std::logic_error&) {
  }
  // The transaction rolled back and the connection is free again.
  EXPECT_EQ(*s.QueryText("SELECT name FROM pond WHERE id = 1"), "1号塘");
}

TEST(Store, ErrorsCarryTheirKind) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  // Only UNIQUE and primary key clashes count as conflicts; CHECK, NOT NULL and syntax errors are
  // internal ones.
  struct Case {
    const char* sql;
    ErrorKind kind;
  } cases[] = {
      {"INSERT INTO pond(pond_no, name) SELECT pond_no, 'x' FROM pond WHERE id = 1",
       ErrorKind::kConflict},  // UNIQUE
      {"INSERT INTO pond(id, pond_no, name) VALUES (1, 'new', 'x')", ErrorKind::kConflict},  // key
      {"INSERT INTO sys_farm(id, name) VALUES (2, 'x')", ErrorKind::kInternal},  // CHECK
      {"INSERT INTO pond(pond_no) VALUES (NULL)", ErrorKind::kInternal},         // NOT NULL
      {"SELEC 1", ErrorKind::kInternal},
  };
  for (const auto& c : cases) {
    auto r = s.Exec(c.sql);
    ASSERT_FALSE(r.ok()) << c.sql;
    EXPECT_EQ(r.kind(), c.kind) << c.sql << ": " << r.message();
    EXPECT_FALSE(r.message().empty());
  }
  // The kind survives a transaction and the scripted path.
  auto tx = s.Begin();
  ASSERT_TRUE(tx.ok());
  EXPECT_EQ(tx->Exec(cases[0].sql).kind(), ErrorKind::kConflict);
  EXPECT_EQ(tx->ExecScript(cases[0].sql).kind(), ErrorKind::kConflict);
  // A missing row is an error of its own kind here, whereas `Query` answers an empty array.
  EXPECT_EQ(tx->QueryInt("SELECT id FROM pond WHERE id = -1").kind(), ErrorKind::kNotFound);
  EXPECT_EQ(tx->QueryOne("SELECT id FROM pond WHERE id = -1").kind(), ErrorKind::kNotFound);
}

TEST(Store, AWrongParameterCountIsAProgrammingError) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  // Covers one value for two placeholders, then a value for a statement with no placeholder, then
  // a value for text that holds only a comment. All three throw instead of returning an error.
  EXPECT_THROW((void)s.Exec("UPDATE pond SET name = ? WHERE id = ?", {"x"}), std::logic_error);
  EXPECT_THROW((void)s.Query("SELECT 1", {int64_t{1}}), std::logic_error);
  EXPECT_THROW((void)s.Exec("-- nothing", {int64_t{1}}), std::logic_error);
  {
    auto tx = s.Begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("UPDATE pond SET name = 'lost' WHERE id = 1").ok());
    // EXPECT_THROW catches inside the block, so the transaction is still open afterwards; leaving
    // the block without a commit is what undoes 'lost'.
    EXPECT_THROW((void)tx->Exec("UPDATE pond SET remark = ?"), std::logic_error);
  }
  EXPECT_EQ(*s.QueryText("SELECT name FROM pond WHERE id = 1"), "1号塘");
}

TEST(Store, AThrowInsideWithExclusiveFreesTheThread) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  EXPECT_THROW((void)s.WithExclusive([](sqlite3**) -> Status { throw std::runtime_error("x"); }),
               std::runtime_error);
  // The same thread may take the connection again.
  EXPECT_EQ(*s.QueryText("SELECT name FROM pond WHERE id = 1"), "1号塘");
  // A second exclusive run needs the turnstile, `mu_` and the writer's mutex again, so it also
  // shows that the throw left none of them locked.
  EXPECT_TRUE(s.WithExclusive([](sqlite3**) { return Status::OK(); }).ok());
}

TEST(Store, RowsKeepStorageClassesAndColumnOrder) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  auto rows = (*store)->Query(
      "SELECT id, area, name, batch_id, x'41' AS b FROM pond "
      "LEFT JOIN (SELECT NULL AS batch_id) WHERE id = 2");
  ASSERT_TRUE(rows.ok()) << rows.message();
  // Comparing the dumped text checks key order and types together: the real stays 6.0, NULL
  // becomes null and the blob x'41' comes out as the string "A".
  EXPECT_EQ((*rows)[0].dump(), R"({"id":2,"area":6.0,"name":"2号塘","batch_id":null,"b":"A"})");
  // Sums of decimals come without their binary remainder.
  auto sums = (*store)->Query(
      "SELECT 0.1 + 0.2 AS a, 0.8 * 3 AS b, SUM(x) AS c FROM "
      "(SELECT 1.1 AS x UNION ALL SELECT 2.2)");
  ASSERT_TRUE(sums.ok()) << sums.message();
  // In binary floating point 0.1 + 0.2 is 0.30000000000000004; the row must carry 0.3.
  EXPECT_EQ((*sums)[0].dump(), R"({"a":0.3,"b":2.4,"c":3.3})");
  auto none = (*store)->Query("SELECT id FROM pond WHERE id = -1");
  EXPECT_EQ(none->dump(), "[]");
  EXPECT_EQ((*store)->QueryOne("SELECT id FROM pond WHERE id = -1").message(), kNoRows);
}

TEST(Store, ReadOnlyScopeHandsOutReadersThatRefuseEveryWrite) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  EXPECT_FALSE(s.Acquire().IsReader());
  {
    Store::ReadOnlyScope reads;
    {
      auto conn = s.Acquire();
      EXPECT_TRUE(conn.IsReader());
      EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM pond"), 15);
      EXPECT_THROW((void)conn.Exec("UPDATE pond SET name = 'x' WHERE id = 1"), std::logic_error);
      // An INSERT with RETURNING yields rows and so can come in through `Query`. The refusal must
      // depend on what the statement does, not on which method was called.
      EXPECT_THROW((void)conn.Query("INSERT INTO pond(pond_no, name) VALUES ('x', 'x') "
                                    "RETURNING id"),
                   std::logic_error);
    }
    EXPECT_THROW((void)s.Exec("DELETE FROM sys_log"), std::logic_error);
    EXPECT_THROW((void)s.Begin(), std::logic_error);
    {
      Store::ReadOnlyScope writes(false);  // the innermost scope decides
      // The temporary `Conn` ends with this statement, so the next `Acquire` on this thread is
      // allowed.
      EXPECT_FALSE(s.Acquire().IsReader());
    }
    EXPECT_TRUE(s.Acquire().IsReader());
  }
  EXPECT_FALSE(Store::ReadOnlyThread());
  EXPECT_EQ(*s.QueryText("SELECT name FROM pond WHERE id = 1"), "1号塘");
  EXPECT_EQ(Count(s, "sys_log"), 15);
}

TEST(Store, ReadersRunBesideEachOtherAndTheWriterEachOnOneSnapshot) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  Store::ReadOnlyScope reads;
  auto held = s.Acquire();
  ASSERT_TRUE(held.IsReader());
  // This first read matters: a plain BEGIN takes no snapshot until a statement reads. Without it
  // `held` would fix its state only at the later count and see 16 ponds.
  ASSERT_EQ(*held.QueryInt("SELECT COUNT(*) FROM pond"), 15);

  // Another reader and a write transaction both go ahead while `held` is out;
  // were they queued behind it, the futures would time out.
  auto other = std::async(std::launch::async, [&] {
    // The scope opened by the test's own thread does not reach this one, so it needs its own. The
    // write below opens none, which is why its `Begin` does not throw.
    Store::ReadOnlyScope r;
    auto c = s.Acquire();
    return c.IsReader() ? *c.QueryInt("SELECT COUNT(*) FROM pond") : -1;
  });
  // The launch policy forces a real thread. A deferred call would never become ready here, and it
  // would run on the thread that already holds a connection.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(other.get(), 15);
  auto write = std::async(std::launch::async, [&] {
    auto tx = s.Begin();
    if (!tx.ok()) return false;
    if (!tx->Exec("INSERT INTO pond(pond_no, name) VALUES ('P99', '新塘')").ok()) return false;
    return tx->Commit().ok();
  });
  ASSERT_EQ(write.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(write.get());

  // `held` keeps the state of its first read; the next holder sees the write.
  EXPECT_EQ(*held.QueryInt("SELECT COUNT(*) FROM pond"), 15);
  { auto gone = std::move(held); }
  // Moving `held` into a block-local ended its read transaction and freed this thread. Its
  // connection went back to the idle list last and is taken first, so the connection that answered
  // 15 must now answer 16.
  EXPECT_EQ(*s.Acquire().QueryInt("SELECT COUNT(*) FROM pond"), 16);
  EXPECT_LE(s.OpenReaders(), Store::kMaxReaders);
}

TEST(Store, ReadersNeverExceedThePoolAndWaitForAFreeOne) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // With kMaxReaders at 8 this starts 24 threads, so when all ask together at least 16 have to
  // wait for a reader to come back.
  for (int i = 0; i < 3 * Store::kMaxReaders; ++i)
    threads.emplace_back([&] {
      Store::ReadOnlyScope reads;
      for (int k = 0; k < 20; ++k) {
        // Given back at the end of each round, before the same thread asks again.
        auto c = s.Acquire();
        if (c.IsReader() && *c.QueryInt("SELECT COUNT(*) FROM batch") == 15) ++ok;
      }
    });
  for (auto& t : threads) t.join();
  // 24 threads times 20 rounds is 480. A round served by the writer instead of a reader would not
  // be counted.
  EXPECT_EQ(ok, 3 * Store::kMaxReaders * 20);
  EXPECT_LE(s.OpenReaders(), Store::kMaxReaders);
  // Readers stay open in the pool after they are given back, so some remain once the threads are
  // done.
  EXPECT_GE(s.OpenReaders(), 1);
}

TEST(Store, KeptStatementsAreReusedRightAndHoldNoTransaction) {
  TempDir dir;
  const std::string path = dir.Join("data/t.db");
  auto store = Store::Open(path);
  ASSERT_TRUE(store.ok());
  Store& s = **store;
  const char* by_id = "SELECT name FROM pond WHERE id = ?";
  {
    auto c = s.Acquire();
    // The same text with other values, and nested inside its own loop.
    EXPECT_EQ(*c.QueryText(by_id, {int64_t{1}}), "1号塘");
    EXPECT_EQ(*c.QueryText(by_id, {int64_t{2}}), "2号塘");
    std::vector<std::string> pairs;
    // The inner loop runs the very text the outer one is still stepping through, so it cannot
    // borrow the same compiled statement: binding it anew would upset the outer loop. The outer
    // rows are 1 and 2; the inner bound 1 gives 1-1, the bound 2 gives 2-1 and 2-2.
    ASSERT_TRUE(c.Each("SELECT id FROM pond WHERE id <= ? ORDER BY id", {int64_t{2}},
                       [&](const Stmt& outer) {
                         return c
                             .Each("SELECT id FROM pond WHERE id <= ? ORDER BY id", {outer.Int(0)},
                                   [&](const Stmt& inner) {
                                     pairs.push_back(std::to_string(outer.Int(0)) + "-" +
                                                     std::to_string(inner.Int(0)));
                                     return true;
                                   })
                             .ok();
                       })
                    .ok());
    EXPECT_EQ(pairs, (std::vector<std::string>{"1-1", "2-1", "2-2"}));
    // A statement that fails to compile is reported and not kept.
    EXPECT_FALSE(c.Query("SELECT nothing FROM nowhere").ok());
    EXPECT_FALSE(c.Query("SELECT nothing FROM nowhere").ok());
    // A kept statement follows a change of the table it reads.
    const size_t columns = c.QueryOne("SELECT * FROM sys_farm")->size();
    ASSERT_TRUE(c.Exec("ALTER TABLE sys_farm ADD COLUMN extra TEXT DEFAULT 'e'").ok());
    auto row = c.QueryOne("SELECT * FROM sys_farm");
    ASSERT_TRUE(row.ok()) << row.message();
    // The text is the same as before the ALTER, so a statement kept with its old column list would
    // come back one column short.
    EXPECT_EQ(row->size(), columns + 1);
    EXPECT_EQ((*row)["extra"], "e");
  }
  {
    Store::ReadOnlyScope reads;
    EXPECT_EQ(*s.QueryText(by_id, {int64_t{3}}), "3号塘");
  }
  // Kept statements were reset: no reader or writer still has the log open,
  // so a checkpoint from another connection moves every frame.
  sqlite3* other = nullptr;
  // Opened outside the store, so it shares none of its locks or kept statements and sees only what
  // SQLite itself still holds on the file.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  int log = -1, moved = -1;
  // A TRUNCATE checkpoint has to wait out every reader of the log, and this connection sets no
  // busy timeout, so a statement left open would give SQLITE_BUSY at once.
  EXPECT_EQ(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &moved),
            SQLITE_OK);
  EXPECT_EQ(log, moved);
  sqlite3_close_v2(other);
}

TEST(StmtCache, KeepsAtMostItsCapacityDroppingTheOldest) {
  TempDir dir;
  auto store = Store::Open(dir.Join("data/t.db"));
  ASSERT_TRUE(store.ok());
  auto c = (*store)->Acquire();
  // Declared between `c` and `q`: it outlives the querier that uses it and is gone before the
  // connection is given back.
  StmtCache cache(2);
  Querier q(c.handle(), &cache);
  for (int round = 0; round < 2; ++round)
    for (int i = 1; i <= 3; ++i) {
      // The number is part of the text, not a parameter, so there are three different statements
      // for two places. In the second round each one asked for was dropped before its turn and has
      // to be compiled again, with the right row still coming back.
      auto n = q.QueryInt("SELECT id FROM pond WHERE id = " + std::to_string(i));
      ASSERT_TRUE(n.ok());
      EXPECT_EQ(*n, i);
      EXPECT_LE(cache.size(), 2u);
    }
  EXPECT_EQ(cache.size(), 2u);
  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
  // Clearing empties the cache without disabling it; the querier compiles what it needs next.
  EXPECT_EQ(*q.QueryInt("SELECT COUNT(*) FROM pond"), 15);
}

TEST(SplitSQL, CutsAtSemicolonsAndDropsEmptyPieces) {
  // The cuts give four pieces: the first CREATE with its comment line, blank space, the second
  // CREATE, and the empty rest after the last semicolon. Trimming empties the second and fourth,
  // which are dropped. The cut knows no SQL, so scripts must keep semicolons out of string
  // literals and comments.
  auto parts = SplitSQL("-- c\nCREATE TABLE a(x);\n\n ; CREATE TABLE b(y)  ;");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], "-- c\nCREATE TABLE a(x)");
  EXPECT_EQ(parts[1], "CREATE TABLE b(y)");
}

}  // namespace
}  // namespace tidemarsh::db
