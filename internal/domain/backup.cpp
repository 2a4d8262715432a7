#include "internal/domain/backup.h"

#include "internal/domain/account.h"

namespace tidemarsh::domain {

Result<std::vector<db::BackupInfo>> ListBackups(db::Store& store) { return store.ListBackups(); }

Result<db::BackupInfo> CreateBackup(db::Store& store) {
  auto info = store.CreateBackup();
  if (!info.ok()) return Status::BackupFailed("备份失败，请检查磁盘空间与读写权限");
  return info;
}

Status RestoreBackup(db::Store& store, int64_t id, int64_t operator_id, std::string_view password) {
  if (id <= 0) return Status::InvalidInput("请选择要恢复的备份");
  auto confirmed = VerifyAccountPassword(store, operator_id, password);
  if (!confirmed.ok() || !*confirmed) return Status::InvalidInput("登录密码不正确，无法恢复");
  Status restored = store.RestoreBackup(id);
  if (!restored.ok()) return Status::RestoreFailed(restored.message());
  return Status::OK();
}

}  // namespace tidemarsh::domain
