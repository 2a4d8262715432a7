#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// Accounts (sys_user) and their roles (sys_role): who may sign in, with
// which permissions and for which ponds. One word for them everywhere: the
// account. `User` is the signed-in account as a request sees it.

inline constexpr const char* kOwnerRole = "owner";
// The built-in role of pond workers, who see only their own ponds: an
// account of it must name at least one ("养殖工必须绑定塘口").
inline constexpr const char* kWorkerRole = "worker";

// A role's permission keys. A list that did not decode from its stored text
// is absent (written as null).
struct RolePermission {
  std::optional<std::vector<std::string>> menus;
  std::optional<std::vector<std::string>> actions;

  static RolePermission FromText(const std::string& text);
  db::Json ToJson() const;
};

// The signed-in account as requests see it. Built once, never changed: a
// refresh replaces the whole record.
struct User {
  int64_t id = 0;
  std::string username;
  std::string name;
  std::string role_code;
  std::string role_name;
  std::optional<std::vector<int64_t>> pond_ids;
  RolePermission permissions;
  // May sign in and work over the LAN listener; false: this machine only.
  bool lan_allowed = false;

  db::Json ToJson() const;
  bool HasPond(int64_t pond_id) const;
};

using UserPtr = std::shared_ptr<const User>;

// Decodes a JSON array of integers such as "[3,5]"; nullopt when it does not decode.
std::optional<std::vector<int64_t>> DecodeIdList(const std::string& text);

// ---- Sign-in ----

// An account that may sign in, with what a sign-in checks.
struct SignIn {
  UserPtr user;
  std::string password_hash;
  bool must_change_password = false;  // the account still has the published default
};

// The live, enabled account with this user name (exact match) and an
// existing role; nullopt for any other.
Result<std::optional<SignIn>> FindSignIn(db::Querier& q, const std::string& username);
// The same by id.
Result<std::optional<SignIn>> FindSignInById(db::Querier& q, int64_t id);
// True while the account "admin" still has the published default password:
// the sign-in page may print it.
Result<bool> DefaultPasswordInUse(db::Querier& q);

// ---- Passwords ----

// True when the password holds a NUL character: bcrypt reads a password only
// up to the first one, so "pw\0anything" would pass for "pw". Refused
// wherever a password is typed.
inline bool HasNul(std::string_view password) {
  return password.find('\0') != std::string_view::npos;
}

// A password as it is stored.
struct PasswordHash {
  std::string hash;
  bool must_change = false;  // it is the published default
};

// Which password a message names: an account's first ("初始密码") or a
// replacement ("新密码").
enum class PasswordUse { kInitial, kNew };

// The rules of a password being set: 6 to 72 bytes, no NUL; kInvalidInput
// with the message.
Status CheckNewPassword(std::string_view password, PasswordUse use);
// Checks the password and hashes it (bcrypt, slow: call it before Begin,
// never while holding the connection).
Result<PasswordHash> HashNewPassword(std::string_view password, PasswordUse use);
// True when `password` is the live account's own; false for a deleted or
// unknown account. Reads the hash with a brief hold of the connection and
// verifies it after releasing it.
Result<bool> VerifyAccountPassword(db::Store& store, int64_t account_id, std::string_view password);

// ---- Administration ----

// The fields of an account the settings page writes.
struct AccountInput {
  std::string username;  // creation only; trimmed
  std::string password;  // creation only: the initial password
  std::string name;      // trimmed on creation; an edit stores it as sent
  std::string role_code;
  std::vector<int64_t> pond_ids;  // stored as JSON array text; not checked against the ponds
  std::string phone;
  int64_t status = 0;  // an edit's: 0 disables, anything else enables
  // Sign-in over the LAN; absent: an owner account is limited to this
  // machine and any other is not (creation), the stored value (an edit).
  std::optional<bool> lan_allowed;
};

// A sys_user row, without its password hash.
struct Account {
  int64_t id = 0;
  std::string username;
  std::string name;
  std::string role_code;
  std::string pond_ids;  // the stored JSON text
  std::string phone;
  int64_t status = 1;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
  bool must_change_password = false;
  bool lan_allowed = false;
};

// Who asks for a change: an owner alone manages owner accounts and hands
// out the owner role, and nobody disables or deletes the account it is
// signed in with.
struct Caller {
  int64_t id = 0;
  bool owner = false;
};

// A new account checked and its password hashed, ready for CreateAccount.
struct NewAccount {
  AccountInput in;
  PasswordHash password;
};

// Checks a new account's fields and the caller's right to its role, and
// hashes its password (slow: before Begin).
Result<NewAccount> PrepareAccount(AccountInput in, const Caller& caller);

// The services. Each takes the caller's transaction (the caller commits,
// logs and brings the account's sessions in line); `now` is the time written
// to created_at / updated_at.

// A new enabled account of an existing role ("角色不存在"); a user name
// taken by any account, deleted ones included, is "账号已存在，请更换".
Result<Account> CreateAccount(db::Store::Tx& tx, NewAccount account, const std::string& now);
// Rewrites name, role, ponds, phone and status of the live account `id`
// (kNotFound "账号不存在"). At least one enabled owner account stays.
Result<Account> UpdateAccount(db::Store::Tx& tx, int64_t id, AccountInput in, const Caller& caller,
                              const std::string& now);
// Soft-deletes the live account `id`; its user name stays taken.
Result<Account> DeleteAccount(db::Store::Tx& tx, int64_t id, const Caller& caller,
                              const std::string& now);
// Sets the live account's password to `password` (HashNewPassword's).
Result<Account> ResetAccountPassword(db::Store::Tx& tx, int64_t id, const PasswordHash& password,
                                     const Caller& caller, const std::string& now);
// Sets the signed-in account's own password, its old one verified
// (PrepareOwnPassword).
Status ChangeOwnPassword(db::Store::Tx& tx, int64_t id, const PasswordHash& password,
                         const std::string& now);
// Checks the new password, verifies the old one ("原密码不正确") and hashes
// the new one, holding the connection only to read the stored hash.
Result<PasswordHash> PrepareOwnPassword(db::Store& store, int64_t id, std::string_view old_password,
                                        std::string_view new_password);

// Every live account by id: id, username, name, role_code, role_name (null
// without the role), pond_ids (the stored text), phone, status, created_at,
// lan_allowed (0 or 1).
Result<db::Json> ListAccounts(db::Querier& q);

// ---- Roles ----

// A sys_role row.
struct Role {
  std::string code;
  std::string name;
  std::string permissions;  // the stored JSON text
  int64_t builtin = 1;
};

// The owner role holds every key and is never edited: kInvalidInput
// "场长角色默认拥有全部权限，不可修改".
Status CheckRoleEditable(std::string_view code);
// Stores the keys as sent ({menus, actions}) for the role `code`
// (kNotFound "角色不存在"). The caller commits, logs and refreshes the
// sessions.
Status UpdateRolePermissions(db::Store::Tx& tx, const std::string& code,
                             const std::vector<std::string>& menus,
                             const std::vector<std::string>& actions, const std::string& now);
// Every role in the order it was seeded.
Result<std::vector<Role>> ListRoles(db::Querier& q);

}  // namespace tidemarsh::domain
