// Backups of the database: HTTP only; the orchestration is domain/backup.h's.
#include "internal/api/routes.h"
#include "internal/base/text.h"
#include "internal/domain/backup.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

constexpr const char* kModule = "系统设置";

Json BackupJson(const db::BackupInfo& b) {
  Json j = Json::object();
  j["id"] = b.id;
  j["file_path"] = b.file_path;
  j["size"] = b.size;
  j["sha256"] = b.sha256;
  j["created_at"] = b.created_at;
  return j;
}

struct RestoreRequest {
  int64_t id = 0;
  std::string password;
};

Result<RestoreRequest> ReadRestoreRequest(const Ctx& c) {
  // An unreadable body is refused as one that names no backup.
  constexpr const char* kUnreadable = "请选择要恢复的备份";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  RestoreRequest r;
  r.id = b->Int("id");
  r.password = b->Text("password");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return r;
}

Result<Json> ListBackups(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_ASSIGN_OR_RETURN(std::vector<db::BackupInfo> list, domain::ListBackups(c.store()));
  Json rows = Json::array();
  for (const auto& b : list) rows.push_back(BackupJson(b));
  return Json{{"list", std::move(rows)}};
}

Result<Json> CreateBackup(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  // No fields; an empty body or any object is accepted.
  if (!Trim(c.req.body).empty() && !readBody(c)) return Status::InvalidInput("请求内容格式不正确");
  TM_ASSIGN_OR_RETURN(db::BackupInfo info, domain::CreateBackup(c.store()));
  addLog(c, kModule, "备份", info.file_path,
         Format("数据库备份，大小 %.1f MB", static_cast<double>(info.size) / 1024 / 1024));
  return BackupJson(info);
}

Result<Json> RestoreBackup(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  TM_ASSIGN_OR_RETURN(RestoreRequest r, ReadRestoreRequest(c));
  TM_RETURN_IF_ERROR(domain::RestoreBackup(c.store(), r.id, c.user->id, r.password));
  // The row goes into the restored database.
  addLog(c, kModule, "恢复", "备份 ID：" + std::to_string(r.id), "从备份恢复数据库");
  // The restored accounts, passwords and roles may differ from the sessions' ones.
  // Every holder, not only this one, is told why on its next request.
  c.sessions().EndAll(http::EndReason{"DATA_RESTORED", "数据已从备份恢复，请重新登录"});
  return OkData();
}

}  // namespace

void RegisterBackupRoutes(Router& r) {
  r.Get("/backups", ListBackups);
  r.Post("/backup/create", CreateBackup);
  r.Post("/backup/restore", RestoreBackup);
}

}  // namespace tidemarsh::api
