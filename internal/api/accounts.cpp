// Accounts and roles of the settings page: HTTP only; the rules and the SQL
// are domain/account.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/domain/account.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

constexpr const char* kModule = "系统设置";

// Reads the fields first and asks b->ok() once after the last of them, so a single check covers
// the whole body. Create and update share this reader, and which fields each of them requires is
// left to the domain calls.
Result<domain::AccountInput> ReadAccountInput(const Ctx& c) {
  constexpr const char* kUnreadable = "账号信息填写不完整";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::AccountInput in;
  in.username = b->Text("username");
  in.password = b->Text("password");
  in.name = b->Text("name");
  in.role_code = b->Text("role_code");
  in.pond_ids = b->IntList("pond_ids");
  in.phone = b->Text("phone");
  in.status = b->Int("status");
  // Read only when the key is present: a body without it leaves the initial value of AccountInput
  // in place instead of turning it into false.
  if (b->Has("lan_allowed")) in.lan_allowed = b->Bool("lan_allowed");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

// The body {password} of a reset; unreadable reads as a password too short.
Result<std::string> ReadNewPassword(const Ctx& c) {
  constexpr const char* kUnreadable = "新密码长度不能少于 6 位";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  std::string password = b->Text("password");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return password;
}

// Reduces the session user to what the domain rules take: the account id and whether its role is
// the owner's.
domain::Caller CallerOf(const Ctx& c) {
  return {c.user->id, c.user->role_code == domain::kOwnerRole};
}

// Brings the sessions of account `id` in line with its stored row: refreshed
// when the account may still sign in, ended otherwise.
void SyncSessions(const Ctx& c, int64_t id) {
  // The lambda limits the life of the connection: it is given back before the sessions are
  // touched, and only the looked-up row comes out.
  Result<std::optional<domain::SignIn>> fresh = [&] {
    auto conn = c.store().Acquire();
    return domain::FindSignInById(conn, id);
  }();
  // A failed lookup takes the same branch as a missing account. Its sessions end rather than go on
  // with rights that could not be confirmed.
  if (fresh.ok() && *fresh) {
    c.sessions().Refresh(id, (*fresh)->user);
  } else {
    c.sessions().EndUser(id);
  }
}

Result<Json> ListAccounts(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json rows, domain::ListAccounts(conn));
  Json data = Json::object();
  // The size is taken before the next line moves `rows` away.
  data["total"] = rows.size();
  data["list"] = std::move(rows);
  return data;
}

// Rights come first, then the body, then the hash, and only then the transaction. A failure at any
// of these steps returns before CommitAndLog, so a refused request reaches neither the commit nor
// the log entry.
Result<Json> CreateAccount(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:add"));
  TM_ASSIGN_OR_RETURN(domain::AccountInput in, ReadAccountInput(c));
  // The password is hashed before the connection is taken.
  TM_ASSIGN_OR_RETURN(domain::NewAccount account,
                      domain::PrepareAccount(std::move(in), CallerOf(c)));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Account a, domain::CreateAccount(tx, std::move(account), Now()));
  return CommitAndLog(
      c, tx, {kModule, "新增", "账号：" + a.username, "新增账号并分配角色 " + a.role_code});
}

// The sessions are synced only after the commit. SyncSessions reads the account through a
// connection of its own, so an earlier call would not see the new role and ponds and would refresh
// the sessions with the old ones.
Result<Json> UpdateAccount(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::AccountInput in, ReadAccountInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Account a,
                      domain::UpdateAccount(tx, id, std::move(in), CallerOf(c), Now()));
  TM_ASSIGN_OR_RETURN(
      Json answer,
      CommitAndLog(c, tx, {kModule, "修改", "账号：" + a.name, "修改账号角色与塘口绑定"}));
  SyncSessions(c, id);
  return answer;
}

Result<Json> DeleteAccount(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Account a, domain::DeleteAccount(tx, id, CallerOf(c), Now()));
  TM_ASSIGN_OR_RETURN(Json answer,
                      CommitAndLog(c, tx, {kModule, "删除", "账号：" + a.username, "删除账号"}));
  // Comes after the commit, so a deletion that is refused or fails leaves the account signed in.
  // No token is passed here, unlike in ResetAccountPassword, so no session is singled out to be
  // kept.
  c.sessions().EndUser(id);
  return answer;
}

Result<Json> ResetAccountPassword(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(std::string password, ReadNewPassword(c));
  // Hashing is slow by design, so it is done before Begin and does not lengthen the transaction.
  TM_ASSIGN_OR_RETURN(domain::PasswordHash hash,
                      domain::HashNewPassword(password, domain::PasswordUse::kNew));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Account a,
                      domain::ResetAccountPassword(tx, id, hash, CallerOf(c), Now()));
  TM_ASSIGN_OR_RETURN(
      Json answer, CommitAndLog(c, tx, {kModule, "修改", "账号：" + a.username, "重置登录密码"}));
  // The old password's sessions end; an administrator resetting its own keeps this one.
  c.sessions().EndUser(id, id == c.user->id ? c.token : std::string());
  return answer;
}

Result<Json> ListRoles(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::vector<domain::Role> roles, domain::ListRoles(conn));
  Json list = Json::array();
  for (const domain::Role& r : roles) {
    // The stored text is parsed once per role; its two lists are then moved into the row beside
    // the raw text, and what is left of `keys` is dropped at the end of the turn.
    Json keys = RolePermission::FromText(r.permissions).ToJson();
    Json row = Json::object();
    row["code"] = r.code;
    row["name"] = r.name;
    row["permissions"] = r.permissions;
    row["builtin"] = r.builtin;
    row["menus"] = std::move(keys["menus"]);
    row["actions"] = std::move(keys["actions"]);
    list.push_back(std::move(row));
  }
  Json data = Json::object();
  data["list"] = std::move(list);
  data["menus"] = MenuCatalogue();
  data["actions"] = ActionCatalogue();
  return data;
}

// Replaces the menus and actions of one role. Once that is committed, the loop at the end goes
// over the signed-in users whatever their role and reloads each from the database, so it needs no
// list of who holds the changed role.
Result<Json> UpdateRole(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  const std::string code = c.Param("code");
  // The owner role is refused whatever the body holds.
  TM_RETURN_IF_ERROR(domain::CheckRoleEditable(code));
  constexpr const char* kUnreadable = "权限内容格式不正确";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  const std::vector<std::string> menus = b->TextList("menus");
  const std::vector<std::string> actions = b->TextList("actions");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(domain::UpdateRolePermissions(tx, code, menus, actions, Now()));
  TM_ASSIGN_OR_RETURN(
      Json answer,
      CommitAndLog(c, tx, {kModule, "修改", "角色权限：" + code, "调整菜单与操作权限"}));
  // Signed-in accounts of the role get the new keys at once.
  for (int64_t uid : c.sessions().UserIds()) SyncSessions(c, uid);
  return answer;
}

}  // namespace

// The `:code` segment must keep the name that UpdateRole passes to c.Param. The handlers do their
// own right checks, so a route added here is not guarded by being in this list.
void RegisterAccountRoutes(Router& r) {
  r.Get("/users", ListAccounts);
  r.Post("/users", CreateAccount);
  r.Put("/users/:id", UpdateAccount);
  r.Delete("/users/:id", DeleteAccount);
  r.Post("/users/:id/reset-password", ResetAccountPassword);
  r.Get("/roles", ListRoles);
  r.Put("/roles/:code", UpdateRole);
}

}  // namespace tidemarsh::api
