#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/stock.h"

namespace tidemarsh::domain {

// The SQL of the stock items. It writes what it is given and checks no rule:
// the rules are the services' in stock.h. Callers that change rows pass their
// transaction.
class StockItemRepository {
 public:
  explicit StockItemRepository(db::Querier& q) : q_(q) {}

  // The item `id`, deleted or not.
  Result<std::optional<StockItem>> Find(int64_t id);
  // The item `id` unless it is deleted.
  Result<std::optional<StockItem>> FindLive(int64_t id);
  // The live item of exactly this name with the lowest id.
  Result<std::optional<StockItem>> FindLiveByName(const std::string& name);
  // Inserts the item with nothing on hand, average price 0 and status "正常";
  // returns its id. A taken code is kConflict.
  Result<int64_t> Insert(const StockItemInput& in, const std::string& now);
  // Rewrites the described fields of the live item; returns the rows changed (0 or 1).
  Result<int64_t> Update(int64_t id, const StockItemInput& in, const std::string& now);
  Status MarkDeleted(int64_t id, const std::string& now);
  Status SetQuantity(int64_t id, double stock_qty, const std::string& now);
  // The fields a receipt writes.
  Status SetReceived(int64_t id, double stock_qty, double avg_price, const std::string& supplier,
                     const std::string& expire_date, const std::string& now);

  Result<db::ListPage> List(const StockFilter& filter, const db::Page& page);
  // See ListStockChoices.
  Result<db::Json> Choices(const std::string& category);
  // `expiry_cutoff`: the last expiry date that counts as expiring.
  Result<StockSummary> Summary(const std::string& expiry_cutoff);

 private:
  db::Querier& q_;
};

// The SQL of the movement ledger (stock_flow): insert and read, never change.
class StockFlowRepository {
 public:
  explicit StockFlowRepository(db::Querier& q) : q_(q) {}

  // Inserts the row as given (its id ignored) and returns the new id.
  Result<int64_t> Insert(const StockFlow& f);
  Result<std::optional<StockFlow>> Find(int64_t id);
  // The item's newest `limit` movements by flow date, then id, every column.
  Result<db::Json> ListForItem(int64_t item_id, int64_t limit);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
