// The business parameters: HTTP only; the rules and the SQL are
// domain/config.h's.
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/config.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

// The body: an object whose every value is a text, as {key, value} in the
// body's order.
Result<std::vector<domain::ConfigEntry>> ReadConfigEntries(const Ctx& c) {
  constexpr const char* kBadParams = "参数格式不正确";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kBadParams);
  std::vector<domain::ConfigEntry> out;
  for (const auto& [key, value] : b->json().items()) {
    if (!value.is_string()) return Status::InvalidInput(kBadParams);
    out.push_back({key, value.get<std::string>()});
  }
  return out;
}

// Read by the settings page. The disease page reads the one value it needs
// through GET /diseases/defaults.
Result<Json> GetConfigs(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::vector<domain::ConfigEntry> entries, domain::ListConfigs(conn));
  Json data = Json::object();
  for (domain::ConfigEntry& e : entries) data[e.key] = std::move(e.value);
  return data;
}

Result<Json> UpdateConfigs(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  TM_ASSIGN_OR_RETURN(std::vector<domain::ConfigEntry> entries, ReadConfigEntries(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(domain::UpdateConfigs(tx, entries, Now()));
  return CommitAndLog(
      c, tx, {"系统设置", "修改", "业务参数", Format("更新 %zu 项业务参数", entries.size())});
}

}  // namespace

void RegisterConfigRoutes(Router& r) {
  r.Get("/configs", GetConfigs);
  r.Put("/configs", UpdateConfigs);
}

}  // namespace tidemarsh::server
