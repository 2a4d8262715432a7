// Backups of the database: list, create, restore.
#include "internal/base/crypto.h"
#include "internal/base/text.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/server.h"

namespace tidemarsh::server {

namespace {

Json BackupJson(const db::BackupInfo& b) {
  Json j = Json::object();
  j["id"] = b.id;
  j["file_path"] = b.file_path;
  j["size"] = b.size;
  j["sha256"] = b.sha256;
  j["created_at"] = b.created_at;
  return j;
}

struct restoreReq {
  int64_t id = 0;
  std::string password;
};

std::optional<restoreReq> readRestoreReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  restoreReq r;
  r.id = b->Int("id");
  r.password = b->Text("password");
  if (!b->ok()) return std::nullopt;
  return r;
}

void listBackups(Ctx& c) {
  if (!requireMenu(c, "setting")) return;
  auto list = c.store().ListBackups();
  if (!list.ok()) return failErr(c, list.status());
  Json rows = Json::array();
  for (const auto& b : *list) rows.push_back(BackupJson(b));
  Json data = Json::object();
  data["list"] = std::move(rows);
  reply(c, std::move(data));
}

void createBackup(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  // No fields; an empty body or any object is accepted.
  if (!Trim(c.req.body).empty() && !readBody(c)) return failInput(c, "请求内容格式不正确");
  auto info = c.store().CreateBackup();
  if (!info.ok()) return fail(c, 500, "BACKUP_FAILED", "备份失败，请检查磁盘空间与读写权限");
  addLog(c, "系统设置", "备份", info->file_path,
         Format("数据库备份，大小 %.1f MB", static_cast<double>(info->size) / 1024 / 1024));
  reply(c, BackupJson(*info));
}

// True when `password` is the signed-in account's own password.
bool ConfirmOperator(Ctx& c, const std::string& password) {
  if (password.size() > kMaxPasswordBytes) return false;
  auto hash = c.store().QueryText(
      "SELECT password_hash FROM sys_user WHERE id = ? AND is_deleted = 0", {c.user->id});
  return hash.ok() && !hash->empty() && VerifyPassword(password, *hash);
}

void restoreBackup(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  auto r = readRestoreReq(c);
  if (!r || r->id <= 0) return failInput(c, "请选择要恢复的备份");
  if (!ConfirmOperator(c, r->password)) return failInput(c, "登录密码不正确，无法恢复");
  if (auto st = c.store().RestoreBackup(r->id); !st.ok())
    return fail(c, 400, "RESTORE_FAILED", st.message());
  addLog(c, "系统设置", "恢复", "备份 ID：" + std::to_string(r->id), "从备份恢复数据库");
  // The restored accounts, passwords and roles may differ from the sessions' ones.
  c.server.sessions().EndAll();
  replyOK(c);
}

}  // namespace

void RegisterBackupRoutes(Router& r) {
  r.Get("/backups", listBackups);
  r.Post("/backup/create", createBackup);
  r.Post("/backup/restore", restoreBackup);
}

}  // namespace tidemarsh::server
