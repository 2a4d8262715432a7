// Sign-in, the session check, sign-out and the change of one's own password.
#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/server/accounts.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/login_guard.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/server.h"

namespace tidemarsh::server {

namespace {

void publicInfo(Ctx& c) {
  auto name = c.store().QueryText("SELECT name FROM sys_farm WHERE id = 1");
  // Whether the sign-in page may still print the default password.
  auto initial = c.store().QueryInt(
      "SELECT COUNT(*) FROM sys_user WHERE username = 'admin' AND is_deleted = 0 AND "
      "must_change_password = 1");
  Json data = Json::object();
  data["version"] = c.server.version();
  data["farm_name"] = name.ok() ? *name : std::string();
  data["product"] = "tidemarsh";
  data["initial_password"] = initial.ok() && *initial > 0;
  reply(c, std::move(data));
}

// A bcrypt hash of the program's cost that no password is known to match: an
// unknown user name is checked against it, so that it takes as long to refuse
// as a wrong password.
const std::string& DummyHash() {
  static const std::string hash = [] {
    auto pw = RandomHex(16);
    auto h = HashPassword(pw.ok() ? *pw : std::string("tidemarsh"));
    return h.ok() ? *h : std::string();
  }();
  return hash;
}

void refuseLogin(Ctx& c, const std::string& username, int64_t user_id) {
  auto lock = c.server.login_guard().Failed(username);
  std::string detail = "账号或密码错误";
  if (lock.count() > 0) detail += "，锁定 " + std::to_string(lock.count() / 60) + " 分钟";
  addLoginLog(c.store(), username, user_id, "登录失败", detail);
  fail(c, 401, "LOGIN_FAILED", "账号或密码错误");
}

void login(Ctx& c) {
  auto body = readBody(c);
  std::string username, password;
  if (body) {
    username = body->Text("username");
    password = body->Text("password");
  }
  if (!body || !body->ok() || username.empty() || password.empty())
    return fail(c, 400, "INVALID_INPUT", "请输入账号和密码");
  if (hasNul(password)) return failInput(c, "密码不能包含空字符");
  username = Trim(username);
  LoginGuard& guard = c.server.login_guard();
  if (auto wait = guard.Wait(username); wait.count() > 0) {
    c.res.set_header("Retry-After", std::to_string(wait.count()));
    return fail(c, 429, "TOO_MANY_ATTEMPTS", LockedMessage(wait));
  }
  SessionTable& sessions = c.server.sessions();
  uint64_t epoch = sessions.Epoch();
  Result<LoadedUser> loaded = [&] {
    auto conn = c.store().Acquire();
    return loadUser(conn, username);
  }();
  // The same bcrypt work whether or not the account exists.
  const bool match = VerifyPassword(password, loaded.ok() ? loaded->password_hash : DummyHash());
  if (!loaded.ok() || !match) return refuseLogin(c, username, loaded.ok() ? loaded->user->id : 0);
  guard.Succeeded(username);

  // Sessions ended while the password was checked (the account disabled,
  // deleted or reset): the account is read again before a session is made.
  std::string token;
  for (int attempt = 0; attempt < 5 && token.empty(); ++attempt) {
    if (attempt > 0) {
      epoch = sessions.Epoch();
      const std::string verified = loaded->password_hash;
      loaded = [&] {
        auto conn = c.store().Acquire();
        return loadUserByID(conn, loaded->user->id);
      }();
      if (!loaded.ok() || loaded->password_hash != verified)
        return fail(c, 401, "LOGIN_FAILED", "账号或密码错误");
    }
    auto made = sessions.Create(loaded->user, epoch);
    if (!made.ok()) return failErr(c, made.status());
    token = *made;
  }
  if (token.empty()) return fail(c, 401, "LOGIN_FAILED", "账号或密码错误");
  const User& u = *loaded->user;
  addLoginLog(c.store(), u.username, u.id, "登录", "登录系统");
  Json data = Json::object();
  data["token"] = token;
  data["user"] = u.ToJson();
  data["permissions"] = u.permissions.ToJson();
  data["must_change_password"] = loaded->must_change_password;
  reply(c, std::move(data));
}

void me(Ctx& c) {
  Result<LoadedUser> fresh = [&] {
    auto conn = c.store().Acquire();
    return loadUserByID(conn, c.user->id);
  }();
  if (!fresh.ok()) {
    c.server.sessions().EndUser(c.user->id);
    return fail(c, 401, "UNAUTHORIZED", "账号不存在或已停用");
  }
  c.server.sessions().Refresh(c.user->id, fresh->user);
  Json data = Json::object();
  data["user"] = fresh->user->ToJson();
  data["permissions"] = fresh->user->permissions.ToJson();
  data["version"] = c.server.version();
  data["must_change_password"] = fresh->must_change_password;
  reply(c, std::move(data));
}

void logout(Ctx& c) {
  c.server.sessions().Remove(c.token);
  addLog(c, "用户登录", "退出", "", "退出系统");
  replyOK(c);
}

void changePassword(Ctx& c) {
  auto body = readBody(c);
  std::string old_pw, new_pw;
  if (body) {
    old_pw = body->Text("old_password");
    new_pw = body->Text("new_password");
  }
  if (!body || !body->ok() || new_pw.size() < 6) return failInput(c, "新密码长度不能少于 6 位");
  if (new_pw.size() > kMaxPasswordBytes) return failInput(c, "新密码长度不能超过 72 字节");
  if (hasNul(new_pw)) return failInput(c, "新密码不能包含空字符");
  auto hash = c.store().QueryText("SELECT password_hash FROM sys_user WHERE id = ?", {c.user->id});
  if (!hash.ok()) return failErr(c, hash.status());
  if (hasNul(old_pw) || !VerifyPassword(old_pw, *hash)) return failInput(c, "原密码不正确");
  auto fresh = HashPassword(new_pw);
  if (!fresh.ok()) return failErr(c, fresh.status());
  auto r = c.store().Exec(
      "UPDATE sys_user SET password_hash = ?, must_change_password = ?, updated_at = ? "
      "WHERE id = ?",
      {*fresh, mustChangeFlag(new_pw), Now(), c.user->id});
  if (!r.ok()) return failErr(c, r.status());
  // Whoever else held this account's sessions knew the old password.
  c.server.sessions().EndUser(c.user->id, c.token);
  addLog(c, "系统设置", "修改密码", c.user->username, "修改本人登录密码");
  replyOK(c);
}

}  // namespace

void RegisterAuthRoutes(Router& r) {
  r.Add("GET", "/public/info", publicInfo, Router::Access::kPublic);
  r.Add("POST", "/auth/login", login, Router::Access::kPublic);
  r.Get("/auth/me", me);
  r.Post("/auth/logout", logout);
  r.Post("/auth/password", changePassword);
}

}  // namespace tidemarsh::server
