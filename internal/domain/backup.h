#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// Backups of the whole database and putting one back: the store does the
// file work (Store::CreateBackup, RestoreBackup); these services add what a
// user's request needs around it. Each takes the store, not a transaction:
// a backup reads the whole database and a restore replaces it.

// The newest backups whose files still exist, newest first.
Result<std::vector<db::BackupInfo>> ListBackups(db::Store& store);

// A new backup; any failure is kBackupFailed "备份失败，请检查磁盘空间与读写权限"
// (the cause is not shown).
Result<db::BackupInfo> CreateBackup(db::Store& store);

// Replaces the database with backup `id`, once the operator `operator_id`
// has confirmed with its own password: kInvalidInput "请选择要恢复的备份" for
// an id below 1, "登录密码不正确，无法恢复" for a wrong password (checked
// before the backup is even looked up); the store's refusal or failure is
// kRestoreFailed with its message. The caller ends the sessions.
Status RestoreBackup(db::Store& store, int64_t id, int64_t operator_id, std::string_view password);

}  // namespace tidemarsh::domain
