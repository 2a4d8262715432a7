#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/feed_plan.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// Something about a pond its keeper must see at the pond today.
struct PondAlert {
  std::string type;  // "水质异常" or "休药期"
  std::string text;
};

// One pond as the day's work at the pond needs it: its batches in farming
// with today's ration, its newest water reading and its alerts.
struct PondCard {
  int64_t id = 0;
  std::string pond_no;
  std::string name;
  std::string status;
  std::vector<RationLine> batches;  // of DailyFeedPlan for the day
  std::string water_time;           // the newest reading's, "" without one
  std::string water_result;
  std::vector<PondAlert> alerts;
};

// Every live pond of `scope` by pond_no, for `today` ("YYYY-MM-DD").
Result<std::vector<PondCard>> PondCards(db::Querier& q, const PondScope& scope,
                                        const std::string& today);

// A stock item a feeding may be taken from.
struct FeedItem {
  int64_t id = 0;
  std::string name;
  std::string spec;
  std::string unit;
  double stock_qty = 0;
};
// The live stock items of category "饵料", by name.
Result<std::vector<FeedItem>> FeedItems(db::Querier& q);

}  // namespace tidemarsh::domain
