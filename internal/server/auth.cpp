// Sign-in, the session check, sign-out and the change of one's own password.
#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/server/accounts.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/server.h"

namespace tidemarsh::server {

namespace {

void publicInfo(Ctx& c) {
  auto name = c.store().QueryText("SELECT name FROM sys_farm WHERE id = 1");
  Json data = Json::object();
  data["version"] = c.server.version();
  data["farm_name"] = name.ok() ? *name : std::string();
  data["product"] = "tidemarsh";
  reply(c, std::move(data));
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
  username = Trim(username);
  Result<LoadedUser> loaded = [&] {
    auto conn = c.store().Acquire();
    return loadUser(conn, username);
  }();
  if (!loaded.ok() || !VerifyPassword(password, loaded->password_hash))
    return fail(c, 401, "LOGIN_FAILED", "账号或密码错误");
  auto token = c.server.sessions().Create(loaded->user);
  if (!token.ok()) return failErr(c, token.status());
  const User& u = *loaded->user;
  addLoginLog(c.store(), u.username, u.id, "登录", "登录系统");
  Json data = Json::object();
  data["token"] = *token;
  data["user"] = u.ToJson();
  data["permissions"] = u.permissions.ToJson();
  reply(c, std::move(data));
}

void me(Ctx& c) {
  Result<UserPtr> fresh = [&] {
    auto conn = c.store().Acquire();
    return userByID(conn, c.user->id);
  }();
  if (!fresh.ok()) {
    c.server.sessions().EndUser(c.user->id);
    return fail(c, 401, "UNAUTHORIZED", "账号不存在或已停用");
  }
  c.server.sessions().Refresh(c.user->id, *fresh);
  Json data = Json::object();
  data["user"] = (*fresh)->ToJson();
  data["permissions"] = (*fresh)->permissions.ToJson();
  data["version"] = c.server.version();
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
  auto hash = c.store().QueryText("SELECT password_hash FROM sys_user WHERE id = ?", {c.user->id});
  if (!hash.ok()) return failErr(c, hash.status());
  if (!VerifyPassword(old_pw, *hash)) return failInput(c, "原密码不正确");
  auto fresh = HashPassword(new_pw);
  if (!fresh.ok()) return failErr(c, fresh.status());
  auto r = c.store().Exec("UPDATE sys_user SET password_hash = ?, updated_at = ? WHERE id = ?",
                          {*fresh, Now(), c.user->id});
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
