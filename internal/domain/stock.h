#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// Stock quantities are kept and compared at the two decimals the program
// shows, so receiving 1 and issuing 0.9 leaves exactly 0.10, and issuing that
// 0.10 succeeds.
double RoundQty(double q);
// True when `on_hand` covers `wanted`, both taken at two decimals.
bool StockCovers(double on_hand, double wanted);

struct StockItem {
  int64_t id = 0;
  std::string name;
  double stock_qty = 0;
  double avg_price = 0;
  std::string unit;
};

// The first live item (lowest id) whose name equals `name` exactly; nullopt
// when there is none (the record is then kept without a deduction).
Result<std::optional<StockItem>> findStockItem(db::Querier& q, const std::string& name);

// A movement that takes stock out (or, with `in` set, puts it back).
struct StockMove {
  int64_t item_id = 0;
  std::string type;  // "投喂领用", "用药领用", "投喂冲销", ...
  std::optional<int64_t> pond_id;
  std::string batch_no;
  double qty = 0;  // positive; the direction follows from `in`
  double unit_price = 0;
  std::string operator_name;
  std::string flow_date;  // "YYYY-MM-DD"
  std::string remark;
  bool in = false;
};

// Changes the live item's quantity by the movement and writes its ledger row
// inside the caller's transaction. Does not test the quantity on hand: the
// caller does, with StockCovers, before calling. Returns the ledger row's id;
// the error "存货不存在" when the item is gone.
Result<int64_t> deductStock(db::Querier& q, const StockMove& m);

// The movement number suffix: now in nanoseconds modulo 100000.
std::string TimeSuffix();

}  // namespace tidemarsh::domain
