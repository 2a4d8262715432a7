// Accounts and roles of the settings page.
#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/server/access.h"
#include "internal/server/accounts.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/server.h"

namespace tidemarsh::server {

namespace {

struct userReq {
  std::string username;
  std::string password;
  std::string name;
  std::string role_code;
  std::vector<int64_t> pond_ids;
  std::string phone;
  int64_t status = 0;
};

std::optional<userReq> readUserReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  userReq r;
  r.username = b->Text("username");
  r.password = b->Text("password");
  r.name = b->Text("name");
  r.role_code = b->Text("role_code");
  r.pond_ids = b->IntList("pond_ids");
  r.phone = b->Text("phone");
  r.status = b->Int("status");
  if (!b->ok()) return std::nullopt;
  return r;
}

std::string IdsText(const std::vector<int64_t>& ids) { return Json(ids).dump(); }

bool CallerIsOwner(const Ctx& c) { return c.user && c.user->role_code == "owner"; }

struct Account {
  std::string username;
  std::string name;
  std::string role_code;
  int64_t status = 0;
};

// The live account `id`, or nullopt.
Result<std::optional<Account>> FindAccount(db::Querier& q, int64_t id) {
  auto rows = q.Query(
      "SELECT username, name, role_code, status FROM sys_user WHERE id = ? AND is_deleted = 0",
      {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return std::optional<Account>();
  const Json& r = (*rows)[0];
  return std::optional<Account>(Account{toText(r["username"]), toText(r["name"]),
                                        toText(r["role_code"]), toInt(r["status"])});
}

Result<bool> RoleExists(db::Querier& q, const std::string& code) {
  auto n = q.QueryInt("SELECT COUNT(*) FROM sys_role WHERE code = ?", {code});
  if (!n.ok()) return n.status();
  return *n > 0;
}

// True when `id` is the only live, enabled owner account.
Result<bool> IsLastOwner(db::Querier& q, int64_t id) {
  auto n = q.QueryInt(
      "SELECT COUNT(*) FROM sys_user WHERE role_code = 'owner' AND status = 1 AND "
      "is_deleted = 0 AND id <> ?",
      {id});
  if (!n.ok()) return n.status();
  return *n == 0;
}

constexpr const char* kOwnerOnly = "仅场长可以管理场长账号或分配场长角色";
constexpr const char* kLastOwner = "至少需要保留一个启用的场长账号";
constexpr const char* kNoAccount = "账号不存在";
constexpr const char* kNoRole = "角色不存在";

void listUsers(Ctx& c) {
  if (!requireMenu(c, "setting")) return;
  auto rows = c.store().Query(
      "SELECT u.id, u.username, u.name, u.role_code, r.name AS role_name, u.pond_ids, u.phone, "
      "u.status, u.created_at FROM sys_user u LEFT JOIN sys_role r ON r.code = u.role_code "
      "WHERE u.is_deleted = 0 ORDER BY u.id");
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["total"] = rows->size();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

void createUser(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:add")) return;
  auto r = readUserReq(c);
  if (!r) return failInput(c, "账号信息填写不完整");
  r->username = Trim(r->username);
  r->name = Trim(r->name);
  if (r->username.empty() || r->name.empty() || r->role_code.empty())
    return failInput(c, "账号、姓名、角色不能为空");
  if (r->password.size() < 6) return failInput(c, "初始密码长度不能少于 6 位");
  if (r->password.size() > kMaxPasswordBytes) return failInput(c, "初始密码长度不能超过 72 字节");
  if (hasNul(r->password)) return failInput(c, "初始密码不能包含空字符");
  if (r->role_code == "owner" && !CallerIsOwner(c)) return failInput(c, kOwnerOnly);
  auto hash = HashPassword(r->password);
  if (!hash.ok()) return failErr(c, hash.status());

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto exists = RoleExists(*tx, r->role_code);
  if (!exists.ok()) return failErr(c, exists.status());
  if (!*exists) return failInput(c, kNoRole);
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO sys_user(username, password_hash, name, role_code, pond_ids, phone, status, "
      "created_at, updated_at, must_change_password) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
      {r->username, *hash, r->name, r->role_code, IdsText(r->pond_ids), r->phone, now, now,
       mustChangeFlag(r->password)});
  if (!ins.ok()) {
    if (ins.kind() == ErrorKind::kConflict) return failInput(c, "账号已存在，请更换");
    return failErr(c, ins.status());
  }
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "系统设置", "新增", "账号：" + r->username, "新增账号并分配角色 " + r->role_code);
  replyOK(c);
}

void updateUser(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  const int64_t id = pathID(c);
  auto r = readUserReq(c);
  if (!r) return failInput(c, "账号信息填写不完整");
  if (Trim(r->name).empty() || r->role_code.empty()) return failInput(c, "姓名与角色不能为空");
  const int64_t status = r->status == 0 ? 0 : 1;
  if (id == c.user->id && status == 0) return failInput(c, "不能停用当前登录账号");

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto acc = FindAccount(*tx, id);
  if (!acc.ok()) return failErr(c, acc.status());
  if (!*acc) return failInput(c, kNoAccount);
  const Account& old = **acc;
  auto exists = RoleExists(*tx, r->role_code);
  if (!exists.ok()) return failErr(c, exists.status());
  if (!*exists) return failInput(c, kNoRole);
  if ((old.role_code == "owner" || r->role_code == "owner") && !CallerIsOwner(c))
    return failInput(c, kOwnerOnly);
  if (old.role_code == "owner" && old.status == 1 && (r->role_code != "owner" || status == 0)) {
    auto last = IsLastOwner(*tx, id);
    if (!last.ok()) return failErr(c, last.status());
    if (*last) return failInput(c, kLastOwner);
  }
  auto up = tx->Exec(
      "UPDATE sys_user SET name = ?, role_code = ?, pond_ids = ?, phone = ?, status = ?, "
      "updated_at = ? WHERE id = ? AND is_deleted = 0",
      {r->name, r->role_code, IdsText(r->pond_ids), r->phone, status, Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  syncSessions(c.server, id);
  addLog(c, "系统设置", "修改", "账号：" + r->name, "修改账号角色与塘口绑定");
  replyOK(c);
}

void deleteUser(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:delete")) return;
  const int64_t id = pathID(c);
  if (id == c.user->id) return failInput(c, "不能删除当前登录账号");
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto acc = FindAccount(*tx, id);
  if (!acc.ok()) return failErr(c, acc.status());
  if (!*acc) return failInput(c, kNoAccount);
  const Account& old = **acc;
  if (old.role_code == "owner") {
    if (!CallerIsOwner(c)) return failInput(c, kOwnerOnly);
    if (old.status == 1) {
      auto last = IsLastOwner(*tx, id);
      if (!last.ok()) return failErr(c, last.status());
      if (*last) return failInput(c, kLastOwner);
    }
  }
  auto up =
      tx->Exec("UPDATE sys_user SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  c.server.sessions().EndUser(id);
  addLog(c, "系统设置", "删除", "账号：" + old.username, "删除账号");
  replyOK(c);
}

void resetUserPassword(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  const int64_t id = pathID(c);
  auto b = readBody(c);
  std::string password = b ? b->Text("password") : std::string();
  if (!b || !b->ok() || password.size() < 6) return failInput(c, "新密码长度不能少于 6 位");
  if (password.size() > kMaxPasswordBytes) return failInput(c, "新密码长度不能超过 72 字节");
  if (hasNul(password)) return failInput(c, "新密码不能包含空字符");
  auto hash = HashPassword(password);
  if (!hash.ok()) return failErr(c, hash.status());
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto acc = FindAccount(*tx, id);
  if (!acc.ok()) return failErr(c, acc.status());
  if (!*acc) return failInput(c, kNoAccount);
  if ((*acc)->role_code == "owner" && !CallerIsOwner(c)) return failInput(c, kOwnerOnly);
  auto up = tx->Exec(
      "UPDATE sys_user SET password_hash = ?, must_change_password = ?, updated_at = ? "
      "WHERE id = ?",
      {*hash, mustChangeFlag(password), Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  // The old password's sessions end; an administrator resetting its own keeps this one.
  c.server.sessions().EndUser(id, id == c.user->id ? c.token : std::string());
  addLog(c, "系统设置", "修改", "账号：" + (*acc)->username, "重置登录密码");
  replyOK(c);
}

void listRoles(Ctx& c) {
  if (!requireMenu(c, "setting")) return;
  auto rows =
      c.store().Query("SELECT code, name, permissions, builtin FROM sys_role ORDER BY rowid");
  if (!rows.ok()) return failErr(c, rows.status());
  for (Json& row : *rows) {
    RolePermission p = RolePermission::FromText(toText(row["permissions"]));
    Json pj = p.ToJson();
    row["menus"] = pj["menus"];
    row["actions"] = pj["actions"];
  }
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["menus"] = MenuCatalogue();
  data["actions"] = ActionCatalogue();
  reply(c, std::move(data));
}

void updateRole(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  const std::string code = c.Param("code");
  if (code == "owner") return failInput(c, "场长角色默认拥有全部权限，不可修改");
  auto b = readBody(c);
  if (!b) return failInput(c, "权限内容格式不正确");
  std::vector<std::string> menus = b->TextList("menus");
  std::vector<std::string> actions = b->TextList("actions");
  if (!b->ok()) return failInput(c, "权限内容格式不正确");
  Json perm = Json::object();
  perm["menus"] = menus;
  perm["actions"] = actions;
  auto up = c.store().Exec("UPDATE sys_role SET permissions = ?, updated_at = ? WHERE code = ?",
                           {perm.dump(), Now(), code});
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, kNoRole);
  // Signed-in accounts of the role get the new keys at once.
  for (int64_t uid : c.server.sessions().UserIds()) syncSessions(c.server, uid);
  addLog(c, "系统设置", "修改", "角色权限：" + code, "调整菜单与操作权限");
  replyOK(c);
}

}  // namespace

void RegisterUserRoutes(Router& r) {
  r.Get("/users", listUsers);
  r.Post("/users", createUser);
  r.Put("/users/:id", updateUser);
  r.Delete("/users/:id", deleteUser);
  r.Post("/users/:id/reset-password", resetUserPassword);
  r.Get("/roles", listRoles);
  r.Put("/roles/:code", updateRole);
}

}  // namespace tidemarsh::server
