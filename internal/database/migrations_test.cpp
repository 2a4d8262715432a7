#include "internal/database/migrations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "internal/database/search_index.h"
#include "internal/database/store.h"
#include "internal/database/summaries.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::db {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A database file written by release 1.0.0 (its demonstration farm), copied
// into `dir` as data/tidemarsh.db.
std::string CopyRelease100(const TempDir& dir) {
  fs::create_directories(dir.Join("data"));
  const std::string path = dir.Join("data/tidemarsh.db");
  fs::copy_file(std::string(TIDEMARSH_TESTDATA) + "/release-1.0.0.db", path);
  return path;
}

std::map<std::string, int64_t> RowCounts(sqlite3* db) {
  Querier q(db);
  std::map<std::string, int64_t> counts;
  auto tables = q.Query(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "AND name <> 'schema_migration'");
  EXPECT_TRUE(tables.ok()) << tables.message();
  for (const auto& t : *tables) {
    std::string name = t["name"].get<std::string>();
    auto n = q.QueryInt("SELECT COUNT(*) FROM \"" + name + "\"");
    EXPECT_TRUE(n.ok()) << name << ": " << n.message();
    counts[name] = n.ok() ? *n : -1;
  }
  return counts;
}

TEST(Migrations, NamesAreUnique) {
  std::map<std::string, int> seen;
  for (const Migration& m : Migrations()) EXPECT_EQ(++seen[m.name], 1) << m.name;
}

TEST(Migrations, UpgradesAFileOfTheFirstReleaseWithoutLoss) {
  TempDir dir;
  const std::string path = CopyRelease100(dir);
  std::map<std::string, int64_t> before;
  Json roles_before, farm_before;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    before = RowCounts(db);
    Querier q(db);
    roles_before = *q.Query("SELECT code, permissions FROM sys_role ORDER BY code");
    farm_before = *q.QueryOne("SELECT * FROM sys_farm");
    sqlite3_close_v2(db);
  }
  ASSERT_GT(before["feed_log"], 0);

  auto store = Store::Open(path);
  ASSERT_TRUE(store.ok()) << store.message();
  auto applied = (*store)->QueryInt("SELECT COUNT(*) FROM schema_migration");
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_EQ(*applied, static_cast<int64_t>(Migrations().size()));
  // Every row of the old file is still there; the seed and the demonstration
  // data are not added a second time. Tables a migration creates may be
  // filled from the old rows, so only the old tables are compared; the
  // parameters of the oxygen rule are the rows a migration adds to one.
  auto conn = (*store)->Acquire();
  auto after = RowCounts(conn.handle());
  // The oxygen rule's three parameters; the death causes, added to the
  // dictionary of a farm that had none.
  std::map<std::string, int64_t> added = {{"sys_config", 3}, {"dict_item", 6}};
  for (const auto& [table, n] : before) EXPECT_EQ(after[table], n + added[table]) << table;
  auto check = conn.QueryText("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(*check, "ok");
  // The keyword indexes hold the old rows: the start of a stored text of
  // each indexed column finds through the index what LIKE finds.
  int sampled = 0;
  for (const SearchTable& t : SearchTables()) {
    const std::string table(t.records), index(t.name);
    for (std::string_view c : t.columns) {
      const std::string col(c);
      auto word = conn.QueryText("SELECT substr(" + col + ", 1, 3) FROM " + table +
                                 " WHERE length(" + col + ") >= 3 ORDER BY id LIMIT 1");
      if (word.kind() == ErrorKind::kNotFound) continue;
      ASSERT_TRUE(word.ok()) << word.message();
      auto like =
          conn.QueryInt("SELECT COUNT(*) FROM " + table + " WHERE " + col + " LIKE ? ESCAPE '\\'",
                        {LikeContains(*word)});
      auto found = conn.QueryInt("SELECT COUNT(*) FROM " + index + " WHERE " + col + " MATCH ?",
                                 {FtsPhrase(*word)});
      ASSERT_TRUE(like.ok() && found.ok()) << table << "." << col;
      EXPECT_EQ(*found, *like) << table << "." << col << " " << *word;
      ++sampled;
    }
  }
  EXPECT_GE(sampled, 3);
  // The administrator of that release still has the published password
  // and is asked to change it; no other account is.
  auto flagged =
      conn.Query("SELECT username FROM sys_user WHERE must_change_password = 1 ORDER BY id");
  ASSERT_TRUE(flagged.ok()) << flagged.message();
  EXPECT_EQ(flagged->dump(), R"([{"username":"admin"}])");

  // The farm keeps its profile and gains the certificate's fields.
  Json farm = *conn.QueryOne("SELECT * FROM sys_farm");
  for (const auto& [key, value] : farm_before.items()) EXPECT_EQ(farm[key], value) << key;
  EXPECT_EQ(farm["producer_contact"], "");
  EXPECT_EQ(farm["origin"], "");
  EXPECT_EQ(farm["cert_basis"], "自我承诺");
  // The built-in roles gain the keys of the records and of certificates and
  // keep every key they had; the other roles are unchanged.
  Json roles = *conn.Query("SELECT code, permissions FROM sys_role ORDER BY code");
  ASSERT_EQ(roles.size(), roles_before.size());
  for (size_t i = 0; i < roles.size(); ++i) {
    const std::string code = roles[i]["code"];
    Json was = Json::parse(roles_before[i]["permissions"].get<std::string>());
    Json now = Json::parse(roles[i]["permissions"].get<std::string>());
    if (code == "owner") was["menus"].push_back("record");
    if (code == "tech") {
      was["menus"].push_back("record");
      was["actions"].push_back("record:view");
    }
    if (code == "sales") was["actions"].push_back("harvest:cert");
    EXPECT_EQ(now, was) << code;
  }
  // Certificates start empty, and none can ever be deleted.
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM certificate"), 0);
  ASSERT_TRUE(conn.Exec("INSERT INTO certificate(cert_no, year, seq, harvest_id, pond_id, "
                        "product, weight, origin, producer, contact, basis, issue_date, content, "
                        "digest) VALUES ('HG2026-0001', 2026, 1, 1, 1, '草鱼', 1, '产地', '场', "
                        "'1', '自我承诺', '2026-01-01', 'x', 'y')")
                  .ok());
  EXPECT_FALSE(conn.Exec("DELETE FROM certificate").ok());

  // The count ledger: each live case's deaths become its linked death entry
  // (once), and a batch's typed survival goes onto its newest sample.
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM mortality"),
            *conn.QueryInt("SELECT COUNT(*) FROM disease WHERE is_deleted = 0 AND deaths > 0 "
                           "AND batch_id > 0"));
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM mortality m JOIN disease d ON d.id = "
                           "m.disease_id WHERE m.qty = d.deaths AND m.batch_id = d.batch_id AND "
                           "m.cause = '病害' AND length(m.death_date) = 10"),
            *conn.QueryInt("SELECT COUNT(*) FROM mortality"));
  EXPECT_GT(*conn.QueryInt("SELECT COUNT(*) FROM mortality"), 0);
  Json typed = *conn.Query(
      "SELECT b.id, b.survival_rate AS batch, g.survival_rate AS sample FROM batch b "
      "JOIN growth_sample g ON g.id = (SELECT id FROM growth_sample WHERE batch_id = b.id "
      "ORDER BY sample_date DESC, id DESC LIMIT 1) WHERE b.survival_rate < 100");
  ASSERT_FALSE(typed.empty());
  for (const Json& r : typed) EXPECT_EQ(r["sample"], r["batch"]) << r.dump();
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM dict_item WHERE type = 'death_cause'"), 6);
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM harvest WHERE fish_count <> 0"), 0);
}

TEST(Migrations, BuildsTheMonthSummariesOfAnUpgradedFileFromItsRecords) {
  TempDir dir;
  auto store = Store::Open(CopyRelease100(dir));
  ASSERT_TRUE(store.ok()) << store.message();
  auto conn = (*store)->Acquire();
  auto found = CheckSummaries(conn);
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_TRUE(found->empty()) << (*found)[0];
  // Every kind of record of the old farm is in them, every month it has.
  for (const char* sql : {
           "SELECT COUNT(DISTINCT substr(log_date, 1, 7)) - (SELECT COUNT(DISTINCT month) FROM "
           "month_summary WHERE feed_count > 0) FROM feed_log WHERE is_deleted = 0",
           "SELECT COUNT(DISTINCT substr(log_time, 1, 7)) - (SELECT COUNT(DISTINCT month) FROM "
           "month_summary WHERE water_count > 0) FROM water_log WHERE is_deleted = 0",
           "SELECT COUNT(*) - (SELECT SUM(med_count) FROM month_summary) FROM medication",
           "SELECT COUNT(*) - (SELECT SUM(harvest_count) FROM month_summary) FROM harvest "
           "WHERE is_deleted = 0",
       }) {
    auto diff = conn.QueryInt(sql);
    ASSERT_TRUE(diff.ok()) << diff.message();
    EXPECT_EQ(*diff, 0) << sql;
  }
  auto fed = conn.QueryInt("SELECT COUNT(*) FROM batch WHERE feed_total > 0");
  ASSERT_TRUE(fed.ok());
  EXPECT_GT(*fed, 0);
}

TEST(Migrations, OwnersOfAnUpgradedFileSignInOnThisMachineOnly) {
  TempDir dir;
  const std::string path = CopyRelease100(dir);
  {
    // A worker and a second owner beside the release's administrator.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    Querier q(db);
    for (const char* sql : {"INSERT INTO sys_user(username, password_hash, name, role_code) "
                            "VALUES ('wang', 'x', '王工', 'worker')",
                            "INSERT INTO sys_user(username, password_hash, name, role_code) "
                            "VALUES ('boss2', 'x', '二场主', 'owner')"}) {
      auto r = q.Exec(sql);
      ASSERT_TRUE(r.ok()) << r.message();
    }
    sqlite3_close(db);
  }
  auto store = Store::Open(path);
  ASSERT_TRUE(store.ok()) << store.message();
  auto conn = (*store)->Acquire();
  auto rows = conn.Query("SELECT username, lan_allowed FROM sys_user ORDER BY id");
  ASSERT_TRUE(rows.ok()) << rows.message();
  EXPECT_EQ(rows->dump(),
            R"([{"username":"admin","lan_allowed":0},{"username":"wang","lan_allowed":1},)"
            R"({"username":"boss2","lan_allowed":0}])");
}

TEST(Migrations, WaterAndFeedWarningsUpgradeAnOldFarm) {
  TempDir dir;
  const std::string path = CopyRelease100(dir);
  Json medications_before;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    Querier q(db);
    medications_before = *q.Query("SELECT * FROM medication ORDER BY id");
    // A farm that already keeps one of the oxygen parameters keeps its value.
    ASSERT_TRUE(q.Exec("INSERT INTO sys_config(key, value, \"group\") VALUES ('do_floor', "
                       "'2.5', 'business')")
                    .ok());
    sqlite3_close_v2(db);
  }
  ASSERT_FALSE(medications_before.empty());
  auto store = Store::Open(path);
  ASSERT_TRUE(store.ok()) << store.message();
  auto conn = (*store)->Acquire();
  // Every medication keeps its columns and is a medication in days alone.
  Json medications = *conn.Query("SELECT * FROM medication ORDER BY id");
  ASSERT_EQ(medications.size(), medications_before.size());
  for (size_t i = 0; i < medications.size(); ++i) {
    for (const auto& [key, value] : medications_before[i].items())
      EXPECT_EQ(medications[i][key], value) << key;
    EXPECT_EQ(medications[i]["withdraw_degree_days"], 0);
  }
  Json params = *conn.Query(
      "SELECT key, value FROM sys_config WHERE key LIKE 'do\\_%' ESCAPE '\\' ORDER BY key");
  EXPECT_EQ(params.dump(),
            R"([{"key":"do_floor","value":"2.5"},{"key":"do_good_hours","value":"16"},)"
            R"({"key":"do_good_level","value":"5"}])");
  // The starting feeding-rate table, every row marked as shipped.
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM feed_rate WHERE is_default = 1"), 75);
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(DISTINCT species) FROM feed_rate"), 5);
  EXPECT_EQ(*conn.QueryFloat("SELECT rate FROM feed_rate WHERE species = '草鱼' AND temp_min = 25 "
                             "AND weight_min = 50"),
            3.5);
}

// Medications and payments of the previous release gain their void columns
// and water readings their NULL oxygen;
// each medication is linked to the stock movement and the cost row written
// with it, each of those used once (a medication saved twice in one second
// has two of each), and one that took nothing stays unlinked.
TEST(Migrations, OldMedicationsAreLinkedToWhatTheyTookAndPaymentsStand) {
  TempDir dir;
  const std::string path = CopyRelease100(dir);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    Querier q(db);
    const char* at = "2026-12-20 08:00:00";
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(q.Exec("INSERT INTO medication(id, disease_id, pond_id, batch_id, drug_name, "
                         "start_date, qty, amount, withdraw_until, created_at) VALUES (?, 1, 1, 1, "
                         "'聚维酮碘', '2026-12-20', 2.5, 30.86, '2026-12-27', ?)",
                         {int64_t{901 + i}, std::string(at)})
                      .ok());
      ASSERT_TRUE(q.Exec("INSERT INTO stock_flow(id, item_id, type, qty, pond_id, flow_date, "
                         "created_at) VALUES (?, 1, '用药领用', 2.5, 1, '2026-12-20', ?)",
                         {int64_t{801 + i}, std::string(at)})
                      .ok());
      ASSERT_TRUE(q.Exec("INSERT INTO cost_alloc(id, batch_id, item, amount, period, source, "
                         "created_at) VALUES (?, 1, '渔药', 30.86, '2026-12', '用药领用', ?)",
                         {int64_t{701 + i}, std::string(at)})
                      .ok());
    }
    ASSERT_TRUE(q.Exec("INSERT INTO medication(id, disease_id, pond_id, batch_id, drug_name, "
                       "start_date, qty, amount, created_at) VALUES (903, 1, 1, 1, '无库存药', "
                       "'2026-12-20', 0, 0, '2026-12-20 08:00:00')")
                    .ok());
    // The previous release stored an oxygen reading not taken as 0.
    ASSERT_TRUE(q.Exec("INSERT INTO water_log(id, log_time, pond_id, ph, do, result, operator) "
                       "VALUES (9001, '2026-12-20 08:00:00', 1, 7.2, 0, '正常', ''), "
                       "(9002, '2026-12-20 09:00:00', 1, 7.2, 5.5, '正常', '巡塘员甲乙')")
                    .ok());
    sqlite3_close_v2(db);
  }
  auto store = Store::Open(path);
  ASSERT_TRUE(store.ok()) << store.message();
  auto conn = (*store)->Acquire();
  auto links = conn.Query(
      "SELECT id, flow_id, cost_id, voided_at FROM medication WHERE id >= 901 ORDER BY id");
  ASSERT_TRUE(links.ok()) << links.message();
  EXPECT_EQ(links->dump(), R"([{"id":901,"flow_id":801,"cost_id":701,"voided_at":""},)"
                           R"({"id":902,"flow_id":802,"cost_id":702,"voided_at":""},)"
                           R"({"id":903,"flow_id":null,"cost_id":null,"voided_at":""}])");
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM payment WHERE voided_at = '' AND voided_by = ''"),
            *conn.QueryInt("SELECT COUNT(*) FROM payment"));
  EXPECT_GT(*conn.QueryInt("SELECT COUNT(*) FROM payment"), 0);
  // Not measured is NULL now; readings keep their value, the rows their ids,
  // the table its indexes, and a new row takes the next id.
  EXPECT_EQ(conn.Query("SELECT id, do FROM water_log WHERE id >= 9001 ORDER BY id")->dump(),
            R"([{"id":9001,"do":null},{"id":9002,"do":5.5}])");
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM water_log WHERE do IS NULL"), 1);
  // The four of the first schema and the list's index of warnings (partial,
  // as the lists' statements need it), and the keyword index's triggers.
  EXPECT_EQ(conn.Query("SELECT name FROM sqlite_master WHERE tbl_name = 'water_log' AND type IN "
                       "('index', 'trigger') AND sql IS NOT NULL ORDER BY name")
                ->dump(),
            R"([{"name":"idx_water_created"},{"name":"idx_water_live_time"},)"
            R"({"name":"idx_water_pond"},)"
            R"({"name":"idx_water_pond_time"},{"name":"idx_water_time_pond"},)"
            R"({"name":"idx_water_warning"},{"name":"water_log_search_delete"},)"
            R"({"name":"water_log_search_insert"},{"name":"water_log_search_update"}])");
  EXPECT_NE(conn.QueryText("SELECT sql FROM sqlite_master WHERE name = 'idx_water_warning'")
                ->find("WHERE result <> '正常'"),
            std::string::npos);
  ASSERT_TRUE(conn.Exec("INSERT INTO water_log(log_time, pond_id, operator) VALUES "
                        "('2026-12-21 08:00:00', 1, '夜班值守员')")
                  .ok());
  EXPECT_EQ(*conn.QueryInt("SELECT MAX(id) FROM water_log"), 9003);
  // The keyword index still answers for the rows it held and follows new
  // and changed ones.
  auto match = [&](const char* word) {
    return conn
        .Query("SELECT rowid FROM water_log_search WHERE water_log_search MATCH ? ORDER BY rowid",
               {std::string("\"") + word + "\""})
        ->dump();
  };
  EXPECT_EQ(match("巡塘员"), R"([{"rowid":9002}])");
  EXPECT_EQ(match("夜班值守"), R"([{"rowid":9003}])");
  ASSERT_TRUE(conn.Exec("UPDATE water_log SET operator = '巡塘员丙' WHERE id = 9003").ok());
  EXPECT_EQ(match("巡塘员"), R"([{"rowid":9002},{"rowid":9003}])");
  EXPECT_EQ(match("夜班值守"), "[]");
  // The index agrees with the rows it names (rank 1: against the table).
  EXPECT_TRUE(conn.Exec("INSERT INTO water_log_search(water_log_search, rank) VALUES "
                        "('integrity-check', 1)")
                  .ok());
  EXPECT_EQ(conn.QueryText("PRAGMA integrity_check").value(), "ok");
}

// The release's feedings carry prices and took their feed (as the rule that
// puts stock back reads them); one priced 0 took nothing and is marked so.
// No earlier medication is marked: none records whether it took stock.
TEST(Migrations, NoStockMarksUpgradeAnOldFarm) {
  TempDir dir;
  const std::string path = CopyRelease100(dir);
  int64_t free_id = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    Querier q(db);
    ASSERT_TRUE(q.Exec("INSERT INTO feed_log(log_date, pond_id, feed_name, qty, times, "
                       "unit_price, amount, status) VALUES ('2025-01-02', 1, '自配料', 10, 1, 0, "
                       "0, '正常')")
                    .ok());
    free_id = *q.QueryInt("SELECT MAX(id) FROM feed_log");
    sqlite3_close_v2(db);
  }
  auto store = Store::Open(path);
  ASSERT_TRUE(store.ok()) << store.message();
  auto conn = (*store)->Acquire();
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM feed_log WHERE no_stock = 1"), 1);
  EXPECT_EQ(*conn.QueryInt("SELECT no_stock FROM feed_log WHERE id = ?", {free_id}), 1);
  EXPECT_GT(*conn.QueryInt("SELECT COUNT(*) FROM feed_log WHERE no_stock = 0"), 0);
  EXPECT_EQ(*conn.QueryInt("SELECT COUNT(*) FROM medication WHERE no_stock <> 0"), 0);
  EXPECT_GT(*conn.QueryInt("SELECT COUNT(*) FROM medication"), 0);
}

TEST(StoreFiles, FolderAndDatabaseFilesAreTheOwnersAlone) {
  TempDir dir;
  const std::string folder = dir.Join("data");
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  const std::string path = folder + "/tidemarsh.db";
  {
    auto store = Store::Open(path);
    ASSERT_TRUE(store.ok()) << store.message();
  }
  for (const std::string& f : {path, path + "-wal", path + "-shm"})
    if (std::filesystem::exists(f)) std::filesystem::permissions(f, std::filesystem::perms(0644));
  auto store = Store::Open(path);
  ASSERT_TRUE(store.ok()) << store.message();
  ASSERT_TRUE((*store)->Exec("UPDATE sys_farm SET name = name").ok());  // the log exists now
  auto mode = [](const std::string& f) {
    return static_cast<int>(std::filesystem::status(f).permissions() & std::filesystem::perms::all);
  };
  EXPECT_EQ(mode(folder), 0700);
  for (const std::string& f : {path, path + "-wal", path + "-shm"}) {
    ASSERT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(mode(f), 0600) << f;
  }
}

// The plan SQLite chooses for `sql`, its lines joined by " | ".
std::string Plan(Querier& q, const std::string& sql) {
  std::string out;
  auto st = q.Each("EXPLAIN QUERY PLAN " + sql, {}, [&](const Stmt& s) {
    out += (out.empty() ? "" : " | ") + s.Text(3);
    return true;
  });
  EXPECT_TRUE(st.ok()) << st.message();
  return out;
}

TEST(Migrations, HistoryIndexesServeTheirQueriesOnAnUpgradedFile) {
  TempDir dir;
  auto store = Store::Open(CopyRelease100(dir));
  ASSERT_TRUE(store.ok()) << store.message();
  auto conn = (*store)->Acquire();
  EXPECT_GT(*conn.QueryInt("SELECT COUNT(*) FROM sqlite_stat1"), 0);
  struct Case {
    const char* sql;
    const char* index;
    bool unsorted = false;  // the index gives the order: no sort step
  } cases[] = {
      // The harvest total of each batch in the batch list.
      {"SELECT (SELECT SUM(h.net) FROM harvest h WHERE h.batch_id = b.id AND h.is_deleted = 0) "
       "FROM batch b",
       "idx_harvest_batch"},
      // One item's movements, newest first, without sorting them.
      {"SELECT id FROM stock_flow WHERE item_id = 3 ORDER BY flow_date DESC, id DESC LIMIT 500",
       "USING COVERING INDEX idx_flow_item_date (item_id=?)", true},
      // One pond's feedings, newest first.
      {"SELECT f.id FROM feed_log f WHERE f.is_deleted = 0 AND f.pond_id = 3 "
       "ORDER BY f.log_date DESC, f.id DESC LIMIT 20",
       "idx_feed_pond_date (pond_id=?)"},
      // The feed total of every pond (the pond report) from the index alone.
      {"SELECT pond_id, SUM(qty) FROM feed_log WHERE is_deleted = 0 GROUP BY pond_id",
       "COVERING INDEX idx_feed_pond_date", true},
      // Lists paged newest first: the water records that are not normal, one
      // module's and one user's log rows, a feeding page after a row.
      {"SELECT w.id FROM water_log w WHERE w.is_deleted = 0 AND (w.result <> '正常') "
       "ORDER BY w.log_time DESC, w.id DESC LIMIT 21",
       "INDEX idx_water_warning", true},
      {"SELECT id FROM sys_log WHERE module = '投喂管理' ORDER BY sys_log.id DESC LIMIT 21",
       "INDEX idx_log_module (module=?)", true},
      {"SELECT id FROM sys_log WHERE username = 'admin' ORDER BY sys_log.id DESC LIMIT 21",
       "INDEX idx_log_user (username=?)", true},
      {"SELECT f.id FROM feed_log f WHERE f.is_deleted = 0 AND f.log_date <= '2026-01-01' AND "
       "(f.log_date < '2026-01-01' OR f.id < 40) ORDER BY f.log_date DESC, f.id DESC LIMIT 21",
       "INDEX idx_feed_live_date (log_date<?)", true},
      // Pages by number step over the live rows in an index of their own.
      {"SELECT f.id FROM feed_log f WHERE f.is_deleted = 0 ORDER BY f.log_date DESC, f.id DESC "
       "LIMIT 21 OFFSET 100",
       "INDEX idx_feed_live_date", true},
      {"SELECT w.id FROM water_log w WHERE w.is_deleted = 0 ORDER BY w.log_time DESC, w.id DESC "
       "LIMIT 21 OFFSET 100",
       "INDEX idx_water_live_time", true},
      {"SELECT h.id FROM harvest h WHERE h.is_deleted = 0 ORDER BY h.harvest_date DESC, h.id "
       "DESC LIMIT 21 OFFSET 100",
       "INDEX idx_harvest_live_date", true},
      // A short keyword within one pond, tested on the pond's live feedings.
      {"SELECT COUNT(*) FROM (SELECT 1 FROM feed_log f WHERE f.is_deleted = 0 AND f.pond_id = 3 "
       "AND (f.feed_name LIKE '%鲈%' ESCAPE '\\' OR f.operator LIKE '%鲈%' ESCAPE '\\') LIMIT "
       "1001)",
       "INDEX idx_feed_pond_live (pond_id=?)"},
      // The costing: a batch's last live harvest in one seek, the costs of
      // other items without the feedings' cost rows, the labour report in
      // its order.
      {"SELECT (SELECT MAX(harvest_date) FROM harvest h WHERE h.batch_id = b.id AND "
       "h.is_deleted = 0) FROM batch b",
       "COVERING INDEX idx_harvest_batch_live (batch_id=? AND is_deleted=?)"},
      {"SELECT batch_id, SUM(amount) FROM cost_alloc WHERE item NOT IN ('苗种', '饲料', '渔药', "
       "'人工', '水电') AND batch_id IN (1, 2, 3) GROUP BY batch_id",
       "idx_cost_other (batch_id=?)"},
      {"SELECT pr.month, s.name FROM payroll pr CROSS JOIN staff s ON s.id = pr.staff_id WHERE "
       "pr.month >= '2025-01' AND pr.month <= '2025-12' ORDER BY pr.month DESC, pr.staff_id",
       "idx_payroll_month (month>? AND month<?)", true},
      // The sales report's months, and a range's edge days.
      {"SELECT month, SUM(harvest_net) FROM month_summary WHERE harvest_count > 0 GROUP BY month",
       "COVERING INDEX idx_month_summary_sales", true},
      {"SELECT pond_id, SUM(ph_sum), MAX(water_last) FROM month_summary WHERE water_count > 0 AND "
       "month >= '2025-01' AND month <= '2025-11' GROUP BY pond_id",
       "COVERING INDEX idx_month_summary_water (month>? AND month<?)"},
      {"SELECT batch_id, SUM(feed_qty), SUM(feed_amount) FROM month_summary WHERE batch_id > 0 "
       "AND feed_count > 0 AND month >= '2025-01' AND month <= '2025-11' GROUP BY batch_id",
       "COVERING INDEX idx_month_summary_feed (month>? AND month<?)"},
      {"SELECT SUM(feed_qty) FROM day_summary WHERE feed_count > 0 AND day >= '2025-01-05' AND "
       "day <= '2025-01-31'",
       "PRIMARY KEY (day>? AND day<?)"},
      // The feed report's highest coefficient of each batch: one seek, not
      // every feeding of the batch.
      {"SELECT (SELECT MAX(feed_coef) FROM feed_log WHERE batch_id = b.id AND is_deleted = 0) "
       "FROM batch b",
       "idx_feed_batch_coef"},
      // A one-year report's months of the summaries.
      {"SELECT SUM(harvest_amount) FROM month_summary WHERE month >= '2025-01' AND month <= "
       "'2025-12'",
       "idx_month_summary_month"},
  };
  for (const auto& c : cases) {
    const std::string plan = Plan(conn, c.sql);
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.sql << "\n" << plan;
    if (c.unsorted) {
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.sql << "\n" << plan;
    }
  }
}

TEST(Migrations, EachRunsOnceAndAFailureRollsBackAloneAndStops) {
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dir.Join("m.db").c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  int runs = 0;
  std::vector<Migration> list = {
      {"add_t",
       [&](Querier& q) -> Status {
         ++runs;
         auto r = q.Exec("CREATE TABLE t(x INTEGER)");
         return r.ok() ? Status::OK() : r.status();
       }},
  };
  ASSERT_TRUE(UpgradeSchema(db, list).ok());
  ASSERT_TRUE(UpgradeSchema(db, list).ok());
  EXPECT_EQ(runs, 1);

  list.push_back({"half_then_fail", [](Querier& q) -> Status {
                    auto r = q.Exec("INSERT INTO t(x) VALUES (1)");
                    if (!r.ok()) return r.status();
                    return Status::Error("boom");
                  }});
  list.push_back({"never", [](Querier& q) -> Status {
                    auto r = q.Exec("CREATE TABLE never(x INTEGER)");
                    return r.ok() ? Status::OK() : r.status();
                  }});
  Status st = UpgradeSchema(db, list);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("half_then_fail"), std::string::npos) << st.message();
  Querier q(db);
  EXPECT_EQ(*q.QueryInt("SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(*q.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'never'"), 0);
  EXPECT_EQ(*q.QueryInt("SELECT COUNT(*) FROM schema_migration"), 1);
  sqlite3_close_v2(db);
}

}  // namespace
}  // namespace tidemarsh::db
