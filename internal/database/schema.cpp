/*
 * Supplies the whole SQLite schema as one block of SQL text, built on first use and handed out by
 * reference; nothing here opens a database or runs a statement. The script creates each table
 * before the indexes on it, so running it from top to bottom works on an empty file. Rows point at
 * one another through plain integer columns such as pond_id, batch_id and harvest_id, with no
 * FOREIGN KEY clause, so SQLite itself accepts an id that matches no row and deletes nothing in
 * cascade. Tables with an is_deleted column can keep a removed row in place as a flag, and queries
 * have to filter on it themselves.
 */
#include <string>

#include "internal/database/store.h"

namespace tidemarsh::db {

// The schema is run statement by statement at every start; every statement is
// CREATE ... IF NOT EXISTS, so existing tables are left as they are. The split
// is purely textual: no ';' may appear inside comments or literals.
const std::string& SchemaScript() {
  // IF NOT EXISTS compares names only, so a column added to a CREATE TABLE below reaches new
  // databases but not a file that already has the table; that needs its own ALTER TABLE, run
  // before any index here that names the column. UNIQUE also counts rows flagged is_deleted: a
  // pond_no of 'A-01' on a flagged row still blocks a second 'A-01'. CHECK (id = 1) holds sys_farm
  // to one row. The raw string ends at its SQL delimiter, so quotes need no escaping, and the last
  // statement has no ';', so one must be added before appending another.
  static const std::string kScript = R"SQL(
-- 潮田宝 Tidemarsh: SQLite database schema
-- Conventions: money in yuan with two decimals, weights in kg, times as local text YYYY-MM-DD HH:MM:SS (dates YYYY-MM-DD, months YYYY-MM)
CREATE TABLE IF NOT EXISTS schema_version (
  version INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS sys_user (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  name TEXT NOT NULL,
  role_code TEXT NOT NULL,
  pond_ids TEXT NOT NULL DEFAULT '[]',
  phone TEXT DEFAULT '',
  status INTEGER NOT NULL DEFAULT 1,
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sys_role (
  code TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  permissions TEXT NOT NULL,
  builtin INTEGER NOT NULL DEFAULT 1,
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT ''
);

CREATE TABLE IF NOT EXISTS sys_config (
  key TEXT PRIMARY KEY,
  value TEXT DEFAULT '',
  "group" TEXT DEFAULT '',
  updated_at TEXT DEFAULT ''
);

CREATE TABLE IF NOT EXISTS sys_farm (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT DEFAULT '',
  credit_code TEXT DEFAULT '',
  license_no TEXT DEFAULT '',
  area REAL DEFAULT 0,
  manager TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  updated_at TEXT DEFAULT ''
);

CREATE TABLE IF NOT EXISTS dict_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  spec TEXT DEFAULT '',
  unit TEXT DEFAULT '',
  extra TEXT DEFAULT '',
  status INTEGER NOT NULL DEFAULT 1,
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_dict_type ON dict_item(type);

CREATE TABLE IF NOT EXISTS pond (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pond_no TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  area REAL NOT NULL DEFAULT 0,
  depth REAL NOT NULL DEFAULT 0,
  water_source TEXT DEFAULT '',
  type TEXT DEFAULT '',
  aerator TEXT DEFAULT '',
  ph_min REAL NOT NULL DEFAULT 6.5,
  ph_max REAL NOT NULL DEFAULT 8.8,
  do_min REAL NOT NULL DEFAULT 4.0,
  nh3_max REAL NOT NULL DEFAULT 0.5,
  status TEXT NOT NULL DEFAULT '空塘',
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS batch (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_no TEXT NOT NULL UNIQUE,
  pond_id INTEGER NOT NULL,
  species TEXT NOT NULL,
  stock_date TEXT NOT NULL,
  qty REAL NOT NULL DEFAULT 0,
  size TEXT DEFAULT '',
  unit_price REAL NOT NULL DEFAULT 0,
  seed_cost REAL NOT NULL DEFAULT 0,
  supplier TEXT DEFAULT '',
  expect_date TEXT DEFAULT '',
  survival_rate REAL NOT NULL DEFAULT 100,
  avg_weight REAL NOT NULL DEFAULT 0,
  est_weight REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '养殖中',
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_batch_pond ON batch(pond_id);

CREATE TABLE IF NOT EXISTS growth_sample (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_id INTEGER NOT NULL,
  sample_date TEXT NOT NULL,
  sample_qty INTEGER NOT NULL DEFAULT 0,
  avg_weight REAL NOT NULL DEFAULT 0,
  est_weight REAL NOT NULL DEFAULT 0,
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_growth_batch ON growth_sample(batch_id);

CREATE TABLE IF NOT EXISTS feed_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  log_date TEXT NOT NULL,
  pond_id INTEGER NOT NULL,
  batch_id INTEGER,
  feed_name TEXT NOT NULL,
  qty REAL NOT NULL DEFAULT 0,
  times INTEGER NOT NULL DEFAULT 1,
  method TEXT DEFAULT '',
  operator TEXT DEFAULT '',
  unit_price REAL NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0,
  feed_coef REAL NOT NULL DEFAULT 0,
  status TEXT DEFAULT '正常',
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_feed_date_pond ON feed_log(log_date, pond_id);
CREATE INDEX IF NOT EXISTS idx_feed_batch ON feed_log(batch_id);
CREATE INDEX IF NOT EXISTS idx_feed_status ON feed_log(status);
CREATE INDEX IF NOT EXISTS idx_feed_created ON feed_log(created_at);

CREATE TABLE IF NOT EXISTS water_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  log_time TEXT NOT NULL,
  pond_id INTEGER NOT NULL,
  temp REAL NOT NULL DEFAULT 0,
  ph REAL NOT NULL DEFAULT 0,
  do REAL NOT NULL DEFAULT 0,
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
CREATE INDEX IF NOT EXISTS idx_water_time_pond ON water_log(log_time, pond_id);
CREATE INDEX IF NOT EXISTS idx_water_pond ON water_log(pond_id);
CREATE INDEX IF NOT EXISTS idx_water_created ON water_log(created_at);
CREATE INDEX IF NOT EXISTS idx_water_pond_time ON water_log(pond_id, log_time);

CREATE TABLE IF NOT EXISTS disease (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  disease_no TEXT NOT NULL UNIQUE,
  pond_id INTEGER NOT NULL,
  batch_id INTEGER,
  species TEXT DEFAULT '',
  symptom TEXT DEFAULT '',
  diagnosis TEXT DEFAULT '',
  deaths INTEGER NOT NULL DEFAULT 0,
  found_time TEXT DEFAULT '',
  status TEXT NOT NULL DEFAULT '待处理',
  remark TEXT DEFAULT '',
  reporter TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_disease_pond ON disease(pond_id);
CREATE INDEX IF NOT EXISTS idx_disease_created ON disease(created_at);

CREATE TABLE IF NOT EXISTS medication (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  disease_id INTEGER NOT NULL,
  pond_id INTEGER NOT NULL,
  batch_id INTEGER,
  drug_name TEXT NOT NULL,
  dose TEXT DEFAULT '',
  method TEXT DEFAULT '',
  start_date TEXT NOT NULL,
  days INTEGER NOT NULL DEFAULT 1,
  qty REAL NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0,
  withdraw_days INTEGER NOT NULL DEFAULT 0,
  withdraw_until TEXT DEFAULT '',
  operator TEXT DEFAULT '',
  created_at TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_med_disease ON medication(disease_id);
CREATE INDEX IF NOT EXISTS idx_med_pond ON medication(pond_id);

CREATE TABLE IF NOT EXISTS stock_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  category TEXT NOT NULL,
  spec TEXT DEFAULT '',
  unit TEXT DEFAULT '',
  safety_stock REAL NOT NULL DEFAULT 0,
  stock_qty REAL NOT NULL DEFAULT 0,
  avg_price REAL NOT NULL DEFAULT 0,
  location TEXT DEFAULT '',
  supplier TEXT DEFAULT '',
  expire_date TEXT DEFAULT '',
  status TEXT DEFAULT '正常',
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS stock_flow (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_id INTEGER NOT NULL,
  flow_no TEXT DEFAULT '',
  type TEXT NOT NULL,
  qty REAL NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0,
  batch_no TEXT DEFAULT '',
  pond_id INTEGER,
  supplier TEXT DEFAULT '',
  operator TEXT DEFAULT '',
  flow_date TEXT NOT NULL,
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_flow_item ON stock_flow(item_id);
CREATE INDEX IF NOT EXISTS idx_flow_created ON stock_flow(created_at);

CREATE TABLE IF NOT EXISTS supplier (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  contact TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  license_expire TEXT DEFAULT '',
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS customer (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  type TEXT DEFAULT '',
  contact TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  settle_type TEXT DEFAULT '',
  credit_days INTEGER NOT NULL DEFAULT 0,
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS harvest (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_no TEXT NOT NULL UNIQUE,
  pond_id INTEGER NOT NULL,
  batch_id INTEGER,
  species TEXT DEFAULT '',
  gross REAL NOT NULL DEFAULT 0,
  tare REAL NOT NULL DEFAULT 0,
  net REAL NOT NULL DEFAULT 0,
  spec TEXT DEFAULT '',
  price REAL NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0,
  customer_id INTEGER,
  plate TEXT DEFAULT '',
  escort TEXT DEFAULT '',
  harvest_date TEXT NOT NULL,
  settle_status TEXT NOT NULL DEFAULT '待回款',
  paid_amount REAL NOT NULL DEFAULT 0,
  remark TEXT DEFAULT '',
  operator TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_harvest_date_pond ON harvest(harvest_date, pond_id);
CREATE INDEX IF NOT EXISTS idx_harvest_created ON harvest(created_at);

CREATE TABLE IF NOT EXISTS harvest_grade (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  harvest_id INTEGER NOT NULL,
  grade TEXT DEFAULT '',
  qty REAL NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS payment (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  harvest_id INTEGER NOT NULL,
  amount REAL NOT NULL DEFAULT 0,
  paid_at TEXT NOT NULL,
  method TEXT DEFAULT '',
  voucher_no TEXT DEFAULT '',
  operator TEXT DEFAULT '',
  created_at TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_payment_harvest ON payment(harvest_id);

CREATE TABLE IF NOT EXISTS device (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  pond_id INTEGER,
  type TEXT DEFAULT '',
  power TEXT DEFAULT '',
  start_date TEXT DEFAULT '',
  run_hours REAL NOT NULL DEFAULT 0,
  service_cycle INTEGER NOT NULL DEFAULT 500,
  next_service TEXT DEFAULT '',
  status TEXT NOT NULL DEFAULT '正常',
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS device_service (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id INTEGER NOT NULL,
  service_type TEXT NOT NULL,
  service_date TEXT NOT NULL,
  content TEXT DEFAULT '',
  parts TEXT DEFAULT '',
  cost REAL NOT NULL DEFAULT 0,
  operator TEXT DEFAULT '',
  created_at TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_service_device ON device_service(device_id);

CREATE TABLE IF NOT EXISTS staff (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  staff_no TEXT NOT NULL,
  name TEXT NOT NULL,
  post TEXT DEFAULT '',
  pond_ids TEXT NOT NULL DEFAULT '[]',
  daily_wage REAL NOT NULL DEFAULT 0,
  phone TEXT DEFAULT '',
  id_card_enc TEXT DEFAULT '',
  entry_date TEXT DEFAULT '',
  status INTEGER NOT NULL DEFAULT 1,
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS attendance (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  staff_id INTEGER NOT NULL,
  month TEXT NOT NULL,
  days REAL NOT NULL DEFAULT 0,
  overtime_days REAL NOT NULL DEFAULT 0,
  leave_days REAL NOT NULL DEFAULT 0,
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT '',
  UNIQUE (staff_id, month)
);

CREATE TABLE IF NOT EXISTS payroll (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  staff_id INTEGER NOT NULL,
  month TEXT NOT NULL,
  days REAL NOT NULL DEFAULT 0,
  base REAL NOT NULL DEFAULT 0,
  bonus REAL NOT NULL DEFAULT 0,
  deduct REAL NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  created_at TEXT DEFAULT '',
  UNIQUE (staff_id, month)
);

CREATE TABLE IF NOT EXISTS cost_alloc (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_id INTEGER,
  item TEXT NOT NULL,
  amount REAL NOT NULL DEFAULT 0,
  period TEXT DEFAULT '',
  source TEXT DEFAULT '',
  remark TEXT DEFAULT '',
  created_at TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_cost_batch ON cost_alloc(batch_id);

-- What each feeding took: its stock movement (null when it took nothing) and its feed cost row (null when none), so an edit or deletion reverses exactly that. Feedings written before this table existed have no row until their first edit, and their cost rows (tracks_cost 0) are left alone.
CREATE TABLE IF NOT EXISTS feed_link (
  feed_id INTEGER PRIMARY KEY,
  flow_id INTEGER,
  cost_id INTEGER,
  tracks_cost INTEGER NOT NULL DEFAULT 1
);
-- Covers the per-batch feed sums of the batch list and the feed coefficient (measured: 115 ms to 7 ms for a page of batches over 730,000 feedings).
CREATE INDEX IF NOT EXISTS idx_feed_batch_qty ON feed_log(batch_id, is_deleted, qty);

CREATE TABLE IF NOT EXISTS sys_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  log_time TEXT NOT NULL,
  username TEXT DEFAULT '',
  user_id INTEGER DEFAULT 0,
  module TEXT DEFAULT '',
  action TEXT DEFAULT '',
  target TEXT DEFAULT '',
  before_val TEXT DEFAULT '',
  after_val TEXT DEFAULT '',
  detail TEXT DEFAULT '',
  ip TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_log_time ON sys_log(log_time);

CREATE TABLE IF NOT EXISTS backup_index (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_path TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  sha256 TEXT DEFAULT '',
  created_at TEXT DEFAULT ''
)
)SQL";
  // The static is initialised once, even if several threads make the first call together, and
  // later calls return the same object without copying the text. The reference stays valid until
  // static objects are destroyed at program exit, so a caller may keep it or take views into it
  // while splitting the script.
  return kScript;
}

}  // namespace tidemarsh::db
