#include "internal/server/accounts.h"

#include "internal/database/store.h"
#include "internal/server/server.h"

namespace tidemarsh::server {

namespace {
constexpr const char* kSelect =
    "SELECT u.id, u.username, u.password_hash, u.name, u.role_code, r.name, u.pond_ids, "
    "u.status, r.permissions, u.must_change_password FROM sys_user u LEFT JOIN sys_role r ON "
    "r.code = u.role_code "
    "WHERE u.is_deleted = 0 AND ";

Result<LoadedUser> Load(db::Querier& q, const std::string& where, const db::Params& params) {
  LoadedUser out;
  bool found = false, role_missing = false;
  int64_t status = 0;
  auto st = q.Each(std::string(kSelect) + where, params, [&](const db::Stmt& s) {
    found = true;
    if (s.IsNull(5) || s.IsNull(8)) {
      role_missing = true;
      return false;
    }
    auto u = std::make_shared<User>();
    u->id = s.Int(0);
    u->username = s.Text(1);
    out.password_hash = s.Text(2);
    u->name = s.Text(3);
    u->role_code = s.Text(4);
    u->role_name = s.Text(5);
    u->pond_ids = DecodeIdList(s.Text(6));
    status = s.Int(7);
    u->permissions = RolePermission::FromText(s.Text(8));
    out.must_change_password = s.Int(9) != 0;
    out.user = std::move(u);
    return false;
  });
  if (!st.ok()) return st;
  if (!found) return Status::Error(db::kNoRows);
  if (role_missing) return Status::Error("账号角色不存在");
  if (status != 1) return Status::Error("账号已停用");
  return out;
}
}  // namespace

Result<LoadedUser> loadUser(db::Querier& q, const std::string& username) {
  return Load(q, "u.username = ?", {username});
}

Result<UserPtr> userByID(db::Querier& q, int64_t id) {
  auto r = Load(q, "u.id = ?", {id});
  if (!r.ok()) return r.status();
  return r->user;
}

Result<LoadedUser> loadUserByID(db::Querier& q, int64_t id) { return Load(q, "u.id = ?", {id}); }

int64_t mustChangeFlag(std::string_view password) {
  return password == db::kDefaultAdminPassword ? 1 : 0;
}

void syncSessions(Server& srv, int64_t id) {
  Result<UserPtr> fresh = [&] {
    auto conn = srv.store().Acquire();
    return userByID(conn, id);
  }();
  if (fresh.ok()) {
    srv.sessions().Refresh(id, *fresh);
  } else {
    srv.sessions().EndUser(id);
  }
}

}  // namespace tidemarsh::server
