// The business parameters: HTTP only; the rules and the SQL are
// domain/config.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/config.h"
#include "internal/domain/feed_plan.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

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

// The feeding-rate table: read by the settings page and by the feeding page
// that shows the ration it gives.
Result<Json> GetFeedRates(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"setting", "feed"}));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::vector<domain::FeedRate> rows, domain::ListFeedRates(conn));
  Json list = Json::array();
  for (const domain::FeedRate& r : rows)
    list.push_back(Json{{"id", r.id},
                        {"species", r.species},
                        {"temp_min", r.temp_min},
                        {"temp_max", r.temp_max},
                        {"weight_min", r.weight_min},
                        {"weight_max", r.weight_max},
                        {"rate", r.rate},
                        {"is_default", r.is_default}});
  return Json{{"list", std::move(list)}};
}

// The body: {list: [{id, species, temp_min, temp_max, weight_min,
// weight_max, rate}, ...]}, the whole table.
Result<Json> UpdateFeedRates(Ctx& c) {
  constexpr const char* kBad = "投喂率表格式不正确";
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kBad);
  const Json* list = b->Raw("list");
  if (!list || !list->is_array()) return Status::InvalidInput(kBad);
  std::vector<domain::FeedRate> rows;
  for (const Json& item : *list) {
    if (!item.is_object()) return Status::InvalidInput(kBad);
    domain::FeedRate r;
    auto num = [&](const char* key, double& out) {
      auto it = item.find(key);
      if (it == item.end() || !it->is_number()) return false;
      out = it->get<double>();
      return true;
    };
    auto sp = item.find("species");
    if (sp == item.end() || !sp->is_string()) return Status::InvalidInput(kBad);
    r.species = sp->get<std::string>();
    if (auto id = item.find("id"); id != item.end() && id->is_number_integer())
      r.id = id->get<int64_t>();
    if (!num("temp_min", r.temp_min) || !num("temp_max", r.temp_max) ||
        !num("weight_min", r.weight_min) || !num("weight_max", r.weight_max) ||
        !num("rate", r.rate))
      return Status::InvalidInput(kBad);
    rows.push_back(std::move(r));
  }
  const size_t n = rows.size();
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(domain::ReplaceFeedRates(tx, std::move(rows), Now()));
  return CommitAndLog(c, tx, {"系统设置", "修改", "投喂率表", Format("投喂率表共 %zu 行", n)});
}

}  // namespace

void RegisterConfigRoutes(Router& r) {
  r.Get("/configs", GetConfigs);
  r.Put("/configs", UpdateConfigs);
  r.Get("/feed-rates", GetFeedRates);
  r.Put("/feed-rates", UpdateFeedRates);
}

}  // namespace tidemarsh::api
