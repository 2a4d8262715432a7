/*
 * Fills a new database with its starting rows: roles, the administrator, the farm, business
 * settings and dictionary items. The role and dictionary rows come from static tables, and
 * PermissionsText turns a role's two lists into the JSON text that is stored. Store::Seed stops at
 * once when a user exists; otherwise it settles the password hash first and then writes everything
 * in one transaction, so no part is committed without the rest.
 */
#include <string>
#include <vector>

#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/store.h"

namespace tidemarsh::db {

namespace {

// One sys_role row. `code` is what a user's role_code refers to, and the two lists are stored
// together in the permissions column.
struct SeedRole {
  const char* code;
  const char* name;
  std::vector<const char*> menus;
  std::vector<const char*> actions;
};

// Built at the first call and inserted in this order. The code "owner" is also written out in the
// administrator's row in Seed, so the two must change together.
const std::vector<SeedRole>& SeedRoles() {
  static const std::vector<SeedRole> kRoles = {
      {"owner",
       "场长",
       {"dashboard", "pond", "batch", "feed", "water", "disease", "stock", "harvest", "device",
        "labor", "cost", "report", "record", "setting", "log", "about"},
       {"*"}},
      {"tech",
       "养殖技术员",
       {"dashboard", "pond", "batch", "feed", "water", "disease", "report", "record", "about"},
       {"pond:add", "pond:edit", "pond:export", "batch:add", "batch:edit", "batch:export",
        "feed:add", "feed:edit", "feed:export", "water:add", "water:edit", "water:export",
        "disease:add", "disease:edit", "disease:export", "report:export", "record:view"}},
      {"worker",
       "养殖工",
       {"dashboard", "pond", "feed", "water", "disease", "about"},
       {"feed:add", "water:add", "disease:add"}},
      {"warehouse",
       "仓管",
       {"dashboard", "stock", "about"},
       {"stock:add", "stock:edit", "stock:delete", "stock:in", "stock:out", "stock:export"}},
      {"sales",
       "销售",
       {"dashboard", "pond", "harvest", "about"},
       {"harvest:add", "harvest:edit", "harvest:delete", "harvest:payment", "harvest:export",
        "harvest:cert", "customer:add", "customer:edit", "customer:delete"}},
      {"finance",
       "财务",
       {"dashboard", "cost", "report", "harvest", "labor", "log", "about"},
       {"harvest:payment", "report:export", "cost:export", "labor:export", "log:export"}},
      {"repair",
       "机修电工",
       {"dashboard", "device", "about"},
       {"device:add", "device:edit", "device:delete", "device:service", "device:export"}},
  };
  return kRoles;
}

// Gives one object with the key "menus" before "actions", since Json keeps insertion order. Both
// arrays are made before they are filled, so an empty list is stored as [] and not as null. The
// warehouse role starts {"menus":["dashboard","stock","about"],"actions":["stock:add",...
std::string PermissionsText(const SeedRole& r) {
  Json j = Json::object();
  j["menus"] = Json::array();
  for (const char* m : r.menus) j["menus"].push_back(m);
  j["actions"] = Json::array();
  for (const char* a : r.actions) j["actions"].push_back(a);
  return j.dump();
}

// One dict_item row. A field with nothing to say is an empty string and is stored as empty text,
// not NULL; `extra` is JSON text that Seed writes as it stands.
struct SeedDict {
  const char* type;
  const char* name;
  const char* spec;
  const char* unit;
  const char* extra;
};

// The items of every type share this one list and are told apart by `type`. Only the drug rows
// fill `extra`, for example {"withdraw_days":15}, so a new drug should carry the same key.
const std::vector<SeedDict>& SeedDicts() {
  static const std::vector<SeedDict> kDicts = {
      {"species", "草鱼", "", "", ""},
      {"species", "罗非鱼", "", "", ""},
      {"species", "鲫鱼", "", "", ""},
      {"species", "南美白对虾", "", "", ""},
      {"species", "加州鲈", "", "", ""},
      {"species", "鲢鳙", "", "", ""},
      {"species", "鱼苗", "", "", ""},
      {"feed", "草鱼成鱼料 2#", "40kg/包", "kg", ""},
      {"feed", "罗非鱼料 3#", "40kg/包", "kg", ""},
      {"feed", "对虾料 2#", "20kg/包", "kg", ""},
      {"feed", "加州鲈膨化料", "20kg/包", "kg", ""},
      {"drug", "氟苯尼考粉", "100g/袋", "袋", "{\"withdraw_days\":15}"},
      {"drug", "聚维酮碘溶液", "500mL/瓶", "瓶", "{\"withdraw_days\":7}"},
      {"drug", "维生素C应激灵", "500g/袋", "袋", "{\"withdraw_days\":0}"},
      {"drug", "敌百虫", "500g/袋", "袋", "{\"withdraw_days\":10}"},
      {"water_source", "河水", "", "", ""},
      {"water_source", "水库水", "", "", ""},
      {"water_source", "井水", "", "", ""},
      {"water_source", "海水（低盐）", "", "", ""},
      {"water_source", "循环水", "", "", ""},
      {"pond_type", "土塘", "", "", ""},
      {"pond_type", "高位池", "", "", ""},
      {"pond_type", "大棚", "", "", ""},
      {"pond_type", "网箱", "", "", ""},
      {"customer_type", "批发市场", "", "", ""},
      {"customer_type", "收购站", "", "", ""},
      {"customer_type", "餐饮", "", "", ""},
      {"customer_type", "零售", "", "", ""},
      {"death_cause", "病害", "", "", ""},
      {"death_cause", "缺氧浮头", "", "", ""},
      {"death_cause", "水质恶化", "", "", ""},
      {"death_cause", "敌害", "", "", ""},
      {"death_cause", "操作损伤", "", "", ""},
      {"death_cause", "其他", "", "", ""},
  };
  return kDicts;
}

}  // namespace

// Installation values written into the administrator and farm rows.
constexpr const char* kInstallPhone = "13800138000";
constexpr const char* kInstallManager = "李明";

Status Store::Seed() {
  {
    // A single user row is enough to skip everything, so an entry added to the lists above does
    // not reach a database already seeded. After a failed run the count is still 0, and the next
    // call starts over.
    auto n = QueryInt("SELECT COUNT(*) FROM sys_user");
    if (!n.ok()) return n.status();
    if (*n > 0) return Status::OK();
  }
  // One time for the whole run: each row that has both created_at and updated_at gets them equal.
  const std::string stamp = Now();
  // A password set for the installation is the installer's own; the
  // published default must be changed at the first sign-in.
  std::string password = Getenv("TIDEMARSH_ADMIN_PASSWORD");
  // A variable set to an empty string counts as not set.
  if (password.empty()) password = kDefaultAdminPassword;
  // The passwords themselves are compared, so setting the variable to the default text also gives
  // 1.
  const int64_t must_change = password == kDefaultAdminPassword ? 1 : 0;
  // Hashing comes before Begin, so a failure here leaves no transaction to undo and the hashing
  // time is not spent inside one.
  auto hash = HashPassword(password);
  if (!hash.ok()) return hash.status();

  auto tx = Begin();
  if (!tx.ok()) return tx.status();
  // Roles go in before the administrator, whose role_code names one of them. Any error from here
  // on returns without reaching Commit.
  for (const SeedRole& r : SeedRoles()) {
    auto res = tx->Exec(
        "INSERT INTO sys_role(code, name, permissions, builtin, created_at, updated_at) "
        "VALUES (?, ?, ?, 1, ?, ?)",
        {r.code, r.name, PermissionsText(r), stamp, stamp});
    if (!res.ok()) return res.status();
  }
  auto res = tx->Exec(
      "INSERT INTO sys_user(username, password_hash, name, role_code, pond_ids, phone, status, "
      "created_at, updated_at, must_change_password) "
      "VALUES ('admin', ?, '系统管理员', 'owner', '[]', ?, 1, ?, ?, ?)",
      {*hash, kInstallPhone, stamp, stamp, must_change});
  if (!res.ok()) return res.status();
  // The farm row has the fixed id 1 instead of one chosen by the engine.
  res = tx->Exec(
      "INSERT INTO sys_farm(id, name, credit_code, license_no, area, manager, phone, updated_at) "
      "VALUES (1, '我的养殖场', '', '', 0, ?, ?, ?)",
      {kInstallManager, kInstallPhone, stamp});
  if (!res.ok()) return res.status();
  static const std::pair<const char*, const char*> kConfigs[] = {
      {"feed_coef_alert", "1.80"}, {"utility_per_mu_month", "120"}, {"withdraw_default_days", "7"},
      {"backup_keep", "30"},       {"low_stock_red_ratio", "0.5"},
  };
  // Values are bound as text, whatever they look like. "group" is quoted because it is an SQL
  // keyword.
  for (const auto& [key, value] : kConfigs) {
    res = tx->Exec(
        "INSERT INTO sys_config(key, value, \"group\", updated_at) VALUES (?, ?, 'business', ?)",
        {key, value, stamp});
    if (!res.ok()) return res.status();
  }
  for (const SeedDict& d : SeedDicts()) {
    res = tx->Exec(
        "INSERT INTO dict_item(type, name, spec, unit, extra, status, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, 1, ?, ?)",
        {d.type, d.name, d.spec, d.unit, d.extra, stamp, stamp});
    if (!res.ok()) return res.status();
  }
  // The only way out that keeps the rows; a failed commit is reported to the caller like a failed
  // insert.
  return tx->Commit();
}

}  // namespace tidemarsh::db
