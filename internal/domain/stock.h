#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// Stock quantities are kept and compared at the two decimals the program
// shows, so receiving 1 and issuing 0.9 leaves exactly 0.10, and issuing that
// 0.10 succeeds.
double RoundQty(double q);
// True when `on_hand` covers `wanted`, both taken at two decimals.
bool StockCovers(double on_hand, double wanted);
// The money of a movement: quantity × unit price, to the fen.
double MovementAmount(double qty, double unit_price);
// The decimals a moving-average price is kept to.
inline constexpr int kAvgPriceDecimals = 6;
// The average unit price after receiving `qty` at `price` onto `on_hand` held
// at `avg_price`, to kAvgPriceDecimals; unchanged when nothing would be held.
double MovingAverage(double on_hand, double avg_price, double qty, double price);

// The movement types. The ledger reads a movement's direction from its type.
inline constexpr const char* kFlowReceipt = "采购入库";
inline constexpr const char* kFlowIssue = "领用出库";  // the stock page's default
inline constexpr const char* kFlowFeeding = "投喂领用";
inline constexpr const char* kFlowMedication = "用药领用";
inline constexpr const char* kFlowFeedingReturn = "投喂冲销";
inline constexpr const char* kFlowMedicationReturn = "用药冲销";
// The outgoing types the stock page may write by hand.
bool IsHandIssueType(std::string_view type);

inline constexpr const char* kNoStockItem = "存货不存在";

// The fields of an item a user writes (code only on creation).
struct StockItemInput {
  std::string code;  // blank: one is generated from the category
  std::string name;
  std::string category;
  std::string spec;
  std::string unit;
  double safety_stock = 0;
  std::string location;
  std::string supplier;
  std::string expire_date;  // "YYYY-MM-DD" or empty
  std::string remark;
};

// A stock_item row.
struct StockItem : StockItemInput {
  int64_t id = 0;
  double stock_qty = 0;
  double avg_price = 0;
  std::string status;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the item list; empty values filter nothing.
struct StockFilter {
  std::string category;  // exactly this category
  bool warning = false;  // only items at or below their safety stock
  std::string keyword;   // name, code or spec contains it (the list keyword rule)
};

// The figures over every live item, whatever the filters.
struct StockSummary {
  int64_t sku = 0;       // live items
  double value = 0;      // Σ quantity × average price, to the fen
  int64_t low = 0;       // at or below the safety stock
  int64_t expiring = 0;  // an expiry date no later than 30 days after today
};

// Trims the name and checks the rules of an item; the first broken is an
// kInvalidInput with its message.
Status NormalizeStockItem(StockItemInput& in);

// The item services. Each takes the caller's transaction (the caller commits
// and logs); `now` is written to created_at / updated_at.

// A new item with nothing on hand. A blank code is generated from the
// category and `today` ("YYYY-MM-DD"); a taken code is kInvalidInput
// "存货编码已存在".
Result<StockItem> CreateStockItem(db::Store::Tx& tx, StockItemInput in, const std::string& today,
                                  const std::string& now);
// Rewrites the described fields of the live item `id` (not its code,
// quantity or price): kNotFound "存货不存在" when there is none.
Result<StockItem> UpdateStockItem(db::Store::Tx& tx, int64_t id, StockItemInput in,
                                  const std::string& now);
// Soft-deletes the live item `id`, whatever it holds, and returns it as it
// was: kNotFound "存货不存在".
Result<StockItem> DeleteStockItem(db::Store::Tx& tx, int64_t id, const std::string& now);

// A stock_flow row: the movement ledger, only ever inserted.
struct StockFlow {
  int64_t id = 0;
  int64_t item_id = 0;
  std::string flow_no;
  std::string type;
  double qty = 0;  // positive; the direction follows from the type
  double price = 0;
  double amount = 0;
  std::string batch_no;
  std::optional<int64_t> pond_id;
  std::string supplier;
  std::string operator_name;
  std::string flow_date;
  std::string remark;
  std::string created_at;
};

// What a movement did: the ledger row written (with its id) and the item as
// it was before.
struct StockMovement {
  StockFlow flow;
  StockItem item;
};

// A purchase receipt as the stock page sends it.
struct StockReceiptInput {
  double qty = 0;
  double price = 0;
  std::string supplier;     // overwrites the item's, also when empty
  std::string expire_date;  // the same
  std::string flow_date;    // empty: today
  std::string remark;
};
// Books a receipt on the live item `item_id`: raises the quantity, moves the
// average price, overwrites supplier and expiry, and writes the "采购入库"
// movement.
Result<StockMovement> ReceiveStock(db::Store::Tx& tx, int64_t item_id, StockReceiptInput in,
                                   const std::string& operator_name, const std::string& today,
                                   const std::string& now);

// Stock taken out, by whatever record takes it.
struct StockIssue {
  int64_t item_id = 0;
  std::string type;  // kFlowFeeding, kFlowMedication, or a hand issue type
  std::optional<int64_t> pond_id;
  std::string batch_no;
  double qty = 0;  // positive
  std::string operator_name;
  std::string flow_date;  // "YYYY-MM-DD"
  std::string remark;
  // The movement number ends in the item id (the stock page's numbers) rather
  // than in a time suffix (the records').
  bool numbered_by_item = false;
  // The refusal text when the item does not cover the quantity, given the
  // item as it is; unset: "库存不足，当前库存 %.2f %s" (on hand, unit).
  std::function<std::string(const StockItem&)> short_message;
};
// The one way stock goes out: takes `issue.qty` from the live item at its
// average price and writes the movement. kNotFound "存货不存在" for an item
// that is not live; kStockShort when the quantity on hand does not cover it.
Result<StockMovement> IssueStock(db::Store::Tx& tx, const StockIssue& issue,
                                 const std::string& now);

// An issue as the stock page sends it.
struct StockIssueInput {
  double qty = 0;
  std::string type;     // empty: "领用出库"
  int64_t pond_id = 0;  // 0: none
  std::string batch_no;
  std::string flow_date;  // empty: today
  std::string remark;
};
// The stock page's issue: checks the fields and the pond (a live pond when
// one is named), then IssueStock.
Result<StockMovement> IssueStockByHand(db::Store::Tx& tx, int64_t item_id, StockIssueInput in,
                                       const std::string& operator_name, const std::string& today,
                                       const std::string& now);

// Stock put back by the record that took it.
struct StockReturn {
  int64_t item_id = 0;
  std::string type;  // kFlowFeedingReturn
  std::optional<int64_t> pond_id;
  double qty = 0;  // positive
  std::string operator_name;
  std::string flow_date;
  std::string remark;
};
// Raises the live item by `ret.qty` at its current average price and writes
// the movement; nullopt, with nothing written, when the item has been
// deleted since (a deleted item takes nothing back).
Result<std::optional<StockMovement>> ReturnStock(db::Store::Tx& tx, const StockReturn& ret,
                                                 const std::string& now);

// Reads. `q` is a held connection or a transaction.
// The first live item (lowest id) whose name equals `name` exactly; nullopt
// when there is none (a record naming it is then kept without a movement).
Result<std::optional<StockItem>> FindStockItemByName(db::Querier& q, const std::string& name);
// The live items of `category` a record's picker offers, by name: id, name,
// spec, unit, stock_qty. A name held by several items is offered once, as the
// item FindStockItemByName finds (the one a record of that name takes from),
// and only under that item's category. An unknown category is kInvalidInput
// "存货分类不正确".
Result<db::Json> ListStockChoices(db::Querier& q, const std::string& category);
// The movement `id`.
Result<std::optional<StockFlow>> FindStockFlow(db::Querier& q, int64_t id);
// One page of the live items by category, newest first within one, every column.
Result<db::ListPage> ListStockItems(db::Querier& q, const StockFilter& filter,
                                    const db::Page& page);
// `today` is "YYYY-MM-DD", the local date.
Result<StockSummary> SummarizeStock(db::Querier& q, const std::string& today);
// The newest 500 movements of the item `item_id` (deleted or not), every column.
Result<db::Json> ListStockFlows(db::Querier& q, int64_t item_id);

// The movement number suffix of the records' movements: now in nanoseconds
// modulo 100000.
std::string TimeSuffix();

}  // namespace tidemarsh::domain
