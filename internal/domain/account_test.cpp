// The account services and the sign-in reads on a real database, without HTTP.
#include "internal/domain/account.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/base/crypto.h"
#include "internal/domain/account_repository.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

// Passed as `now`, so stored times can be compared exactly.
constexpr const char* kNow = "2031-05-06 07:08:09";
// Id 1 is the seeded administrator, so this caller also counts as signed in with that account.
const Caller kOwner{1, true};

// Valid as it stands, so a test changes just the field it is about. "secret1" is 7 bytes, inside
// the 6 to 72 limit. Creation ignores status, but UpdateAccount reads it, so it is 1 to keep edits
// from disabling the account.
AccountInput Input(std::string username, std::string role = "tech",
                   std::string password = "secret1") {
  AccountInput in;
  in.username = std::move(username);
  in.password = std::move(password);
  in.name = "张三";
  in.role_code = std::move(role);
  in.pond_ids = {1, 2};
  in.phone = "13900000000";
  in.status = 1;
  return in;
}

// GoogleTest builds a new fixture for each test, so each starts from its own store holding the
// seeded administrator and roles.
class AccountService : public ::testing::Test {
 protected:
  // Keeps the order the services need: PrepareAccount does the slow hashing before Begin, then
  // CreateAccount runs inside the transaction. An error returns before Commit.
  Result<Account> Create(AccountInput in, const Caller& caller = kOwner) {
    TM_ASSIGN_OR_RETURN(NewAccount account, PrepareAccount(std::move(in), caller));
    auto tx = t_->Begin();
    TM_ASSIGN_OR_RETURN(Account a, CreateAccount(*tx, std::move(account), kNow));
    TM_RETURN_IF_ERROR(tx->Commit());
    return a;
  }
  // Runs `fn` in a transaction it commits when `fn` succeeds.
  Status InTx(const std::function<Status(db::Store::Tx&)>& fn) {
    // A failing `fn` returns before Commit, and its status reaches the test unchanged.
    auto tx = t_->Begin();
    TM_RETURN_IF_ERROR(tx.status());
    TM_RETURN_IF_ERROR(fn(*tx));
    return tx->Commit();
  }
  // Takes a connection for just this call. A failed query is reported as a test failure, so it is
  // not mistaken for an account that may not sign in.
  std::optional<SignIn> SignInOf(const std::string& username) {
    auto conn = t_->Acquire();
    auto s = FindSignIn(conn, username);
    EXPECT_TRUE(s.ok()) << s.message();
    return s.ok() ? *s : std::nullopt;
  }
  // The whole table as text, ordered by id so that equal contents compare equal.
  std::string Snapshot() { return t_->Query("SELECT * FROM sys_user ORDER BY id")->dump(); }

  testing::TempStore t_;
};

TEST_F(AccountService, CreateStoresTheAccountAndItSignsIn) {
  // The spaces around the name check the trimming: the row and the sign-in below both use "zhang".
  auto made = Create(Input("  zhang ", "tech"));
  ASSERT_TRUE(made.ok()) << made.message();
  auto conn = t_->Acquire();
  auto found = AccountRepository(conn).FindLive(made->id);
  ASSERT_TRUE(found.ok() && found->has_value());
  // The first star unwraps the Result, the second the optional, both checked just above.
  const Account& a = **found;
  EXPECT_EQ(a.username, "zhang");
  EXPECT_EQ(a.name, "张三");
  EXPECT_EQ(a.role_code, "tech");
  EXPECT_EQ(a.pond_ids, "[1,2]");
  EXPECT_EQ(a.phone, "13900000000");
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.created_at, kNow);
  EXPECT_EQ(a.updated_at, kNow);
  EXPECT_FALSE(a.must_change_password);
  auto hash = AccountRepository(conn).FindPasswordHash(made->id);
  ASSERT_TRUE(hash.ok() && hash->has_value());
  // The stored value must differ from the password as typed.
  EXPECT_NE(**hash, "secret1");

  auto s = FindSignIn(conn, "zhang");
  ASSERT_TRUE(s.ok() && s->has_value());
  const User& u = *(*s)->user;
  EXPECT_EQ(u.id, made->id);
  // The display name comes from the joined sys_role row, so this checks the join as well as the
  // account.
  EXPECT_EQ(u.role_name, "养殖技术员");
  EXPECT_EQ(u.pond_ids, (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(u.permissions.menus.has_value());
  EXPECT_EQ((*s)->password_hash, **hash);
  EXPECT_TRUE(FindSignInById(conn, made->id)->has_value());
}

TEST_F(AccountService, SignInFindsOnlyLiveEnabledAccountsWithARole) {
  // All three are created as valid accounts and then altered by direct SQL, because CreateAccount
  // would refuse the role 'none' and ignores a status of 0.
  ASSERT_TRUE(Create(Input("off")).ok());
  ASSERT_TRUE(Create(Input("gone")).ok());
  ASSERT_TRUE(Create(Input("orphan")).ok());
  ASSERT_TRUE(t_->Exec("UPDATE sys_user SET status = 0 WHERE username = 'off'").ok());
  ASSERT_TRUE(t_->Exec("UPDATE sys_user SET is_deleted = 1 WHERE username = 'gone'").ok());
  ASSERT_TRUE(t_->Exec("UPDATE sys_user SET role_code = 'none' WHERE username = 'orphan'").ok());
  // "nobody" was never created, and "Admin" differs from the seeded "admin" only in case, which
  // shows that the match is exact.
  for (const char* name : {"off", "gone", "orphan", "nobody", "Admin"})
    EXPECT_FALSE(SignInOf(name).has_value()) << name;
  EXPECT_TRUE(SignInOf("admin").has_value());

  // The published default password is flagged until it is replaced.
  EXPECT_TRUE(SignInOf("admin")->must_change_password);
  auto conn = t_->Acquire();
  EXPECT_TRUE(*DefaultPasswordInUse(conn));
}

TEST_F(AccountService, PasswordsAreCheckedHashedAndVerified) {
  // Limits count bytes: two Chinese characters of three bytes each reach the minimum of 6, and 72
  // passes where 73 fails. The NUL case gives its length explicitly, since a plain C string would
  // end at "abc" and be refused for being too short instead.
  struct Case {
    std::string password;
    PasswordUse use;
    const char* message;  // "" for a good one
  } cases[] = {
      {"12345", PasswordUse::kInitial, "初始密码长度不能少于 6 位"},
      {"12345", PasswordUse::kNew, "新密码长度不能少于 6 位"},
      {"甲乙", PasswordUse::kInitial, ""},  // six bytes
      {std::string(72, 'p'), PasswordUse::kNew, ""},
      {std::string(73, 'p'), PasswordUse::kInitial, "初始密码长度不能超过 72 字节"},
      {std::string("abc\0def", 7), PasswordUse::kNew, "新密码不能包含空字符"},
  };
  for (const auto& c : cases) {
    auto h = HashNewPassword(c.password, c.use);
    // A successful result has an empty message, so one comparison covers good and bad passwords.
    EXPECT_EQ(h.message(), c.message) << c.password.size();
    if (h.ok()) {
      EXPECT_TRUE(VerifyPassword(c.password, h->hash));
      EXPECT_FALSE(h->must_change);
    }
  }
  // The default password is accepted, but its hash comes back flagged, and that flag is stored
  // along with it.
  EXPECT_TRUE(HashNewPassword(db::kDefaultAdminPassword, PasswordUse::kNew)->must_change);

  auto made = Create(Input("li"));
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(*VerifyAccountPassword(t_.store(), made->id, "secret1"));
  EXPECT_FALSE(*VerifyAccountPassword(t_.store(), made->id, "secret2"));
  // A password over the 72 byte limit is simply wrong here, not an error; an unknown id on the
  // next line also gives false.
  EXPECT_FALSE(*VerifyAccountPassword(t_.store(), made->id, std::string(80, 'x')));
  EXPECT_FALSE(*VerifyAccountPassword(t_.store(), 99999, "secret1"));

  // The own password: the old one verified, the new one stored.
  EXPECT_EQ(PrepareOwnPassword(t_.store(), made->id, "wrong1", "newpass1").message(),
            "原密码不正确");
  // The old password is right in this call, so the refusal can only come from the new one, which
  // has 5 bytes.
  EXPECT_EQ(PrepareOwnPassword(t_.store(), made->id, "secret1", "short").message(),
            "新密码长度不能少于 6 位");
  // Preparation works on the store, outside any transaction, because it hashes; ChangeOwnPassword
  // then only writes the finished hash.
  auto fresh = PrepareOwnPassword(t_.store(), made->id, "secret1", "newpass1");
  ASSERT_TRUE(fresh.ok()) << fresh.message();
  ASSERT_TRUE(InTx([&](auto& tx) { return ChangeOwnPassword(tx, made->id, *fresh, kNow); }).ok());
  EXPECT_TRUE(*VerifyAccountPassword(t_.store(), made->id, "newpass1"));

  // A reset by an administrator; a reset to the default flags the account.
  auto def = HashNewPassword(db::kDefaultAdminPassword, PasswordUse::kNew);
  // must_change travels inside the PasswordHash from HashNewPassword to the row, so the reset
  // itself needs no knowledge of the default.
  ASSERT_TRUE(InTx([&](auto& tx) {
                return ResetAccountPassword(tx, made->id, *def, kOwner, kNow).status();
              }).ok());
  EXPECT_TRUE(SignInOf("li")->must_change_password);
}

TEST_F(AccountService, EditsKeepNameAsSentAndRolesChecked) {
  auto made = Create(Input("wang", "worker"));
  ASSERT_TRUE(made.ok());
  // The user name given here must have no effect, as the check for "wang" below shows.
  AccountInput edit = Input("ignored", "tech");
  // Creation trims the name but an edit does not, so the outer spaces must survive.
  edit.name = " 王五 ";
  edit.pond_ids = {3};
  // Any nonzero status enables: 7 is stored as 1.
  edit.status = 7;
  auto tx = t_->Begin();
  auto up = UpdateAccount(*tx, made->id, edit, kOwner, "2031-05-07 00:00:00");
  ASSERT_TRUE(up.ok()) << up.message();
  EXPECT_EQ(up->name, " 王五 ");
  EXPECT_EQ(up->username, "wang");
  EXPECT_EQ(up->role_code, "tech");
  EXPECT_EQ(up->pond_ids, "[3]");
  EXPECT_EQ(up->status, 1);
  EXPECT_EQ(up->updated_at, "2031-05-07 00:00:00");
  edit.status = 0;
  ASSERT_TRUE(UpdateAccount(*tx, made->id, edit, kOwner, kNow).ok());
  // Read through the same transaction, which sees its own uncommitted update.
  EXPECT_EQ((**AccountRepository(*tx).FindLive(made->id)).status, 0);
}

TEST_F(AccountService, RefusalsCarryTheirKindAndChangeNothing) {
  // The cast of the cases: a non-owner, a second owner beside the administrator, and a deleted
  // account whose name stays taken.
  auto clerk = Create(Input("clerk", "tech"));
  auto other_owner = Create(Input("boss2", "owner"));
  auto gone = Create(Input("gone"));
  ASSERT_TRUE(clerk.ok() && other_owner.ok() && gone.ok());
  ASSERT_TRUE(
      InTx([&](auto& tx) { return DeleteAccount(tx, gone->id, kOwner, kNow).status(); }).ok());
  // Carries the clerk's real id, so the cases on oneself and the cases on owner rights can share
  // this caller.
  const Caller by_clerk{clerk->id, false};
  // Taken after the setup has been committed, so a later difference could only come from the
  // cases.
  const std::string before = Snapshot();
  AccountInput to_tech = Input("x", "tech");
  AccountInput to_owner = Input("x", "owner");
  AccountInput disable = Input("x", "owner");
  disable.status = 0;
  AccountInput no_role = Input("x", "nosuchrole");
  // Hashed once and shared by the reset cases, as bcrypt is slow.
  PasswordHash pw = *HashNewPassword("hijack1", PasswordUse::kNew);
  // Each case runs one service call and names the exact kind and message expected, which also
  // shows which rule answered when several could apply.
  struct Case {
    const char* what;
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"taken name",
       [&](auto& tx) {
         // PrepareAccount has no database to consult, so it passes a taken name; the refusal comes
         // from CreateAccount. The unknown role below works the same way.
         return CreateAccount(tx, *PrepareAccount(Input("clerk"), kOwner), kNow).status();
       },
       ErrorKind::kInvalidInput, "账号已存在，请更换"},
      {"name of a deleted account",
       [&](auto& tx) {
         return CreateAccount(tx, *PrepareAccount(Input("gone"), kOwner), kNow).status();
       },
       ErrorKind::kInvalidInput, "账号已存在，请更换"},
      {"unknown role",
       [&](auto& tx) {
         return CreateAccount(tx, *PrepareAccount(Input("new1", "nosuchrole"), kOwner), kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "角色不存在"},
      {"worker without ponds",
       [&](auto&) {
         // Refused while preparing, so the transaction goes unused; the edit below meets the same
         // rule inside UpdateAccount.
         AccountInput in = Input("new2", "worker");
         in.pond_ids.clear();
         return PrepareAccount(in, kOwner).status();
       },
       ErrorKind::kInvalidInput, "养殖工必须绑定塘口"},
      {"edit to a worker without ponds",
       [&](auto& tx) {
         AccountInput in = Input("x", "worker");
         in.pond_ids.clear();
         return UpdateAccount(tx, clerk->id, in, kOwner, kNow).status();
       },
       ErrorKind::kInvalidInput, "养殖工必须绑定塘口"},
      {"edit to an unknown role",
       [&](auto& tx) { return UpdateAccount(tx, clerk->id, no_role, kOwner, kNow).status(); },
       ErrorKind::kInvalidInput, "角色不存在"},
      {"disable oneself",
       [&](auto& tx) {
         // The role stays "tech" and only the status changes, which keeps the owner rule out of
         // the way.
         AccountInput self = to_tech;
         self.status = 0;
         return UpdateAccount(tx, clerk->id, self, by_clerk, kNow).status();
       },
       ErrorKind::kInvalidInput, "不能停用当前登录账号"},
      {"delete oneself",
       [&](auto& tx) { return DeleteAccount(tx, clerk->id, by_clerk, kNow).status(); },
       ErrorKind::kInvalidInput, "不能删除当前登录账号"},
      {"promote by a non-owner",
       [&](auto& tx) { return UpdateAccount(tx, clerk->id, to_owner, by_clerk, kNow).status(); },
       ErrorKind::kInvalidInput, "仅场长可以管理场长账号或分配场长角色"},
      {"reset an owner by a non-owner",
       [&](auto& tx) {
         return ResetAccountPassword(tx, other_owner->id, pw, by_clerk, kNow).status();
       },
       ErrorKind::kInvalidInput, "仅场长可以管理场长账号或分配场长角色"},
      {"delete an owner by a non-owner",
       [&](auto& tx) { return DeleteAccount(tx, other_owner->id, by_clerk, kNow).status(); },
       ErrorKind::kInvalidInput, "仅场长可以管理场长账号或分配场长角色"},
      {"edit of a deleted account",
       [&](auto& tx) { return UpdateAccount(tx, gone->id, to_tech, kOwner, kNow).status(); },
       ErrorKind::kNotFound, "账号不存在"},
      {"reset of no account",
       [&](auto& tx) { return ResetAccountPassword(tx, 99999, pw, kOwner, kNow).status(); },
       ErrorKind::kNotFound, "账号不存在"},
  };
  for (const auto& c : cases) {
    // A new transaction for each case, dropped without a commit at the end of the loop body.
    auto tx = t_->Begin();
    ASSERT_TRUE(tx.ok());
    Status st = c.run(*tx);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(Snapshot(), before);
  // The right to hand out the owner role is checked during preparation, so no transaction is
  // needed to be refused.
  EXPECT_EQ(PrepareAccount(Input("sneaky", "owner"), by_clerk).message(),
            "仅场长可以管理场长账号或分配场长角色");
  // Three spaces trim to an empty user name.
  EXPECT_EQ(PrepareAccount(Input("   "), kOwner).message(), "账号、姓名、角色不能为空");

  // The last enabled owner stays: the administrator (id 1) and boss2 are
  // the two; once one is gone the other may be neither disabled, re-roled
  // nor deleted.
  ASSERT_TRUE(InTx([&](auto& tx) {
                // boss2 makes this call, because the administrator could not delete the account it
                // is signed in with.
                return DeleteAccount(tx, 1, Caller{other_owner->id, true}, kNow).status();
              }).ok());
  // Id 0 matches none of these accounts, so the refusals below come from the last-owner rule and
  // not from the rule about one's own account.
  const Caller by_boss{0, true};
  // Two ways to lose an owner: to_tech keeps the account enabled but takes the role away, while
  // `disable` keeps the role and sets status 0.
  for (auto* in : {&to_tech, &disable}) {
    auto tx = t_->Begin();
    EXPECT_EQ(UpdateAccount(*tx, other_owner->id, *in, by_boss, kNow).message(),
              "至少需要保留一个启用的场长账号");
  }
  auto tx = t_->Begin();
  EXPECT_EQ(DeleteAccount(*tx, other_owner->id, by_boss, kNow).message(),
            "至少需要保留一个启用的场长账号");
}

TEST_F(AccountService, ListsAndRoles) {
  ASSERT_TRUE(Create(Input("zhang")).ok());
  // Direct SQL again, to leave an account pointing at a role that does not exist.
  ASSERT_TRUE(t_->Exec("UPDATE sys_user SET role_code = 'none' WHERE username = 'zhang'").ok());
  {
    auto conn = t_->Acquire();
    auto list = ListAccounts(conn);
    ASSERT_TRUE(list.ok());
    // The seeded administrator and "zhang"; the list is ordered by id, so index 1 is the new
    // account.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1]["username"], "zhang");
    EXPECT_TRUE((*list)[1]["role_name"].is_null());
    // The hash must not appear in the list, not even as a null.
    EXPECT_FALSE((*list)[1].contains("password_hash"));
  }

  EXPECT_EQ(CheckRoleEditable("owner").message(), "场长角色默认拥有全部权限，不可修改");
  ASSERT_TRUE(
      InTx([&](auto& tx) {
        return UpdateRolePermissions(tx, "worker", {"dashboard", "feed"}, {"feed:add"}, kNow);
      }).ok());
  auto tx = t_->Begin();
  // An unknown role and the protected owner role are refused with different kinds, so a caller can
  // tell them apart.
  EXPECT_EQ(UpdateRolePermissions(*tx, "nobody", {}, {}, kNow).kind(), ErrorKind::kNotFound);
  EXPECT_EQ(UpdateRolePermissions(*tx, "owner", {}, {}, kNow).kind(), ErrorKind::kInvalidInput);
  auto roles = ListRoles(*tx);
  ASSERT_TRUE(roles.ok());
  // Counts the seeded roles; adding one to the seed means changing this number, and the indexes
  // below if it is not added last.
  ASSERT_EQ(roles->size(), 7u);
  EXPECT_EQ((*roles)[0].code, "owner");
  EXPECT_EQ((*roles)[2].code, "worker");
  // The exact text is compared, so the order of the keys, menus before actions, matters here.
  EXPECT_EQ((*roles)[2].permissions, R"({"menus":["dashboard","feed"],"actions":["feed:add"]})");
  RolePermission p = RolePermission::FromText((*roles)[2].permissions);
  EXPECT_EQ(p.menus, (std::vector<std::string>{"dashboard", "feed"}));
  // One element of the wrong type makes the whole list absent; it is not skipped and the rest
  // kept.
  EXPECT_FALSE(RolePermission::FromText("{\"menus\":[1]}").menus.has_value());
}

}  // namespace
}  // namespace tidemarsh::domain
