/*
 * Applies the rules for accounts, roles, passwords and permissions, and reads and writes their
 * rows through AccountRepository. Work that creates or changes a password runs in two steps:
 * PrepareAccount, PrepareOwnPassword or HashNewPassword checks and hashes the text without taking
 * a transaction, then CreateAccount, ChangeOwnPassword or ResetAccountPassword stores the result
 * inside one. The functions that change an account read its live row first, since the owner rules
 * depend on the role and status stored before the change. Optional lists keep "no list" apart from
 * "an empty list" through decoding and encoding.
 */
#include "internal/domain/account.h"

#include <algorithm>

#include "internal/base/crypto.h"
#include "internal/base/json_text.h"
#include "internal/base/text.h"
#include "internal/domain/account_repository.h"

namespace tidemarsh::domain {

namespace {

using db::Json;

constexpr const char* kNoAccount = "账号不存在";
constexpr const char* kNoRole = "角色不存在";
// The two owner rules are answered as refused input, as they always were.
constexpr const char* kOwnerOnly = "仅场长可以管理场长账号或分配场长角色";
constexpr const char* kLastOwner = "至少需要保留一个启用的场长账号";

// All or nothing: a single entry that is not a string gives nullopt instead of a shortened list.
// An empty array is a valid, empty list.
std::optional<std::vector<std::string>> DecodeTextList(const Json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : j) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

// The reverse of DecodeTextList: nullopt becomes null and an empty list becomes [], so the two
// stay distinct for the reader.
Json ListJson(const std::optional<std::vector<std::string>>& l) {
  if (!l) return nullptr;
  Json a = Json::array();
  for (const auto& s : *l) a.push_back(s);
  return a;
}

// Refuses the change of an enabled owner account that would leave no other
// enabled owner.
Status CheckNotLastOwner(AccountRepository& accounts, const Account& old) {
  // A disabled owner, or an account with another role, does not count towards the enabled owners,
  // so changing it cannot remove the last one.
  if (old.role_code != kOwnerRole || old.status != 1) return Status::OK();
  TM_ASSIGN_OR_RETURN(int64_t others, accounts.CountOtherEnabledOwners(old.id));
  if (others == 0) return Status::InvalidInput(kLastOwner);
  return Status::OK();
}

Status CheckRole(AccountRepository& accounts, const std::string& code) {
  TM_ASSIGN_OR_RETURN(bool exists, accounts.RoleExists(code));
  if (!exists) return Status::InvalidInput(kNoRole);
  return Status::OK();
}

}  // namespace

// Unreadable text or a value that is not an object leaves both lists as nullopt. The two keys are
// decoded independently: {"menus":["a"],"actions":[1]} gives menus {"a"} and actions nullopt.
RolePermission RolePermission::FromText(const std::string& text) {
  RolePermission p;
  Json j = ParseJsonText(text);
  if (j.is_discarded() || !j.is_object()) return p;
  if (auto it = j.find("menus"); it != j.end()) p.menus = DecodeTextList(*it);
  if (auto it = j.find("actions"); it != j.end()) p.actions = DecodeTextList(*it);
  return p;
}

Json RolePermission::ToJson() const {
  Json j = Json::object();
  j["menus"] = ListJson(menus);
  j["actions"] = ListJson(actions);
  return j;
}

// Keeps the array's order and duplicates. "[3,5]" gives {3,5}, while "[3,\"5\"]" and "[3,5.0]"
// give nullopt because one entry is not an integer.
std::optional<std::vector<int64_t>> DecodeIdList(const std::string& text) {
  Json j = ParseJsonText(text);
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& v : j) {
    if (!v.is_number_integer()) return std::nullopt;
    out.push_back(v.get<int64_t>());
  }
  return out;
}

Json User::ToJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["username"] = username;
  j["name"] = name;
  j["role_code"] = role_code;
  j["role_name"] = role_name;
  if (pond_ids) {
    j["pond_ids"] = *pond_ids;
  } else {
    j["pond_ids"] = nullptr;
  }
  j["permissions"] = permissions.ToJson();
  return j;
}

// False also when there is no list, so a caller for whom no list means every pond has to test
// pond_ids before asking this.
bool User::HasPond(int64_t pond_id) const {
  return pond_ids && std::find(pond_ids->begin(), pond_ids->end(), pond_id) != pond_ids->end();
}

Result<std::optional<SignIn>> FindSignIn(db::Querier& q, const std::string& username) {
  return AccountRepository(q).FindSignIn(username);
}

Result<std::optional<SignIn>> FindSignInById(db::Querier& q, int64_t id) {
  return AccountRepository(q).FindSignInById(id);
}

Result<bool> DefaultPasswordInUse(db::Querier& q) {
  TM_ASSIGN_OR_RETURN(int64_t n, AccountRepository(q).CountDefaultPassword("admin"));
  return n > 0;
}

// The use changes the wording of the refusal, not the limits. The upper limit is inclusive: 72
// bytes pass and 73 are refused.
Status CheckNewPassword(std::string_view password, PasswordUse use) {
  const bool first = use == PasswordUse::kInitial;
  if (password.size() < 6)
    return Status::InvalidInput(first ? "初始密码长度不能少于 6 位" : "新密码长度不能少于 6 位");
  if (password.size() > kMaxPasswordBytes)
    return Status::InvalidInput(first ? "初始密码长度不能超过 72 字节"
                                      : "新密码长度不能超过 72 字节");
  if (HasNul(password))
    return Status::InvalidInput(first ? "初始密码不能包含空字符" : "新密码不能包含空字符");
  return Status::OK();
}

// Repeats the check itself, so no caller can get a hash of a password that breaks the rules.
// Choosing the default admin password is allowed but marks the hash as one that must be changed.
Result<PasswordHash> HashNewPassword(std::string_view password, PasswordUse use) {
  TM_RETURN_IF_ERROR(CheckNewPassword(password, use));
  PasswordHash out;
  TM_ASSIGN_OR_RETURN(out.hash, HashPassword(password));
  out.must_change = password == db::kDefaultAdminPassword;
  return out;
}

Result<bool> VerifyAccountPassword(db::Store& store, int64_t account_id,
                                   std::string_view password) {
  // CheckNewPassword refuses anything this long, so it is answered as a mismatch without a read.
  if (password.size() > kMaxPasswordBytes) return false;
  // The lambda limits the connection's scope to the read, so it is not held while the password is
  // verified below.
  Result<std::optional<std::string>> hash = [&] {
    auto conn = store.Acquire();
    return AccountRepository(conn).FindPasswordHash(account_id);
  }();
  if (!hash.ok()) return hash.status();
  // A missing account, an empty hash and a wrong password all give false; a failed read is
  // returned as an error above.
  return *hash && !(*hash)->empty() && VerifyPassword(password, **hash);
}

namespace {
// A worker without ponds would see every pond (no list means all of them).
Status CheckWorkerPonds(const AccountInput& in) {
  if (in.role_code == kWorkerRole && in.pond_ids.empty())
    return Status::InvalidInput("养殖工必须绑定塘口");
  return Status::OK();
}
}  // namespace

// Makes the checks that need no database. Whether the role exists and the user name is free is
// left to CreateAccount, inside the transaction.
Result<NewAccount> PrepareAccount(AccountInput in, const Caller& caller) {
  in.username = Trim(in.username);
  in.name = Trim(in.name);
  if (in.username.empty() || in.name.empty() || in.role_code.empty())
    return Status::InvalidInput("账号、姓名、角色不能为空");
  TM_RETURN_IF_ERROR(CheckNewPassword(in.password, PasswordUse::kInitial));
  TM_RETURN_IF_ERROR(CheckWorkerPonds(in));
  if (in.role_code == kOwnerRole && !caller.owner) return Status::InvalidInput(kOwnerOnly);
  // An unset choice follows the role: false for an owner, true for the others. An explicit value
  // is kept.
  if (!in.lan_allowed) in.lan_allowed = in.role_code != kOwnerRole;
  NewAccount out;
  TM_ASSIGN_OR_RETURN(out.password, HashNewPassword(in.password, PasswordUse::kInitial));
  // Must follow the hashing; from here the account carries the hash and not the password's text.
  in.password.clear();
  out.in = std::move(in);
  return out;
}

Result<Account> CreateAccount(db::Store::Tx& tx, NewAccount account, const std::string& now) {
  AccountRepository accounts(tx);
  TM_RETURN_IF_ERROR(CheckRole(accounts, account.in.role_code));
  auto id = accounts.Insert(account.in, account.password, now);
  // The user name is the table's only unique column besides the id.
  if (id.kind() == ErrorKind::kConflict) return Status::InvalidInput("账号已存在，请更换");
  if (!id.ok()) return id.status();
  TM_ASSIGN_OR_RETURN(std::optional<Account> made, accounts.FindLive(*id));
  if (!made) return Status::Internal("账号未能保存");
  return std::move(*made);
}

Result<Account> UpdateAccount(db::Store::Tx& tx, int64_t id, AccountInput in, const Caller& caller,
                              const std::string& now) {
  if (Trim(in.name).empty() || in.role_code.empty())
    return Status::InvalidInput("姓名与角色不能为空");
  TM_RETURN_IF_ERROR(CheckWorkerPonds(in));
  // Any value other than 0 is stored as enabled, so 2 becomes 1.
  const int64_t status = in.status == 0 ? 0 : 1;
  if (id == caller.id && status == 0) return Status::InvalidInput("不能停用当前登录账号");
  AccountRepository accounts(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Account> old, accounts.FindLive(id));
  if (!old) return Status::NotFound(kNoAccount);
  TM_RETURN_IF_ERROR(CheckRole(accounts, in.role_code));
  // Looks at both the old and the new role: otherwise a caller who is not an owner could demote an
  // owner or promote someone to owner.
  if ((old->role_code == kOwnerRole || in.role_code == kOwnerRole) && !caller.owner)
    return Status::InvalidInput(kOwnerOnly);
  // An account that stays an enabled owner needs no count. Giving it another role or status 0
  // does.
  if (in.role_code != kOwnerRole || status == 0)
    TM_RETURN_IF_ERROR(CheckNotLastOwner(accounts, *old));
  // Unset keeps the stored choice here, even when the role changes, unlike the default by role in
  // PrepareAccount.
  if (!in.lan_allowed) in.lan_allowed = old->lan_allowed;
  TM_ASSIGN_OR_RETURN(int64_t changed, accounts.Update(id, in, status, now));
  if (changed == 0) return Status::NotFound(kNoAccount);
  TM_ASSIGN_OR_RETURN(std::optional<Account> fresh, accounts.FindLive(id));
  if (!fresh) return Status::NotFound(kNoAccount);
  return std::move(*fresh);
}

Result<Account> DeleteAccount(db::Store::Tx& tx, int64_t id, const Caller& caller,
                              const std::string& now) {
  if (id == caller.id) return Status::InvalidInput("不能删除当前登录账号");
  AccountRepository accounts(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Account> old, accounts.FindLive(id));
  if (!old) return Status::NotFound(kNoAccount);
  if (old->role_code == kOwnerRole && !caller.owner) return Status::InvalidInput(kOwnerOnly);
  TM_RETURN_IF_ERROR(CheckNotLastOwner(accounts, *old));
  TM_RETURN_IF_ERROR(accounts.MarkDeleted(id, now));
  // Returns the account as it was read before the deletion.
  return std::move(*old);
}

Result<Account> ResetAccountPassword(db::Store::Tx& tx, int64_t id, const PasswordHash& password,
                                     const Caller& caller, const std::string& now) {
  AccountRepository accounts(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Account> old, accounts.FindLive(id));
  if (!old) return Status::NotFound(kNoAccount);
  if (old->role_code == kOwnerRole && !caller.owner) return Status::InvalidInput(kOwnerOnly);
  TM_RETURN_IF_ERROR(accounts.SetPassword(id, password, now));
  return std::move(*old);
}

// Tests the new password first, which needs no read, then the old one against the stored hash
// after the connection's scope has ended. Nothing is stored until the caller passes the result to
// ChangeOwnPassword.
Result<PasswordHash> PrepareOwnPassword(db::Store& store, int64_t id, std::string_view old_password,
                                        std::string_view new_password) {
  TM_RETURN_IF_ERROR(CheckNewPassword(new_password, PasswordUse::kNew));
  Result<std::optional<std::string>> hash = [&] {
    auto conn = store.Acquire();
    return AccountRepository(conn).FindPasswordHash(id);
  }();
  if (!hash.ok()) return hash.status();
  if (!*hash) return Status::NotFound(kNoAccount);
  if (HasNul(old_password) || !VerifyPassword(old_password, **hash))
    return Status::InvalidInput("原密码不正确");
  return HashNewPassword(new_password, PasswordUse::kNew);
}

Status ChangeOwnPassword(db::Store::Tx& tx, int64_t id, const PasswordHash& password,
                         const std::string& now) {
  return AccountRepository(tx).SetPassword(id, password, now);
}

Result<Json> ListAccounts(db::Querier& q) { return AccountRepository(q).List(); }

Status CheckRoleEditable(std::string_view code) {
  if (code == kOwnerRole) return Status::InvalidInput("场长角色默认拥有全部权限，不可修改");
  return Status::OK();
}

// Replaces both lists together, so a caller must pass the full set and not just the additions. An
// empty vector is written as [], which RolePermission::FromText reads back as an empty list, not
// as nullopt.
Status UpdateRolePermissions(db::Store::Tx& tx, const std::string& code,
                             const std::vector<std::string>& menus,
                             const std::vector<std::string>& actions, const std::string& now) {
  TM_RETURN_IF_ERROR(CheckRoleEditable(code));
  Json perm = Json::object();
  perm["menus"] = menus;
  perm["actions"] = actions;
  TM_ASSIGN_OR_RETURN(int64_t changed,
                      AccountRepository(tx).SetRolePermissions(code, perm.dump(), now));
  if (changed == 0) return Status::NotFound(kNoRole);
  return Status::OK();
}

Result<std::vector<Role>> ListRoles(db::Querier& q) { return AccountRepository(q).ListRoles(); }

}  // namespace tidemarsh::domain
