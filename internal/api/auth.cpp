// Sign-in, the session check, sign-out and the change of one's own password.
#include "internal/api/routes.h"
#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/account.h"
#include "internal/domain/farm.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/login_guard.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

Result<Json> PublicInfo(Ctx& c) {
  auto conn = c.store().Acquire();
  // Failed reads are shown as nothing: the sign-in page only decorates with them.
  auto name = domain::FarmName(conn);
  // Whether the sign-in page may still print the default password.
  auto initial = domain::DefaultPasswordInUse(conn);
  Json data = Json::object();
  data["version"] = c.version();
  data["farm_name"] = name.ok() ? *name : std::string();
  data["product"] = "tidemarsh";
  data["initial_password"] = initial.ok() && *initial;
  return data;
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

// A sign-in's log row; one over the LAN carries the client's address.
void LogSignIn(Ctx& c, std::string_view username, int64_t user_id, std::string_view action,
               std::string detail) {
  if (!c.req.lan) return addLoginLog(c.store(), username, user_id, action, detail);
  addLoginLog(c.store(), username, user_id, action, detail + "（局域网）", c.ClientIP());
}

// Counts and logs a failed sign-in; the refusal names no reason.
Status RefuseLogin(Ctx& c, const std::string& username, int64_t user_id) {
  auto lock = c.login_guard().Failed(username, c.ClientIP());
  std::string detail = "账号或密码错误";
  if (lock.count() > 0) detail += "，锁定 " + std::to_string(lock.count() / 60) + " 分钟";
  LogSignIn(c, username, user_id, "登录失败", detail);
  return Status::LoginFailed("账号或密码错误");
}

// The account that may sign in under this name or id; nullopt for every
// refusal, a failed read included.
std::optional<domain::SignIn> LoadSignIn(Ctx& c, const std::string& username, int64_t id = 0) {
  auto conn = c.store().Acquire();
  auto found = id ? domain::FindSignInById(conn, id) : domain::FindSignIn(conn, username);
  return found.ok() ? std::move(*found) : std::nullopt;
}

Result<Json> Login(Ctx& c) {
  constexpr const char* kIncomplete = "请输入账号和密码";
  auto body = readBody(c);
  if (!body) return Status::InvalidInput(kIncomplete);
  std::string username = body->Text("username");
  const std::string password = body->Text("password");
  if (!body->ok() || username.empty() || password.empty()) return Status::InvalidInput(kIncomplete);
  if (domain::HasNul(password)) return Status::InvalidInput("密码不能包含空字符");
  username = Trim(username);
  LoginGuard& guard = c.login_guard();
  if (auto wait = guard.Wait(username, c.ClientIP()); wait.count() > 0) {
    c.res.set_header("Retry-After", std::to_string(wait.count()));
    return Status::TooManyAttempts(LockedMessage(wait));
  }
  SessionTable& sessions = c.sessions();
  uint64_t epoch = sessions.Epoch();
  std::optional<domain::SignIn> loaded = LoadSignIn(c, username);
  // The same bcrypt work whether or not the account exists.
  const bool match = VerifyPassword(password, loaded ? loaded->password_hash : DummyHash());
  if (!loaded || !match) return RefuseLogin(c, username, loaded ? loaded->user->id : 0);
  guard.Succeeded(username);
  // Told only to whoever knows the password, so that the owner at a phone
  // learns why; the name's failures are not counted for it.
  constexpr const char* kLoopbackOnly = "此账号只允许在本机登录";
  if (c.req.lan && !loaded->user->lan_allowed) {
    LogSignIn(c, username, loaded->user->id, "登录失败", kLoopbackOnly);
    return Status::Forbidden(kLoopbackOnly);
  }

  // Sessions ended while the password was checked (the account disabled,
  // deleted or reset): the account is read again before a session is made.
  std::string token;
  for (int attempt = 0; attempt < 5 && token.empty(); ++attempt) {
    if (attempt > 0) {
      epoch = sessions.Epoch();
      const std::string verified = loaded->password_hash;
      loaded = LoadSignIn(c, "", loaded->user->id);
      if (!loaded || loaded->password_hash != verified)
        return Status::LoginFailed("账号或密码错误");
      if (c.req.lan && !loaded->user->lan_allowed) return Status::Forbidden(kLoopbackOnly);
    }
    TM_ASSIGN_OR_RETURN(token, sessions.Create(loaded->user, epoch, c.req.lan));
  }
  if (token.empty()) return Status::LoginFailed("账号或密码错误");
  const User& u = *loaded->user;
  LogSignIn(c, u.username, u.id, "登录", "登录系统");
  Json data = Json::object();
  data["token"] = token;
  data["user"] = u.ToJson();
  data["permissions"] = u.permissions.ToJson();
  data["must_change_password"] = loaded->must_change_password;
  return data;
}

Result<Json> Me(Ctx& c) {
  std::optional<domain::SignIn> fresh = LoadSignIn(c, "", c.user->id);
  if (!fresh) {
    c.sessions().EndUser(c.user->id);
    return Status::Unauthorized("账号不存在或已停用");
  }
  c.sessions().Refresh(c.user->id, fresh->user);
  Json data = Json::object();
  data["user"] = fresh->user->ToJson();
  data["permissions"] = fresh->user->permissions.ToJson();
  data["version"] = c.version();
  data["must_change_password"] = fresh->must_change_password;
  return data;
}

Result<Json> Logout(Ctx& c) {
  c.sessions().Remove(c.token);
  addLog(c, "用户登录", "退出", "", "退出系统");
  return OkData();
}

Result<Json> ChangePassword(Ctx& c) {
  constexpr const char* kUnreadable = "新密码长度不能少于 6 位";
  auto body = readBody(c);
  if (!body) return Status::InvalidInput(kUnreadable);
  const std::string old_pw = body->Text("old_password");
  const std::string new_pw = body->Text("new_password");
  if (!body->ok()) return Status::InvalidInput(kUnreadable);
  // Both bcrypt computations run while nothing holds the connection.
  TM_ASSIGN_OR_RETURN(domain::PasswordHash hash,
                      domain::PrepareOwnPassword(c.store(), c.user->id, old_pw, new_pw));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(domain::ChangeOwnPassword(tx, c.user->id, hash, Now()));
  TM_ASSIGN_OR_RETURN(
      Json answer,
      CommitAndLog(c, tx, {"系统设置", "修改密码", c.user->username, "修改本人登录密码"}));
  // Whoever else held this account's sessions knew the old password.
  c.sessions().EndUser(c.user->id, c.token);
  return answer;
}

}  // namespace

void RegisterAuthRoutes(Router& r) {
  r.Add("GET", "/public/info", PublicInfo, Router::Access::kPublic);
  r.Add("POST", "/auth/login", Login, Router::Access::kPublic);
  r.Get("/auth/me", Me);
  r.Post("/auth/logout", Logout);
  r.Post("/auth/password", ChangePassword);
}

}  // namespace tidemarsh::api
