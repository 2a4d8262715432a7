#include "internal/domain/config.h"

#include <cctype>

#include "internal/base/json_text.h"
#include "internal/base/text.h"
#include "internal/domain/config_repository.h"
#include "internal/domain/count_ledger.h"
#include "internal/domain/feed.h"

namespace tidemarsh::domain {

namespace {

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
bool ValueReadable(const std::string& key, const std::string& value) {
  // The expected daily gain per species: empty, or an object of grams a
  // day, each a number above 0 (DailyGainOf reads it).
  if (key == kDailyGainConfig) {
    if (Trim(value).empty()) return true;
    const auto table = ParseJsonText(value);
    if (table.is_discarded() || !table.is_object()) return false;
    for (const auto& [species, gain] : table.items())
      if (Trim(species).empty() || DailyGainOf(value, species) <= 0) return false;
    return true;
  }
  const bool whole = key == "withdraw_default_days" || key == "backup_keep";
  const bool positive = whole || key == "feed_coef_alert" || key == "utility_per_mu_month" ||
                        key == "low_stock_red_ratio" || key == "do_good_level" ||
                        key == "do_good_hours" || key == "do_floor";
  if (!positive) return true;
  if (!IsPlainDecimal(value)) return false;
  if (key == "do_good_hours") {
    auto h = ParseDouble(value);
    return h && *h > 0 && *h <= 24;
  }
  if (whole) {
    auto n = ParseInt64(value);
    return n && *n > 0;
  }
  auto d = ParseDouble(value);
  return d && *d > 0;
}

}  // namespace

Status NormalizeConfigs(const std::vector<ConfigEntry>& entries) {
  for (const ConfigEntry& e : entries)
    if (Trim(e.key).empty() || !ValueReadable(e.key, e.value))
      return Status::InvalidInput("参数格式不正确");
  return Status::OK();
}

Status UpdateConfigs(db::Store::Tx& tx, const std::vector<ConfigEntry>& entries,
                     const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeConfigs(entries));
  ConfigRepository configs(tx);
  bool coef_alert = false;
  for (const ConfigEntry& e : entries) {
    TM_RETURN_IF_ERROR(configs.Upsert(e, now));
    coef_alert = coef_alert || e.key == "feed_coef_alert";
  }
  // The feedings' status is judged against the alert value: a new value
  // judges every batch feeding again, so the page and the dashboard follow.
  if (coef_alert) TM_RETURN_IF_ERROR(RejudgeFeedCoefficients(tx, FeedCoefAlert(tx)));
  return Status::OK();
}

Result<std::vector<ConfigEntry>> ListConfigs(db::Querier& q) { return ConfigRepository(q).List(); }

}  // namespace tidemarsh::domain
