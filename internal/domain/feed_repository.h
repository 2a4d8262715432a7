#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/feed.h"

namespace tidemarsh::domain {

// The SQL of the feeding aggregate: feed_log, its feed_link and the "饲料"
// cost row a feeding books, plus the few reads of other tables the feeding
// rules need. It writes what it is given and checks no rule: the rules are
// the services' in feed.h. Callers that change rows pass their transaction.
class FeedingRepository {
 public:
  explicit FeedingRepository(db::Querier& q) : q_(q) {}

  // The feeding `id`, deleted or not.
  Result<std::optional<Feeding>> Find(int64_t id);
  // The feeding `id` unless it is deleted.
  Result<std::optional<Feeding>> FindLive(int64_t id);
  Result<std::optional<int64_t>> FindLivePond(int64_t id);
  // Inserts the row with coefficient 0 and status "正常"; returns its id.
  Result<int64_t> Insert(const FeedingInput& in, double unit_price, double amount,
                         const std::string& now);
  Status Update(int64_t id, const FeedingInput& in, double unit_price, double amount,
                const std::string& now);
  Status SetCoef(int64_t id, double coef, const std::string& status);
  Status MarkDeleted(int64_t id, const std::string& now);

  Result<std::optional<FeedLink>> FindLink(int64_t feed_id);
  // Inserts or replaces the link of `link.feed_id`.
  Status WriteLink(const FeedLink& link);
  Status DeleteLink(int64_t feed_id);

  // The batch_no and pond of the live batch `id`.
  struct BatchRef {
    std::string batch_no;
    int64_t pond_id = 0;
  };
  Result<std::optional<BatchRef>> FindLiveBatch(int64_t id);
  // What the coefficient of batch `id` (deleted or not) is computed from.
  struct BatchGrowth {
    double est_weight = 0;
    double qty = 0;
    std::string size;
  };
  Result<std::optional<BatchGrowth>> FindBatchGrowth(int64_t id);
  // The kilograms of the live feedings of batch `id`, as its kept running
  // total holds them (0 for no such batch).
  Result<double> FeedTotal(int64_t batch_id);
  // The net kilograms of the live orders of batch `id`.
  Result<double> SoldWeight(int64_t batch_id);
  // The business parameter feed_coef_alert as stored.
  Result<std::string> AlertSetting();

  Result<db::ListPage> List(const PondScope& scope, const FeedingFilter& filter,
                            const db::Page& page);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
