// The backup services around the store's own backup and restore.
#include "internal/domain/backup.h"

#include <gtest/gtest.h>

#include "internal/domain/account.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

TEST(BackupService, RestoreAsksForTheOperatorsPasswordFirst) {
  testing::TempStore t;
  db::Store& s = t.store();
  auto made = CreateBackup(s);
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_GT(made->id, 0);
  auto list = ListBackups(s);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, made->id);

  // The administrator (id 1) has the default password of a new database.
  ASSERT_TRUE(s.Exec("INSERT INTO dict_item(type, name) VALUES ('feed', '备份之后')").ok());
  struct Case {
    int64_t id;
    int64_t operator_id;
    std::string password;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {0, 1, db::kDefaultAdminPassword, ErrorKind::kInvalidInput, "请选择要恢复的备份"},
      {made->id, 1, "wrong-password", ErrorKind::kInvalidInput, "登录密码不正确，无法恢复"},
      {made->id, 99999, db::kDefaultAdminPassword, ErrorKind::kInvalidInput,
       "登录密码不正确，无法恢复"},
      // The password is checked before the backup is looked up.
      {99999, 1, "wrong-password", ErrorKind::kInvalidInput, "登录密码不正确，无法恢复"},
      {99999, 1, db::kDefaultAdminPassword, ErrorKind::kRestoreFailed, "备份记录不存在"},
  };
  for (const auto& c : cases) {
    Status st = RestoreBackup(s, c.id, c.operator_id, c.password);
    EXPECT_EQ(st.kind(), c.kind) << c.id << " " << c.password;
    EXPECT_EQ(st.message(), c.message) << c.id << " " << c.password;
  }
  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM dict_item WHERE name = '备份之后'"), 1);

  ASSERT_TRUE(RestoreBackup(s, made->id, 1, db::kDefaultAdminPassword).ok());
  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM dict_item WHERE name = '备份之后'"), 0);
}

}  // namespace
}  // namespace tidemarsh::domain
