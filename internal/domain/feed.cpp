#include "internal/domain/feed.h"

#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/batch.h"

namespace tidemarsh::domain {

double FeedCoef(double feed, double est_weight, double qty, const std::string& size) {
  const double stocked = Round2(parseSizeGram(size) * qty / 1000);
  const double gain = Round2(est_weight - stocked);
  if (gain <= 0) return 0;
  return Round2(feed / gain);
}

Result<double> calcFeedCoef(db::Querier& q, int64_t batch_id) {
  auto b = q.Query("SELECT est_weight, qty, size FROM batch WHERE id = ?", {batch_id});
  if (!b.ok()) return b.status();
  if (b->empty()) return 0.0;
  const db::Json& row = (*b)[0];
  auto feed = q.QueryFloat(
      "SELECT COALESCE(SUM(qty), 0) FROM feed_log WHERE batch_id = ? AND is_deleted = 0",
      {batch_id});
  if (!feed.ok()) return feed.status();
  auto num = [](const db::Json& v) { return v.is_number() ? v.get<double>() : 0.0; };
  return FeedCoef(*feed, num(row["est_weight"]), num(row["qty"]),
                  row["size"].is_string() ? row["size"].get<std::string>() : std::string());
}

double feedCoefAlert(db::Querier& q) {
  auto v = q.QueryText("SELECT value FROM sys_config WHERE key = 'feed_coef_alert'");
  if (!v.ok()) return 1.8;
  auto d = ParseDouble(Trim(*v));
  if (!d || *d <= 0) return 1.8;
  return *d;
}

const char* FeedStatus(double coef, double alert) { return coef > alert ? "饵料系数偏高" : "正常"; }

}  // namespace tidemarsh::domain
