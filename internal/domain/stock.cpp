#include "internal/domain/stock.h"

#include <chrono>
#include <cmath>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/measure.h"
#include "internal/domain/numbering.h"
#include "internal/domain/pond_repository.h"
#include "internal/domain/stock_repository.h"

namespace tidemarsh::domain {

double RoundQty(double q) { return Round2(q); }

bool StockCovers(double on_hand, double wanted) {
  // Beyond 1e13 cents the comparison would overflow; no stock is that large.
  constexpr double kLimit = 1e11;
  if (!std::isfinite(on_hand) || !std::isfinite(wanted) || wanted > kLimit) return false;
  if (on_hand > kLimit) return true;
  return std::llround(Round2(on_hand) * 100) >= std::llround(Round2(wanted) * 100);
}

double MovementAmount(double qty, double unit_price) { return Round2(qty * unit_price); }

double MovingAverage(double on_hand, double avg_price, double qty, double price) {
  const double held = RoundQty(on_hand + qty);
  if (held <= 0) return avg_price;
  // Kept to six decimals: rounding it to the fen at every receipt would let
  // the stock's value (quantity × average) drift from what was paid. Only
  // amounts are rounded to the fen.
  return RoundDecimal((avg_price * on_hand + price * qty) / held, kAvgPriceDecimals);
}

bool IsHandIssueType(std::string_view t) {
  return t == kFlowIssue || t == "销售出库" || t == "报损出库" || t == "其他出库";
}

std::string TimeSuffix() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::to_string(ns % 100000);
}

namespace {

std::string DateDigits(const std::string& date) {
  std::string out;
  for (char c : date)
    if (c != '-') out.push_back(c);
  return out;
}

StockItem Written(int64_t id, StockItemInput in, const std::string& now) {
  StockItem it;
  static_cast<StockItemInput&>(it) = std::move(in);
  it.id = id;
  it.updated_at = now;
  return it;
}

}  // namespace

Status NormalizeStockItem(StockItemInput& in) {
  in.name = Trim(in.name);
  if (in.name.empty() || in.category.empty() || in.unit.empty())
    return Status::InvalidInput("存货名称、分类、单位不能为空");
  if (StockCodePrefix(in.category).empty()) return Status::InvalidInput("存货分类不正确");
  if (in.safety_stock < 0) return Status::InvalidInput("安全库存不能为负数");
  if (OutOfRange(in.safety_stock)) return Status::InvalidInput(kOutOfRange);
  return CheckDateField(in.expire_date, "有效期");
}

Result<StockItem> CreateStockItem(db::Store::Tx& tx, StockItemInput in, const std::string& today,
                                  const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeStockItem(in));
  // A code that is not blank is kept as typed.
  if (Trim(in.code).empty()) {
    TM_ASSIGN_OR_RETURN(in.code, nextStockCode(tx, in.category, today));
  }
  auto id = StockItemRepository(tx).Insert(in, now);
  // The code is the table's only unique column besides the id.
  if (id.kind() == ErrorKind::kConflict) return Status::InvalidInput("存货编码已存在");
  if (!id.ok()) return id.status();
  StockItem it = Written(*id, std::move(in), now);
  it.status = "正常";
  it.created_at = now;
  return it;
}

Result<StockItem> UpdateStockItem(db::Store::Tx& tx, int64_t id, StockItemInput in,
                                  const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeStockItem(in));
  StockItemRepository items(tx);
  TM_ASSIGN_OR_RETURN(int64_t changed, items.Update(id, in, now));
  if (changed == 0) return Status::NotFound(kNoStockItem);
  TM_ASSIGN_OR_RETURN(std::optional<StockItem> item, items.Find(id));
  if (!item) return Status::NotFound(kNoStockItem);
  return std::move(*item);
}

Result<StockItem> DeleteStockItem(db::Store::Tx& tx, int64_t id, const std::string& now) {
  StockItemRepository items(tx);
  TM_ASSIGN_OR_RETURN(std::optional<StockItem> item, items.FindLive(id));
  if (!item) return Status::NotFound(kNoStockItem);
  TM_RETURN_IF_ERROR(items.MarkDeleted(id, now));
  return std::move(*item);
}

Result<StockMovement> ReceiveStock(db::Store::Tx& tx, int64_t item_id, StockReceiptInput in,
                                   const std::string& operator_name, const std::string& today,
                                   const std::string& now) {
  in.qty = RoundQty(in.qty);
  if (!(in.qty > 0)) return Status::InvalidInput("入库数量必须大于 0");
  if (in.price < 0) return Status::InvalidInput("入库单价不能为负数");
  if (OutOfRange(in.qty) || OutOfRange(in.price)) return Status::InvalidInput(kOutOfRange);
  TM_RETURN_IF_ERROR(CheckDateField(in.flow_date, "入库日期"));
  TM_RETURN_IF_ERROR(CheckDateField(in.expire_date, "有效期"));
  if (in.flow_date.empty()) in.flow_date = today;

  StockItemRepository items(tx);
  TM_ASSIGN_OR_RETURN(std::optional<StockItem> item, items.FindLive(item_id));
  if (!item) return Status::NotFound(kNoStockItem);
  const double held = RoundQty(item->stock_qty + in.qty);
  if (OutOfRange(held)) return Status::InvalidInput(kOutOfRange);
  const double avg = MovingAverage(item->stock_qty, item->avg_price, in.qty, in.price);
  TM_RETURN_IF_ERROR(items.SetReceived(item_id, held, avg, in.supplier, in.expire_date, now));

  StockMovement out;
  StockFlow& f = out.flow;
  f.item_id = item_id;
  f.flow_no = "RK-" + DateDigits(in.flow_date) + "-" + std::to_string(item_id);
  f.type = kFlowReceipt;
  f.qty = in.qty;
  f.price = in.price;
  f.amount = MovementAmount(in.qty, in.price);
  f.supplier = in.supplier;
  f.operator_name = operator_name;
  f.flow_date = in.flow_date;
  f.remark = in.remark;
  f.created_at = now;
  TM_ASSIGN_OR_RETURN(f.id, StockFlowRepository(tx).Insert(f));
  out.item = std::move(*item);
  return out;
}

Result<StockMovement> IssueStock(db::Store::Tx& tx, const StockIssue& issue,
                                 const std::string& now) {
  const double qty = RoundQty(issue.qty);
  if (!(qty > 0)) return Status::InvalidInput("出库数量必须大于 0");
  StockItemRepository items(tx);
  TM_ASSIGN_OR_RETURN(std::optional<StockItem> item, items.FindLive(issue.item_id));
  if (!item) return Status::NotFound(kNoStockItem);
  if (!StockCovers(item->stock_qty, qty)) {
    return Status::StockShort(issue.short_message ? issue.short_message(*item)
                                                  : Format("库存不足，当前库存 %.2f %s",
                                                           item->stock_qty, item->unit.c_str()));
  }
  TM_RETURN_IF_ERROR(items.SetQuantity(item->id, RoundQty(item->stock_qty - qty), now));

  StockMovement out;
  StockFlow& f = out.flow;
  f.item_id = item->id;
  f.flow_no = "CK-" + DateDigits(issue.flow_date) + "-" +
              (issue.numbered_by_item ? std::to_string(item->id) : TimeSuffix());
  f.type = issue.type;
  f.qty = qty;
  f.price = item->avg_price;
  f.amount = MovementAmount(qty, item->avg_price);
  f.batch_no = issue.batch_no;
  f.pond_id = issue.pond_id;
  f.operator_name = issue.operator_name;
  f.flow_date = issue.flow_date;
  f.remark = issue.remark;
  f.created_at = now;
  TM_ASSIGN_OR_RETURN(f.id, StockFlowRepository(tx).Insert(f));
  out.item = std::move(*item);
  return out;
}

Result<StockMovement> IssueStockByHand(db::Store::Tx& tx, int64_t item_id, StockIssueInput in,
                                       const std::string& operator_name, const std::string& today,
                                       const std::string& now) {
  in.qty = RoundQty(in.qty);
  if (!(in.qty > 0)) return Status::InvalidInput("出库数量必须大于 0");
  if (OutOfRange(in.qty)) return Status::InvalidInput(kOutOfRange);
  if (in.type.empty()) in.type = kFlowIssue;
  // Only outgoing kinds: the ledger reads a movement's direction from its type.
  if (!IsHandIssueType(in.type)) return Status::InvalidInput("出库类型不正确");
  TM_RETURN_IF_ERROR(CheckDateField(in.flow_date, "出库日期"));
  if (in.flow_date.empty()) in.flow_date = today;
  constexpr const char* kNoPond = "所选塘口不存在";
  if (in.pond_id < 0) return Status::InvalidInput(kNoPond);
  if (in.pond_id > 0) {
    TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(tx).FindLive(in.pond_id));
    if (!pond) return Status::InvalidInput(kNoPond);
  }
  StockIssue issue;
  issue.item_id = item_id;
  issue.type = in.type;
  if (in.pond_id > 0) issue.pond_id = in.pond_id;
  issue.batch_no = in.batch_no;
  issue.qty = in.qty;
  issue.operator_name = operator_name;
  issue.flow_date = in.flow_date;
  issue.remark = in.remark;
  issue.numbered_by_item = true;
  return IssueStock(tx, issue, now);
}

Result<std::optional<StockMovement>> ReturnStock(db::Store::Tx& tx, const StockReturn& ret,
                                                 const std::string& now) {
  StockItemRepository items(tx);
  TM_ASSIGN_OR_RETURN(std::optional<StockItem> item, items.FindLive(ret.item_id));
  if (!item) return std::optional<StockMovement>();
  const double qty = RoundQty(ret.qty);
  TM_RETURN_IF_ERROR(items.SetQuantity(item->id, RoundQty(item->stock_qty + qty), now));

  StockMovement out;
  StockFlow& f = out.flow;
  f.item_id = item->id;
  f.flow_no = "CX-" + TimeSuffix();
  f.type = ret.type;
  f.qty = qty;
  f.price = item->avg_price;
  f.amount = MovementAmount(qty, item->avg_price);
  f.pond_id = ret.pond_id;
  f.operator_name = ret.operator_name;
  f.flow_date = ret.flow_date;
  f.remark = ret.remark;
  f.created_at = now;
  TM_ASSIGN_OR_RETURN(f.id, StockFlowRepository(tx).Insert(f));
  out.item = std::move(*item);
  return std::optional<StockMovement>(std::move(out));
}

Result<std::optional<StockItem>> FindStockItemByName(db::Querier& q, const std::string& name) {
  return StockItemRepository(q).FindLiveByName(name);
}

Result<db::Json> ListStockChoices(db::Querier& q, const std::string& category) {
  if (StockCodePrefix(category).empty()) return Status::InvalidInput("存货分类不正确");
  return StockItemRepository(q).Choices(category);
}

Result<std::optional<StockFlow>> FindStockFlow(db::Querier& q, int64_t id) {
  return StockFlowRepository(q).Find(id);
}

Result<db::ListPage> ListStockItems(db::Querier& q, const StockFilter& filter,
                                    const db::Page& page) {
  return StockItemRepository(q).List(filter, page);
}

Result<StockSummary> SummarizeStock(db::Querier& q, const std::string& today) {
  // The expiry cut-off is the local date, like every other date of the program.
  return StockItemRepository(q).Summary(AddDays(today, 30).value_or(today));
}

Result<db::Json> ListStockFlows(db::Querier& q, int64_t item_id) {
  return StockFlowRepository(q).ListForItem(item_id, 500);
}

}  // namespace tidemarsh::domain
