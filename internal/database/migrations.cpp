#include "internal/database/migrations.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "internal/base/crypto.h"
#include "internal/database/search_index.h"
#include "internal/database/store.h"
#include "internal/database/summaries.h"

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

Status ExecAll(Querier& q, std::initializer_list<const char*> statements) {
  for (const char* sql : statements) {
    auto r = q.Exec(sql);
    if (!r.ok()) return r.status();
  }
  return Status::OK();
}

// Indexes whose absence made lists and reports read whole tables on a farm
// with years of records (each checked with EXPLAIN QUERY PLAN on ten years of
// a 200-pond farm): the harvest total of each batch in the batch list and the
// costing (a scan of every order per batch), one item's stock movements
// newest first (a sort of every movement of the item), and one pond's
// feedings newest first (a scan of the whole feeding log). The feeding index
// carries is_deleted and qty so that the per-pond feed totals read it alone:
// without them the planner walks it in pond order and fetches every row, five
// times slower than the scan it replaces. Then statistics, so the planner
// weighs the new indexes against the old ones.
Status AddHistoryIndexes(Querier& q) {
  return ExecAll(q, {
                        "CREATE INDEX IF NOT EXISTS idx_harvest_batch "
                        "ON harvest(batch_id, harvest_date)",
                        "CREATE INDEX IF NOT EXISTS idx_flow_item_date "
                        "ON stock_flow(item_id, flow_date)",
                        "CREATE INDEX IF NOT EXISTS idx_feed_pond_date "
                        "ON feed_log(pond_id, log_date, is_deleted, qty)",
                        "ANALYZE",
                    });
}

// Indexes of the costing, the reports and pages by number (each
// checked with EXPLAIN QUERY PLAN on ten years of a 200-pond farm):
// - a batch's last live harvest date in one seek instead of reading every
//   order of the batch;
// - the cost rows of items other than the five the costing sums from
//   elsewhere, a handful among one row per feeding, in an index of their own;
// - the payroll newest month first, then by staff: the labour report's
//   range and order;
// - the month summaries' figures of the months with orders, with water
//   readings and with feedings, each in month order with the columns its
//   report adds: a range's whole months read in an index alone, where the
//   index by month fetched every row of the month, of every part;
// - the live rows of the long lists in their order (partial: is_deleted = 0):
//   a page asked for by its number steps over the rows before it in the
//   index alone, where the indexes by date and pond fetched every row stepped
//   over to read is_deleted (page 500 of the feedings, water records and
//   orders: 7–20 ms, then under 1 ms);
// - one pond's live feedings newest first with the two columns a keyword
//   tests: a keyword too short for the search index, within one pond, is
//   matched in the index alone, and only the page's rows are fetched.
Status AddReportAndPageIndexes(Querier& q) {
  return ExecAll(
      q, {
             "CREATE INDEX IF NOT EXISTS idx_harvest_batch_live "
             "ON harvest(batch_id, is_deleted, harvest_date)",
             "CREATE INDEX IF NOT EXISTS idx_cost_other ON cost_alloc(batch_id, amount) "
             "WHERE item NOT IN ('苗种', '饲料', '渔药', '人工', '水电')",
             "CREATE INDEX IF NOT EXISTS idx_payroll_month ON payroll(month DESC, staff_id)",
             "CREATE INDEX IF NOT EXISTS idx_month_summary_sales ON month_summary(month, "
             "harvest_count, harvest_net, harvest_amount, harvest_paid, harvest_unpaid) "
             "WHERE harvest_count > 0",
             "CREATE INDEX IF NOT EXISTS idx_month_summary_water ON month_summary(month, pond_id, "
             "water_count, ph_sum, do_sum, nh3_sum, no2_sum, water_warnings, water_last, do_count) "
             "WHERE water_count > 0",
             "CREATE INDEX IF NOT EXISTS idx_month_summary_feed ON month_summary(month, batch_id, "
             "feed_count, feed_qty, feed_amount) WHERE feed_count > 0",
             "CREATE INDEX IF NOT EXISTS idx_feed_live_date ON feed_log(log_date) "
             "WHERE is_deleted = 0",
             "CREATE INDEX IF NOT EXISTS idx_water_live_time ON water_log(log_time) "
             "WHERE is_deleted = 0",
             "CREATE INDEX IF NOT EXISTS idx_harvest_live_date ON harvest(harvest_date) "
             "WHERE is_deleted = 0",
             "CREATE INDEX IF NOT EXISTS idx_feed_pond_live ON feed_log(pond_id, log_date, "
             "feed_name, operator) WHERE is_deleted = 0",
             "ANALYZE harvest",
             "ANALYZE cost_alloc",
             "ANALYZE payroll",
             "ANALYZE feed_log",
             "ANALYZE water_log",
             "ANALYZE month_summary",
         });
}

// The owner's role holds every action through "*"; a file whose owner role
// lists its actions one by one gets the import action too, as the owner
// imports by default. Other roles get it only when an owner grants it.
Status GrantImportToOwner(Querier& q) {
  auto text = q.QueryText("SELECT permissions FROM sys_role WHERE code = 'owner'");
  if (text.kind() == ErrorKind::kNotFound) return Status::OK();
  if (!text.ok()) return text.status();
  Json perms = Json::parse(*text, nullptr, false);
  if (!perms.is_object()) return Status::OK();
  Json& actions = perms["actions"];
  if (!actions.is_array()) actions = Json::array();
  for (const Json& a : actions)
    if (a == "*" || a == "import:run") return Status::OK();
  actions.push_back("import:run");
  return q.Exec("UPDATE sys_role SET permissions = ? WHERE code = 'owner'", {perms.dump()})
      .status();
}

// Indexes the lists page from without reading the whole history: the
// operation log by module and by user, newest first; the water records that
// are not normal (a partial index: its condition is written in the lists'
// statements the same way, as the planner uses it only then); one pond's
// sales newest first and one customer's sales (the sales keyword matches
// customer names). Statistics of the three tables, so the planner weighs
// them.
Status AddListIndexes(Querier& q) {
  return ExecAll(q, {
                        "CREATE INDEX IF NOT EXISTS idx_log_module ON sys_log(module)",
                        "CREATE INDEX IF NOT EXISTS idx_log_user ON sys_log(username)",
                        "CREATE INDEX IF NOT EXISTS idx_water_warning ON water_log(log_time) "
                        "WHERE result <> '正常'",
                        "CREATE INDEX IF NOT EXISTS idx_harvest_pond_date "
                        "ON harvest(pond_id, harvest_date)",
                        "CREATE INDEX IF NOT EXISTS idx_harvest_customer ON harvest(customer_id)",
                        "ANALYZE sys_log",
                        "ANALYZE water_log",
                        "ANALYZE harvest",
                    });
}

// The feeding-rate table of the daily ration, with a starting table for the
// species most farms begin with, marked as the program's defaults. The rates
// (% of body weight per day) are highest for small fish in warm water: each
// species' rate at 25–30 °C by weight band, scaled down in colder and in very
// warm water, where fish eat less.
Status AddFeedRateTable(Querier& q) {
  TM_RETURN_IF_ERROR(q.ExecScript(R"SQL(
CREATE TABLE feed_rate (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  species TEXT NOT NULL,
  temp_min REAL NOT NULL,
  temp_max REAL NOT NULL,
  weight_min REAL NOT NULL,
  weight_max REAL NOT NULL,
  rate REAL NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_feed_rate_species ON feed_rate(species);
)SQL"));
  struct Band {
    double lo, hi, factor;
  };
  static constexpr Band kTemps[] = {
      {0, 15, 0.3}, {15, 20, 0.6}, {20, 25, 0.9}, {25, 30, 1.0}, {30, 40, 0.7}};
  struct Species {
    const char* name;
    double weights[4];  // three bands' edges, grams
    double rates[3];    // at 25–30 °C
  };
  static constexpr Species kSpecies[] = {
      {"草鱼", {0, 50, 250, 100000}, {5.0, 3.5, 2.5}},
      {"罗非鱼", {0, 50, 250, 100000}, {5.0, 3.5, 2.5}},
      {"鲫鱼", {0, 50, 150, 100000}, {4.0, 3.0, 2.0}},
      {"南美白对虾", {0, 5, 15, 1000}, {8.0, 5.0, 3.0}},
      {"加州鲈", {0, 50, 250, 100000}, {6.0, 4.0, 3.0}},
  };
  for (const Species& s : kSpecies)
    for (int w = 0; w < 3; ++w)
      for (const Band& t : kTemps) {
        const double rate = std::round(s.rates[w] * t.factor * 10) / 10;
        auto r = q.Exec(
            "INSERT INTO feed_rate(species, temp_min, temp_max, weight_min, weight_max, rate, "
            "is_default, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, "
            "strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))",
            {std::string(s.name), t.lo, t.hi, s.weights[w], s.weights[w + 1], rate});
        if (!r.ok()) return r.status();
      }
  return Status::OK();
}

// A medication entered by mistake is voided, never deleted (its record is
// kept): the medication names the stock movement it took and the cost row it
// booked, so that voiding reverses exactly those. Rows written before are
// linked to the movement and the cost row written with them (the same pond or
// batch, day, quantity or amount and time of writing), each used once; a
// medication with no such row took nothing or booked nothing.
Status LinkMedications(Querier& q) {
  TM_RETURN_IF_ERROR(ExecAll(q, {
                                    "ALTER TABLE medication ADD COLUMN flow_id INTEGER",
                                    "ALTER TABLE medication ADD COLUMN cost_id INTEGER",
                                    "ALTER TABLE medication ADD COLUMN voided_at TEXT NOT NULL "
                                    "DEFAULT ''",
                                    "ALTER TABLE medication ADD COLUMN voided_by TEXT NOT NULL "
                                    "DEFAULT ''",
                                }));
  struct Row {
    int64_t id, pond_id;
    std::optional<int64_t> batch_id;
    std::string start_date, created_at;
    double qty, amount;
  };
  std::vector<Row> rows;
  TM_RETURN_IF_ERROR(
      q.Each("SELECT id, pond_id, batch_id, start_date, created_at, qty, amount FROM medication "
             "WHERE amount > 0 ORDER BY id",
             {}, [&](const Stmt& s) {
               rows.push_back(Row{s.Int(0), s.Int(1),
                                  s.IsNull(2) ? std::nullopt : std::optional<int64_t>(s.Int(2)),
                                  s.Text(3), s.Text(4), s.Float(5), s.Float(6)});
               return true;
             }));
  std::set<int64_t> flows, costs;
  // The first row of `sql` not taken yet, or NULL.
  auto first_free = [&](const std::string& sql, const Params& params,
                        std::set<int64_t>& taken) -> Result<Param> {
    std::optional<int64_t> found;
    TM_RETURN_IF_ERROR(q.Each(sql, params, [&](const Stmt& s) {
      if (taken.count(s.Int(0))) return true;
      found = s.Int(0);
      return false;
    }));
    if (!found) return Param(nullptr);
    taken.insert(*found);
    return Param(*found);
  };
  for (const Row& r : rows) {
    TM_ASSIGN_OR_RETURN(
        Param flow,
        first_free("SELECT id FROM stock_flow WHERE type = '用药领用' AND pond_id = ? AND "
                   "flow_date = ? AND qty = ? AND created_at = ? ORDER BY id",
                   {r.pond_id, r.start_date, r.qty, r.created_at}, flows));
    Param cost(nullptr);
    if (r.batch_id) {
      TM_ASSIGN_OR_RETURN(
          cost,
          first_free("SELECT id FROM cost_alloc WHERE batch_id = ? AND item = '渔药' AND "
                     "source = '用药领用' AND amount = ? AND period = ? AND created_at = ? "
                     "ORDER BY id",
                     {*r.batch_id, r.amount, r.start_date.substr(0, 7), r.created_at}, costs));
    }
    auto up =
        q.Exec("UPDATE medication SET flow_id = ?, cost_id = ? WHERE id = ?", {flow, cost, r.id});
    if (!up.ok()) return up.status();
  }
  return Status::OK();
}

// Dissolved oxygen not measured becomes NULL: every 0 stored before meant
// "not measured" (the form sent 0 for an empty field). SQLite cannot drop a
// column's NOT NULL, so the table is built again with the same rows and ids;
// its indexes and triggers (the keyword index's among them) are read from the
// schema first and made again as they were, so the keyword index's rows,
// which name the ids, stay true. The id sequence carries over.
Status MakeWaterOxygenNullable(Querier& q) {
  std::vector<std::string> again;
  TM_RETURN_IF_ERROR(
      q.Each("SELECT sql FROM sqlite_master WHERE tbl_name = 'water_log' AND type IN ('index', "
             "'trigger') AND sql IS NOT NULL ORDER BY type, name",
             {}, [&](const Stmt& s) {
               again.push_back(s.Text(0));
               return true;
             }));
  TM_ASSIGN_OR_RETURN(
      int64_t seq,
      q.QueryInt("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'water_log'"));
  TM_RETURN_IF_ERROR(q.ExecScript(R"SQL(
CREATE TABLE water_log_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  log_time TEXT NOT NULL,
  pond_id INTEGER NOT NULL,
  temp REAL NOT NULL DEFAULT 0,
  ph REAL NOT NULL DEFAULT 0,
  do REAL,
  nh3 REAL NOT NULL DEFAULT 0,
  no2 REAL NOT NULL DEFAULT 0,
  transparency REAL NOT NULL DEFAULT 0,
  result TEXT DEFAULT '正常',
  remark TEXT DEFAULT '',
  operator TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
INSERT INTO water_log_new(id, log_time, pond_id, temp, ph, do, nh3, no2, transparency, result,
  remark, operator, created_at, updated_at, is_deleted)
SELECT id, log_time, pond_id, temp, ph, CASE WHEN do = 0 THEN NULL ELSE do END, nh3, no2,
  transparency, result, remark, operator, created_at, updated_at, is_deleted FROM water_log;
DROP TABLE water_log;
ALTER TABLE water_log_new RENAME TO water_log;
)SQL"));
  for (const std::string& sql : again) TM_RETURN_IF_ERROR(q.Exec(sql).status());
  TM_RETURN_IF_ERROR(
      q.Exec("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = 'water_log'", {seq})
          .status());
  return q.Exec("ANALYZE water_log").status();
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
      {"history_indexes", AddHistoryIndexes},
      // What a certificate of every sale prints about the producer: the
      // contact line, the place of production and the basis the farm usually
      // gives for its commitment ("、" between several).
      {"sys_farm_certificate_profile",
       [](Querier& q) -> Status {
         for (const char* sql :
              {"ALTER TABLE sys_farm ADD COLUMN producer_contact TEXT NOT NULL DEFAULT ''",
               "ALTER TABLE sys_farm ADD COLUMN origin TEXT NOT NULL DEFAULT ''",
               "ALTER TABLE sys_farm ADD COLUMN cert_basis TEXT NOT NULL DEFAULT '自我承诺'"}) {
           auto r = q.Exec(sql);
           if (!r.ok()) return r.status();
         }
         return Status::OK();
       }},
      // The certificates issued with sales: numbered per year without gaps
      // (year, seq), never changed once issued and never deleted; a wrong one
      // is voided with its reason and kept. The triggers hold that for every
      // writer, not only for the program's own services.
      {"certificate_table",
       [](Querier& q) -> Status {
         return q.ExecScript(R"SQL(
CREATE TABLE certificate (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  cert_no TEXT NOT NULL UNIQUE,
  year INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  harvest_id INTEGER NOT NULL,
  pond_id INTEGER NOT NULL,
  batch_id INTEGER,
  product TEXT NOT NULL,
  weight REAL NOT NULL,
  origin TEXT NOT NULL,
  producer TEXT NOT NULL,
  contact TEXT NOT NULL,
  buyer TEXT NOT NULL DEFAULT '',
  basis TEXT NOT NULL,
  test_report_no TEXT NOT NULL DEFAULT '',
  issue_date TEXT NOT NULL,
  content TEXT NOT NULL,
  digest TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT '有效',
  void_reason TEXT NOT NULL DEFAULT '',
  voided_at TEXT NOT NULL DEFAULT '',
  voided_by TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  UNIQUE (year, seq)
);
CREATE INDEX idx_certificate_harvest ON certificate(harvest_id);
CREATE INDEX idx_certificate_issue ON certificate(issue_date);
CREATE TRIGGER certificate_never_edited BEFORE UPDATE OF cert_no, year, seq, harvest_id, pond_id,
  batch_id, product, weight, origin, producer, contact, buyer, basis, test_report_no, issue_date,
  content, digest, operator, created_at ON certificate
BEGIN
  SELECT RAISE(ABORT, '合格证开具后不能修改');
END;
CREATE TRIGGER certificate_void_once BEFORE UPDATE OF status ON certificate
  WHEN OLD.status <> '有效' OR NEW.status <> '已作废'
BEGIN
  SELECT RAISE(ABORT, '合格证只能由有效改为已作废');
END;
CREATE TRIGGER certificate_never_deleted BEFORE DELETE ON certificate
BEGIN
  SELECT RAISE(ABORT, '合格证不能删除');
END;
)SQL");
       }},
      // The keys of the batch records and of certificates, given to the
      // built-in roles that use them: the records to the technician, issuing
      // to sales (the owner passes every check; its menu list shows the page).
      {"record_and_certificate_permissions",
       [](Querier& q) -> Status {
         struct Grant {
           const char* role;
           const char* menu;
           const char* action;
         };
         for (const Grant& g :
              {Grant{"owner", "record", nullptr}, Grant{"tech", "record", "record:view"},
               Grant{"sales", nullptr, "harvest:cert"}}) {
           auto text =
               q.QueryText("SELECT permissions FROM sys_role WHERE code = ? AND builtin = 1",
                           {std::string(g.role)});
           if (text.kind() == ErrorKind::kNotFound) continue;  // a farm without this role
           if (!text.ok()) return text.status();
           Json p = Json::parse(*text, nullptr, false);
           // A list the program cannot read is left as it is: the role
           // editor shows it and its owner decides.
           if (!p.is_object() || !p["menus"].is_array() || !p["actions"].is_array()) continue;
           auto add = [](Json& list, const char* key) {
             if (key && std::find(list.begin(), list.end(), Json(key)) == list.end())
               list.push_back(key);
           };
           add(p["menus"], g.menu);
           add(p["actions"], g.action);
           auto up = q.Exec("UPDATE sys_role SET permissions = ? WHERE code = ?",
                            {p.dump(), std::string(g.role)});
           if (!up.ok()) return up.status();
         }
         return Status::OK();
       }},
      {"owner_import_permission", GrantImportToOwner},
      {"list_indexes", AddListIndexes},
      // The keyword indexes of the long lists, filled from the records.
      {"keyword_search_indexes", CreateSearchIndexes},
      // The month summaries the reports add and each batch's feed total. The
      // rows are built from the records already in the file by
      // month_summaries_standing below, once every column they read exists.
      {"month_summaries", CreateSummaryTables},
      // A drug whose label gives its withdrawal in degree-days (°C·d): the
      // figure is kept with each medication, beside its days; 0 for days
      // alone, which every earlier medication is.
      {"medication_withdraw_degree_days",
       [](Querier& q) -> Status {
         return q
             .Exec("ALTER TABLE medication ADD COLUMN withdraw_degree_days REAL NOT NULL DEFAULT 0")
             .status();
       }},
      // The dissolved-oxygen rule over rolling 24 hours: the level a reading
      // must reach, the hours it must hold it, and the floor never to cross.
      // A farm that already set one of these keeps its value.
      {"dissolved_oxygen_rule_params",
       [](Querier& q) -> Status {
         for (const auto& [key, value] :
              {std::pair{"do_good_level", "5"}, std::pair{"do_good_hours", "16"},
               std::pair{"do_floor", "3"}}) {
           auto r = q.Exec(
               "INSERT OR IGNORE INTO sys_config(key, value, \"group\", updated_at) "
               "VALUES (?, ?, 'business', strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))",
               {std::string(key), std::string(value)});
           if (!r.ok()) return r.status();
         }
         return Status::OK();
       }},
      {"feed_rate_table", AddFeedRateTable},
      // The fish-count ledger: deaths entered per batch (a disease case's
      // deaths are one linked row, so they count once), stocktakes that reset
      // the count, the fish an order took out, and the survival typed with a
      // sample (0: none typed; the ledger computes it). Existing cases' deaths
      // become their linked rows; the batch's last typed survival goes onto
      // its newest sample, so an upgraded farm keeps the standing it showed.
      {"fish_count_ledger",
       [](Querier& q) -> Status {
         TM_RETURN_IF_ERROR(q.ExecScript(R"SQL(
CREATE TABLE mortality (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_id INTEGER NOT NULL,
  pond_id INTEGER NOT NULL,
  death_date TEXT NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  cause TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  disease_id INTEGER UNIQUE,
  operator TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_mortality_batch_date ON mortality(batch_id, death_date);
CREATE INDEX idx_mortality_pond_date ON mortality(pond_id, death_date);
CREATE TABLE stocktake (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_id INTEGER NOT NULL,
  pond_id INTEGER NOT NULL,
  take_date TEXT NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  avg_weight REAL NOT NULL DEFAULT 0,
  method TEXT NOT NULL DEFAULT '清点',
  unit_cost REAL NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_stocktake_batch_date ON stocktake(batch_id, take_date);
CREATE INDEX idx_stocktake_date ON stocktake(take_date);
ALTER TABLE harvest ADD COLUMN fish_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE growth_sample ADD COLUMN survival_rate REAL NOT NULL DEFAULT 0;
INSERT INTO mortality(batch_id, pond_id, death_date, qty, cause, remark, disease_id, operator,
                      created_at, updated_at)
  SELECT d.batch_id, d.pond_id,
         CASE WHEN date(substr(d.found_time, 1, 10)) IS NOT NULL THEN substr(d.found_time, 1, 10)
              ELSE substr(d.created_at, 1, 10) END,
         d.deaths, '病害', '病害单 ' || d.disease_no, d.id, COALESCE(d.reporter, ''),
         COALESCE(d.created_at, ''), COALESCE(d.updated_at, '')
  FROM disease d WHERE d.is_deleted = 0 AND d.deaths > 0 AND d.batch_id > 0;
UPDATE growth_sample SET survival_rate = (SELECT b.survival_rate FROM batch b
                                          WHERE b.id = growth_sample.batch_id)
  WHERE id IN (SELECT (SELECT g.id FROM growth_sample g WHERE g.batch_id = b.id
                       ORDER BY g.sample_date DESC, g.id DESC LIMIT 1)
               FROM batch b WHERE b.survival_rate > 0 AND b.survival_rate < 100);
)SQL"));
         // The causes the death form offers, for a farm in use that has none
         // yet; a new farm's seed brings them after its other entries.
         auto users = q.QueryInt("SELECT COUNT(*) FROM sys_user");
         if (!users.ok()) return users.status();
         auto have = q.QueryInt("SELECT COUNT(*) FROM dict_item WHERE type = 'death_cause'");
         if (!have.ok()) return have.status();
         if (*users == 0 || *have > 0) return Status::OK();
         for (const char* cause : {"病害", "缺氧浮头", "水质恶化", "敌害", "操作损伤", "其他"}) {
           auto r = q.Exec(
               "INSERT INTO dict_item(type, name, status, created_at, updated_at) "
               "VALUES ('death_cause', ?, 1, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), "
               "strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))",
               {std::string(cause)});
           if (!r.ok()) return r.status();
         }
         return Status::OK();
       }},
      {"medication_void_links", LinkMedications},
      // Dissolved oxygen not measured is NULL, no longer 0 (a measured 0 is a
      // reading like any other and is judged against the pond's limit).
      {"water_log_do_nullable", MakeWaterOxygenNullable},
      // A payment booked by mistake is voided, never deleted: it stays in the
      // order's history and counts for nothing.
      {"payment_void",
       [](Querier& q) -> Status {
         return ExecAll(q, {"ALTER TABLE payment ADD COLUMN voided_at TEXT NOT NULL DEFAULT ''",
                            "ALTER TABLE payment ADD COLUMN voided_by TEXT NOT NULL DEFAULT ''"});
       }},
      // The month summaries, built from the records exactly as
      // --rebuild-derived builds them: they count standing medications only
      // (a voided one counts for nothing) and the mean oxygen divides by the
      // readings that measured it, so they are built after the columns above
      // exist. A file that had them built earlier gets the same figures.
      {"month_summaries_standing",
       [](Querier& q) -> Status {
         TM_RETURN_IF_ERROR(AddOxygenCount(q));
         TM_RETURN_IF_ERROR(RebuildMonthSummaries(q));
         // Statistics for the table and for every index of the feeding log
         // at once: the summary's index measured beside stale figures of the
         // others would lose the planner's choice it exists for.
         TM_RETURN_IF_ERROR(q.Exec("ANALYZE month_summary").status());
         return q.Exec("ANALYZE feed_log").status();
       }},
      // Whether a feeding or a medication took nothing out of stock (its
      // name is no stock item, chosen as "不扣库存", or history brought in).
      // Of the earlier feedings, those whose link records no movement, and
      // those older than the links that carry no price (the rule that puts
      // back what a feeding took reads them so), took nothing. Earlier
      // medications keep no record of a movement and stay unmarked.
      {"no_stock_marks",
       [](Querier& q) -> Status {
         return ExecAll(
             q, {
                    "ALTER TABLE feed_log ADD COLUMN no_stock INTEGER NOT NULL DEFAULT 0",
                    "ALTER TABLE medication ADD COLUMN no_stock INTEGER NOT NULL DEFAULT 0",
                    "UPDATE feed_log SET no_stock = 1 WHERE id IN (SELECT feed_id FROM feed_link "
                    "WHERE flow_id IS NULL) OR (unit_price <= 0 AND id NOT IN "
                    "(SELECT feed_id FROM feed_link))",
                });
       }},
      // Which accounts may sign in over the LAN listener: every account but
      // the owners', whose sign-in stays on this machine until an owner
      // allows it. New rows default to this machine only.
      {"sys_user_lan_allowed",
       [](Querier& q) -> Status {
         return ExecAll(q,
                        {"ALTER TABLE sys_user ADD COLUMN lan_allowed INTEGER NOT NULL DEFAULT 0",
                         "UPDATE sys_user SET lan_allowed = 1 WHERE role_code <> 'owner'"});
       }},
      // The day summaries beside the month ones, built from the records
      // already in the file as --rebuild-derived builds them: a report reads
      // the days at the edges of its range from them instead of the records.
      {"day_summaries",
       [](Querier& q) -> Status {
         TM_RETURN_IF_ERROR(CreateDaySummaryTable(q));
         TM_RETURN_IF_ERROR(RebuildDaySummaries(q));
         return q.Exec("ANALYZE day_summary").status();
       }},
      {"report_and_page_indexes", AddReportAndPageIndexes},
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
