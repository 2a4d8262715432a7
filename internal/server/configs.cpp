// The business parameters: key-value texts in sys_config.
#include <cctype>

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kBadParams = "参数格式不正确";

// Plain decimal text: digits with at most one point ("1.80", "120", ".5").
// Signs, exponents, hexadecimal and blanks are refused so that every reader
// of the value sees the same number the settings page showed.
bool IsPlainDecimal(const std::string& v) {
  bool digit = false, point = false;
  for (char ch : v) {
    if (ch == '.') {
      if (point) return false;
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(ch))) {
      digit = true;
    } else {
      return false;
    }
  }
  return digit;
}

// The parameters the program reads as numbers must stay readable: greater
// than 0, and whole for the two counts. Other keys take any text.
bool ParamValueOK(const std::string& key, const std::string& value) {
  const bool whole = key == "withdraw_default_days" || key == "backup_keep";
  const bool positive = whole || key == "feed_coef_alert" || key == "utility_per_mu_month" ||
                        key == "low_stock_red_ratio";
  if (!positive) return true;
  if (!IsPlainDecimal(value)) return false;
  if (whole) {
    auto n = ParseInt64(value);
    return n && *n > 0;
  }
  auto d = ParseDouble(value);
  return d && *d > 0;
}

// Read by the settings page. The disease page reads the one value it needs
// through GET /diseases/defaults.
void getConfigs(Ctx& c) {
  if (!requireMenu(c, "setting")) return;
  auto rows = c.store().Query("SELECT key, value FROM sys_config ORDER BY key");
  if (!rows.ok()) return failErr(c, rows.status());
  Json data = Json::object();
  for (const Json& row : *rows) data[toText(row["key"])] = toText(row["value"]);
  reply(c, std::move(data));
}

void updateConfigs(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  auto b = readBody(c);
  if (!b) return failInput(c, kBadParams);
  for (const auto& [key, value] : b->json().items()) {
    if (!value.is_string() || Trim(key).empty()) return failInput(c, kBadParams);
    if (!ParamValueOK(key, value.get<std::string>())) return failInput(c, kBadParams);
  }
  const size_t count = b->json().size();
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  const std::string now = Now();
  for (const auto& [key, value] : b->json().items()) {
    auto up = tx->Exec(
        "INSERT INTO sys_config(key, value, \"group\", updated_at) VALUES (?, ?, 'business', ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        {key, value.get<std::string>(), now});
    if (!up.ok()) return failErr(c, up.status());
  }
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, "系统设置", "修改", "业务参数", Format("更新 %zu 项业务参数", count));
  replyOK(c);
}

}  // namespace

void RegisterConfigRoutes(Router& r) {
  r.Get("/configs", getConfigs);
  r.Put("/configs", updateConfigs);
}

}  // namespace tidemarsh::server
