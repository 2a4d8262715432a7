// The operation log list.
#include "internal/base/text.h"
#include "internal/server/access.h"
#include "internal/server/context.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

void listLogs(Ctx& c) {
  if (!requireMenu(c, "log")) return;
  const Page page = pageParams(c);
  std::string where = " WHERE 1=1";
  db::Params params;
  if (auto v = c.Query("date_from"); !v.empty()) {
    where += " AND log_time >= ?";
    params.push_back(v);
  }
  if (auto v = c.Query("date_to"); !v.empty()) {
    where += " AND log_time <= ?";
    params.push_back(v + " 23:59:59");
  }
  if (auto v = c.Query("username"); !v.empty()) {
    where += " AND username = ?";
    params.push_back(v);
  }
  if (auto v = c.Query("module"); !v.empty()) {
    where += " AND module = ?";
    params.push_back(v);
  }
  if (auto v = Trim(c.Query("keyword")); !v.empty()) {
    where += " AND (target LIKE ? OR detail LIKE ? OR action LIKE ?)";
    const std::string like = "%" + v + "%";
    params.insert(params.end(), {like, like, like});
  }
  auto total = c.store().QueryInt("SELECT COUNT(*) FROM sys_log" + where, params);
  db::Params list_params = params;
  list_params.push_back(page.size);
  list_params.push_back(page.offset());
  auto rows = c.store().Query(
      "SELECT id, log_time, username, user_id, module, action, target, before_val, after_val, "
      "detail, ip FROM sys_log" +
          where + " ORDER BY id DESC LIMIT ? OFFSET ?",
      list_params);
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  data["list"] = std::move(*rows);
  data["total"] = total.ok() ? *total : 0;
  reply(c, std::move(data));
}

}  // namespace

void RegisterLogRoutes(Router& r) { r.Get("/logs", listLogs); }

}  // namespace tidemarsh::server
