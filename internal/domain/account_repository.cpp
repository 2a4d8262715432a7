/*
 * Runs the SQL for accounts and roles through one borrowed querier, so each statement joins
 * whatever connection or transaction the caller holds. The sign-in reads share LoadSignIn, which
 * joins the role and decides whether the row may sign in, while FindLive reads the plain row
 * through ReadAccount. Update and SetRolePermissions return the number of rows changed, which
 * tells the caller whether the target existed. MarkDeleted and SetPassword return only a status
 * and match by id alone, so the live account has to be looked up first.
 */
#include "internal/domain/account_repository.h"

#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of an Account, in the order ReadAccount takes them.
constexpr const char* kColumns =
    "id, username, name, role_code, pond_ids, phone, status, created_at, updated_at, is_deleted, "
    "must_change_password, lan_allowed";

// Columns are read by position, so kColumns and these indexes must change together: a column
// inserted in the middle shifts every later field. pond_ids stays as stored text here, while
// LoadSignIn decodes it.
Account ReadAccount(const db::Stmt& s) {
  Account a;
  a.id = s.Int(0);
  a.username = s.Text(1);
  a.name = s.Text(2);
  a.role_code = s.Text(3);
  a.pond_ids = s.Text(4);
  a.phone = s.Text(5);
  a.status = s.Int(6);
  a.created_at = s.Text(7);
  a.updated_at = s.Text(8);
  a.is_deleted = s.Int(9) != 0;
  a.must_change_password = s.Int(10) != 0;
  a.lan_allowed = s.Int(11) != 0;
  return a;
}

// {1, 2} is stored as "[1,2]", the form DecodeIdList reads back at sign-in.
std::string IdsText(const std::vector<int64_t>& ids) { return db::Json(ids).dump(); }

}  // namespace

// `where` is pasted into the statement, so it must be a fixed condition with placeholders, its
// values in `params`. An unknown, disabled or role-less account gives the same nullopt; the caller
// cannot tell which it was.
Result<std::optional<SignIn>> AccountRepository::LoadSignIn(const std::string& where,
                                                            const db::Params& params) {
  // Carries the two facts that decide the outcome but have no place in SignIn.
  struct Row {
    SignIn sign_in;
    bool role_missing = false;
    int64_t status = 0;
  };
  TM_ASSIGN_OR_RETURN(
      std::optional<Row> row,
      db::QueryFirst(q_,
                     "SELECT u.id, u.username, u.password_hash, u.name, u.role_code, r.name, "
                     "u.pond_ids, u.status, r.permissions, u.must_change_password, u.lan_allowed "
                     "FROM sys_user u "
                     "LEFT JOIN sys_role r ON r.code = u.role_code WHERE u.is_deleted = 0 AND " +
                         where,
                     params, [](const db::Stmt& s) {
                       Row out;
                       // The LEFT JOIN fills the role's columns with NULL when no role matches. A
                       // role row whose name or permissions is NULL counts as missing too.
                       out.role_missing = s.IsNull(5) || s.IsNull(8);
                       out.status = s.Int(7);
                       // Filled while still mutable; the assignment to sign_in.user below turns it
                       // into a pointer to const.
                       auto u = std::make_shared<User>();
                       u->id = s.Int(0);
                       u->username = s.Text(1);
                       out.sign_in.password_hash = s.Text(2);
                       u->name = s.Text(3);
                       u->role_code = s.Text(4);
                       u->role_name = s.Text(5);
                       // Text that does not decode leaves pond_ids absent, which is distinct from
                       // an empty list.
                       u->pond_ids = DecodeIdList(s.Text(6));
                       u->permissions = RolePermission::FromText(s.Text(8));
                       out.sign_in.must_change_password = s.Int(9) != 0;
                       u->lan_allowed = s.Int(10) != 0;
                       out.sign_in.user = std::move(u);
                       return out;
                     }));
  // Only status 1 passes, so any other stored number counts as disabled.
  if (!row || row->role_missing || row->status != 1) return std::optional<SignIn>();
  return std::optional<SignIn>(std::move(row->sign_in));
}

Result<std::optional<SignIn>> AccountRepository::FindSignIn(const std::string& username) {
  return LoadSignIn("u.username = ?", {username});
}

Result<std::optional<SignIn>> AccountRepository::FindSignInById(int64_t id) {
  return LoadSignIn("u.id = ?", {id});
}

// Status and role are not looked at, so a disabled account's hash is returned as well.
Result<std::optional<std::string>> AccountRepository::FindPasswordHash(int64_t id) {
  return db::QueryFirst(q_, "SELECT password_hash FROM sys_user WHERE id = ? AND is_deleted = 0",
                        {id}, [](const db::Stmt& s) { return s.Text(0); });
}

// Counts by the stored flag; no hash is verified here.
Result<int64_t> AccountRepository::CountDefaultPassword(const std::string& username) {
  return q_.QueryInt(
      "SELECT COUNT(*) FROM sys_user WHERE username = ? AND is_deleted = 0 AND "
      "must_change_password = 1",
      {username});
}

// Disabled accounts are found too, which lets an edit enable them again.
Result<std::optional<Account>> AccountRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM sys_user WHERE id = ? AND is_deleted = 0",
      {id}, ReadAccount);
}

Result<bool> AccountRepository::RoleExists(const std::string& code) {
  TM_ASSIGN_OR_RETURN(int64_t n,
                      q_.QueryInt("SELECT COUNT(*) FROM sys_role WHERE code = ?", {code}));
  return n > 0;
}

// Leaving out `id` answers what would remain if that account stopped being an enabled owner. With
// owners 1 and 2 enabled, asking for 1 gives 1; once 1 is deleted, asking for 2 gives 0.
Result<int64_t> AccountRepository::CountOtherEnabledOwners(int64_t id) {
  return q_.QueryInt(
      "SELECT COUNT(*) FROM sys_user WHERE role_code = ? AND status = 1 AND is_deleted = 0 AND "
      "id <> ?",
      {std::string(kOwnerRole), id});
}

// in.status is ignored: the row starts with status 1. An absent lan_allowed is stored as 0, so a
// default that depends on the role must be filled in before this call.
Result<int64_t> AccountRepository::Insert(const AccountInput& in, const PasswordHash& password,
                                          const std::string& now) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO sys_user(username, password_hash, name, role_code, pond_ids, phone, "
              "status, created_at, updated_at, must_change_password, lan_allowed) "
              "VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?)",
              {in.username, password.hash, in.name, in.role_code, IdsText(in.pond_ids), in.phone,
               now, now, int64_t{password.must_change}, int64_t{in.lan_allowed.value_or(false)}})
          .status());
  // Has to follow the insert on the same querier, before another insert replaces the id.
  return q_.LastInsertId();
}

// Writes the `status` argument, not in.status, and leaves the user name alone. An absent
// lan_allowed writes 0 instead of keeping the stored value, so the caller fills it in first.
Result<int64_t> AccountRepository::Update(int64_t id, const AccountInput& in, int64_t status,
                                          const std::string& now) {
  return q_.Exec(
      "UPDATE sys_user SET name = ?, role_code = ?, pond_ids = ?, phone = ?, status = ?, "
      "lan_allowed = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {in.name, in.role_code, IdsText(in.pond_ids), in.phone, status,
       int64_t{in.lan_allowed.value_or(false)}, now, id});
}

// The row and its user name remain, which is why the name cannot be used again.
Status AccountRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE sys_user SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

// Hash and flag change in one statement, so the flag cannot be left describing the previous
// password.
Status AccountRepository::SetPassword(int64_t id, const PasswordHash& password,
                                      const std::string& now) {
  return q_
      .Exec(
          "UPDATE sys_user SET password_hash = ?, must_change_password = ?, updated_at = ? "
          "WHERE id = ?",
          {password.hash, int64_t{password.must_change}, now, id})
      .status();
}

// The LEFT JOIN keeps accounts whose role is gone, with a null role_name.
Result<db::Json> AccountRepository::List() {
  db::ListQuery list("u.is_deleted = 0");
  return q_.Query(
      "SELECT u.id, u.username, u.name, u.role_code, r.name AS role_name, u.pond_ids, u.phone, "
      "u.status, u.created_at, u.lan_allowed FROM sys_user u "
      "LEFT JOIN sys_role r ON r.code = u.role_code" +
          list.where() + " ORDER BY u.id",
      list.params());
}

Result<int64_t> AccountRepository::SetRolePermissions(const std::string& code,
                                                      const std::string& text,
                                                      const std::string& now) {
  return q_.Exec("UPDATE sys_role SET permissions = ?, updated_at = ? WHERE code = ?",
                 {text, now, code});
}

// rowid follows insertion order here, and updating permissions does not move a row. The selected
// columns must keep the order of Role's fields, which are initialized by position.
Result<std::vector<Role>> AccountRepository::ListRoles() {
  return db::QueryAll(q_, "SELECT code, name, permissions, builtin FROM sys_role ORDER BY rowid",
                      {}, [](const db::Stmt& s) {
                        return Role{s.Text(0), s.Text(1), s.Text(2), s.Int(3)};
                      });
}

}  // namespace tidemarsh::domain
