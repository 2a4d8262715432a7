#include "internal/domain/feed.h"

#include <cmath>
#include <functional>

#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/database/summaries.h"
#include "internal/domain/batch.h"
#include "internal/domain/cost_ledger.h"
#include "internal/domain/feed_repository.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/measure.h"
#include "internal/domain/pond_repository.h"
#include "internal/domain/stock.h"

namespace tidemarsh::domain {

double FeedCoef(double feed, double est_weight, double qty, const std::string& size) {
  const double stocked = Round2(parseSizeGram(size) * qty / 1000);
  const double gain = Round2(est_weight - stocked);
  if (gain <= 0) return 0;
  return Round2(feed / gain);
}

Result<double> BatchFeedCoef(db::Querier& q, int64_t batch_id) {
  FeedingRepository feedings(q);
  TM_ASSIGN_OR_RETURN(auto growth, feedings.FindBatchGrowth(batch_id));
  if (!growth) return 0.0;
  TM_ASSIGN_OR_RETURN(double feed, feedings.FeedTotal(batch_id));
  // The fish sold grew on the feed as much as those still standing.
  TM_ASSIGN_OR_RETURN(double sold, feedings.SoldWeight(batch_id));
  return FeedCoef(feed, growth->est_weight + sold, growth->qty, growth->size);
}

double FeedCoefAlert(db::Querier& q) {
  auto v = FeedingRepository(q).AlertSetting();
  if (!v.ok()) return 1.8;
  auto d = ParseDouble(Trim(*v));
  if (!d || *d <= 0) return 1.8;
  return *d;
}

const char* FeedStatus(double coef, double alert) { return coef > alert ? "饵料系数偏高" : "正常"; }

Status RejudgeFeedCoefficients(db::Store::Tx& tx, double alert) {
  return tx
      .Exec(
          "UPDATE feed_log SET status = CASE WHEN feed_coef > ?1 THEN '饵料系数偏高' ELSE '正常' "
          "END WHERE is_deleted = 0 AND batch_id IS NOT NULL AND status IS NOT CASE WHEN "
          "feed_coef > ?1 THEN '饵料系数偏高' ELSE '正常' END",
          {alert})
      .status();
}

Status NormalizeFeeding(FeedingInput& in) {
  in.qty = RoundQty(in.qty);
  if (in.log_date.empty() || in.pond_id <= 0) return Status::InvalidInput("投喂日期与塘口不能为空");
  if (Trim(in.feed_name).empty()) return Status::InvalidInput("请填写饵料名称");
  if (!(in.qty > 0)) return Status::InvalidInput("投喂量必须大于 0");
  if (OutOfRange(in.qty) || in.times > 1000) return Status::InvalidInput(kOutOfRange);
  TM_RETURN_IF_ERROR(CheckDateField(in.log_date, "投喂日期"));
  if (in.times <= 0) in.times = 1;
  if (in.batch_id < 0) in.batch_id = 0;
  return Status::OK();
}

namespace {

constexpr const char* kNoFeeding = "投喂记录不存在";

// The pond must be live, and a named batch a live batch of that pond.
// Returns the batch's number ("" without a batch).
Result<std::string> CheckPondAndBatch(db::Store::Tx& tx, const FeedingInput& in) {
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(tx).FindLive(in.pond_id));
  if (!pond) return Status::InvalidInput("所选塘口不存在");
  if (in.batch_id <= 0) return std::string();
  TM_ASSIGN_OR_RETURN(auto batch, FeedingRepository(tx).FindLiveBatch(in.batch_id));
  if (!batch || batch->pond_id != in.pond_id)
    return Status::InvalidInput("所选批次不存在或不属于该塘口");
  return batch->batch_no;
}

// What taking a feeding's feed did: its price and amount, and the movement.
struct Taken {
  double unit_price = 0;
  double amount = 0;
  std::optional<int64_t> flow_id;
};

// Takes the feeding's feed out of stock by name. No live item of that name
// is kFeedNotInStock when `require_item`, else nothing taken.
// `short_message` is the refusal when the item does not cover it.
Result<Taken> TakeFeed(db::Store::Tx& tx, const FeedingInput& in, bool require_item,
                       const std::string& batch_no, const std::string& operator_name,
                       const char* remark,
                       std::function<std::string(const StockItem&)> short_message,
                       const std::string& now) {
  Taken t;
  TM_ASSIGN_OR_RETURN(std::optional<StockItem> item, FindStockItemByName(tx, in.feed_name));
  if (!item) {
    if (require_item) return Status::InvalidInput(kFeedNotInStock);
    return t;
  }
  StockIssue issue;
  issue.item_id = item->id;
  issue.type = kFlowFeeding;
  issue.pond_id = in.pond_id;
  issue.batch_no = batch_no;
  issue.qty = in.qty;
  issue.operator_name = operator_name;
  issue.flow_date = in.log_date;
  issue.remark = remark;
  issue.short_message = std::move(short_message);
  TM_ASSIGN_OR_RETURN(StockMovement m, IssueStock(tx, issue, now));
  t.unit_price = m.flow.price;
  t.amount = m.flow.amount;
  t.flow_id = m.flow.id;
  return t;
}

// Puts back what `stored` took. A linked feeding returns exactly its
// movement's item and quantity, and nothing when it took nothing. A feeding
// older than the links has no record of its movement: its feed name and
// quantity stand for it, when it carries a price (a feeding saved with no
// item of its name was priced 0 and took nothing). An item deleted since
// takes nothing back.
Status PutBack(db::Store::Tx& tx, const Feeding& stored, const std::optional<FeedLink>& link,
               int64_t pond_id, const std::string& flow_date, const char* remark,
               const std::string& user, const std::string& now) {
  StockReturn ret;
  ret.type = kFlowFeedingReturn;
  ret.pond_id = pond_id;
  ret.operator_name = user;
  ret.flow_date = flow_date;
  ret.remark = remark;
  if (link) {
    if (!link->flow_id) return Status::OK();
    TM_ASSIGN_OR_RETURN(std::optional<StockFlow> flow, FindStockFlow(tx, *link->flow_id));
    if (!flow) return Status::OK();
    ret.item_id = flow->item_id;
    ret.qty = flow->qty;
  } else {
    if (!(stored.unit_price > 0)) return Status::OK();
    TM_ASSIGN_OR_RETURN(std::optional<StockItem> item, FindStockItemByName(tx, stored.feed_name));
    if (!item) return Status::OK();
    ret.item_id = item->id;
    ret.qty = stored.qty;
  }
  return ReturnStock(tx, ret, now).status();
}

struct Coef {
  double value = 0;
  std::string status = "正常";
};

// The batch's coefficient with the feeding just written included; 0 and
// "正常" without a batch.
Result<Coef> BatchCoef(db::Querier& q, int64_t batch_id) {
  Coef k;
  if (batch_id <= 0) return k;
  TM_ASSIGN_OR_RETURN(k.value, BatchFeedCoef(q, batch_id));
  k.status = FeedStatus(k.value, FeedCoefAlert(q));
  return k;
}

// Makes the feeding's "饲料" cost row match it: present with the feeding's
// batch, amount and month when both the batch and the amount are set, absent
// otherwise. Updates `link.cost_id`.
Status SyncCost(db::Store::Tx& tx, const FeedingInput& in, double amount, FeedLink& link,
                const std::string& now) {
  const bool wanted = in.batch_id > 0 && amount > 0;
  const std::string period = in.log_date.substr(0, 7);
  if (wanted && link.cost_id) {
    Status moved = MoveCost(tx, *link.cost_id, {in.batch_id, amount, period});
    // A row that has gone (a file restored from elsewhere) is booked anew.
    if (moved.kind() != ErrorKind::kNotFound) return moved;
    link.cost_id.reset();
  }
  if (wanted) {
    TM_ASSIGN_OR_RETURN(
        CostRow row,
        AddCost(tx, {in.batch_id, kCostFeed, amount, period, "投喂领用", "投喂自动归集"}, now));
    link.cost_id = row.id;
    return Status::OK();
  }
  if (link.cost_id) {
    TM_RETURN_IF_ERROR(RemoveCost(tx, *link.cost_id));
    link.cost_id.reset();
  }
  return Status::OK();
}

Status CheckOrigin(const FeedingOrigin& o) {
  if (o.unit_price < 0) return Status::InvalidInput("饵料单价不能为负数");
  if (o.feed_coef && *o.feed_coef < 0) return Status::InvalidInput("饵料系数不能为负数");
  if (o.amount && *o.amount < 0) return Status::InvalidInput("投喂金额不能为负数");
  if (OutOfRange(o.unit_price) || (o.feed_coef && OutOfRange(*o.feed_coef)) ||
      (o.amount && OutOfRange(*o.amount)))
    return Status::InvalidInput(kOutOfRange);
  if (!o.status.empty() && o.status != "正常" && o.status != "饵料系数偏高")
    return Status::InvalidInput("投喂状态应为“正常”或“饵料系数偏高”");
  return Status::OK();
}

// Refreshes the month summary the feeding left and the one it entered (and
// so both batches' feed totals), before its coefficient is taken.
Status RefreshFeedKeys(db::Querier& q, const FeedingInput& was, const FeedingInput& next) {
  TM_RETURN_IF_ERROR(db::RefreshFeedMonth(q, was.pond_id, was.batch_id, was.log_date));
  if (was.pond_id == next.pond_id && was.batch_id == next.batch_id &&
      was.log_date.substr(0, 7) == next.log_date.substr(0, 7))
    return Status::OK();
  return db::RefreshFeedMonth(q, next.pond_id, next.batch_id, next.log_date);
}

bool SameQty(double a, double b) {
  return std::llround(RoundQty(a) * 100) == std::llround(RoundQty(b) * 100);
}

Feeding Written(int64_t id, FeedingInput in, double unit_price, double amount, const Coef& coef,
                const std::string& now) {
  Feeding f;
  static_cast<FeedingInput&>(f) = std::move(in);
  f.id = id;
  f.unit_price = unit_price;
  f.amount = amount;
  f.feed_coef = coef.value;
  f.status = coef.status;
  f.updated_at = now;
  return f;
}

}  // namespace

Result<Feeding> CreateFeeding(db::Store::Tx& tx, FeedingInput in, const std::string& user,
                              const std::string& now, const FeedingOrigin& origin) {
  TM_RETURN_IF_ERROR(NormalizeFeeding(in));
  TM_RETURN_IF_ERROR(CheckOrigin(origin));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.log_date, now, "投喂日期不能晚于今天"));
  if (Trim(in.operator_name).empty()) in.operator_name = user;
  TM_ASSIGN_OR_RETURN(std::string batch_no, CheckPondAndBatch(tx, in));
  Taken taken;
  if (origin.take_stock && !in.no_stock) {
    TM_ASSIGN_OR_RETURN(
        taken, TakeFeed(
                   tx, in, origin.require_item, batch_no, in.operator_name, "投喂记录自动扣减",
                   [](const StockItem& it) {
                     return Format("饵料库存不足，当前库存 %.2f，请先补货入库", it.stock_qty);
                   },
                   now));
  } else {
    taken.unit_price = origin.unit_price;
    taken.amount =
        origin.amount ? Round2(*origin.amount) : MovementAmount(in.qty, origin.unit_price);
  }
  in.no_stock = !taken.flow_id;
  FeedingRepository feedings(tx);
  TM_ASSIGN_OR_RETURN(int64_t id, feedings.Insert(in, taken.unit_price, taken.amount, now));
  TM_RETURN_IF_ERROR(db::RefreshFeedMonth(tx, in.pond_id, in.batch_id, in.log_date));
  Coef coef;
  if (origin.feed_coef) {
    coef.value = *origin.feed_coef;
    coef.status = origin.status.empty() ? FeedStatus(coef.value, FeedCoefAlert(tx)) : origin.status;
    TM_RETURN_IF_ERROR(feedings.SetCoef(id, coef.value, coef.status));
  } else {
    TM_ASSIGN_OR_RETURN(coef, BatchCoef(tx, in.batch_id));
    if (in.batch_id > 0) TM_RETURN_IF_ERROR(feedings.SetCoef(id, coef.value, coef.status));
  }
  FeedLink link;
  link.feed_id = id;
  link.flow_id = taken.flow_id;
  TM_RETURN_IF_ERROR(SyncCost(tx, in, taken.amount, link, now));
  TM_RETURN_IF_ERROR(feedings.WriteLink(link));
  Feeding f = Written(id, std::move(in), taken.unit_price, taken.amount, coef, now);
  f.created_at = now;
  return f;
}

Result<Feeding> UpdateFeeding(db::Store::Tx& tx, int64_t id, FeedingInput in,
                              const std::string& user, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeFeeding(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.log_date, now, "投喂日期不能晚于今天"));
  FeedingRepository feedings(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Feeding> stored, feedings.FindLive(id));
  if (!stored) return Status::NotFound(kNoFeeding);
  TM_ASSIGN_OR_RETURN(std::string batch_no, CheckPondAndBatch(tx, in));
  TM_ASSIGN_OR_RETURN(std::optional<FeedLink> link, feedings.FindLink(id));

  double unit_price = stored->unit_price;
  double amount = stored->amount;
  if (in.feed_name != stored->feed_name || !SameQty(in.qty, stored->qty) ||
      in.no_stock != stored->no_stock) {
    TM_RETURN_IF_ERROR(
        PutBack(tx, *stored, link, in.pond_id, in.log_date, "修改投喂记录冲销", user, now));
    Taken taken;
    if (in.no_stock) {
      taken.unit_price = stored->no_stock ? stored->unit_price : 0;
      taken.amount = MovementAmount(in.qty, taken.unit_price);
    } else {
      TM_ASSIGN_OR_RETURN(taken, TakeFeed(
                                     tx, in, true, batch_no, user, "修改投喂记录重新扣减",
                                     [](const StockItem& it) {
                                       return Format("饵料库存不足，当前库存 %.2f", it.stock_qty);
                                     },
                                     now));
    }
    unit_price = taken.unit_price;
    amount = taken.amount;
    if (!link) {
      // From now on the feeding knows what it took; its older cost row stays unknown.
      link.emplace();
      link->feed_id = id;
      link->tracks_cost = false;
    }
    link->flow_id = taken.flow_id;
  }
  TM_RETURN_IF_ERROR(feedings.Update(id, in, unit_price, amount, now));
  TM_RETURN_IF_ERROR(RefreshFeedKeys(tx, *stored, in));
  // A record without a batch has no coefficient; one from a batch it left must not stay.
  TM_ASSIGN_OR_RETURN(Coef coef, BatchCoef(tx, in.batch_id));
  TM_RETURN_IF_ERROR(feedings.SetCoef(id, coef.value, coef.status));
  if (link) {
    if (link->tracks_cost) TM_RETURN_IF_ERROR(SyncCost(tx, in, amount, *link, now));
    TM_RETURN_IF_ERROR(feedings.WriteLink(*link));
  }
  Feeding f = Written(id, std::move(in), unit_price, amount, coef, now);
  f.created_at = stored->created_at;
  return f;
}

Result<Feeding> DeleteFeeding(db::Store::Tx& tx, int64_t id, const std::string& user,
                              const std::string& today, const std::string& now) {
  FeedingRepository feedings(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Feeding> stored, feedings.FindLive(id));
  if (!stored) return Status::NotFound(kNoFeeding);
  TM_ASSIGN_OR_RETURN(std::optional<FeedLink> link, feedings.FindLink(id));
  TM_RETURN_IF_ERROR(
      PutBack(tx, *stored, link, stored->pond_id, today, "删除投喂记录冲销", user, now));
  TM_RETURN_IF_ERROR(feedings.MarkDeleted(id, now));
  TM_RETURN_IF_ERROR(db::RefreshFeedMonth(tx, stored->pond_id, stored->batch_id, stored->log_date));
  if (link) {
    if (link->tracks_cost && link->cost_id) TM_RETURN_IF_ERROR(RemoveCost(tx, *link->cost_id));
    TM_RETURN_IF_ERROR(feedings.DeleteLink(id));
  }
  return std::move(*stored);
}

Result<std::optional<int64_t>> FindFeedingPond(db::Querier& q, int64_t id) {
  return FeedingRepository(q).FindLivePond(id);
}

Result<std::optional<Feeding>> FindFeeding(db::Querier& q, int64_t id) {
  return FeedingRepository(q).Find(id);
}

Result<std::optional<FeedLink>> FindFeedLink(db::Querier& q, int64_t feed_id) {
  return FeedingRepository(q).FindLink(feed_id);
}

Result<db::ListPage> ListFeedings(db::Querier& q, const PondScope& scope,
                                  const FeedingFilter& filter, const db::Page& page) {
  return FeedingRepository(q).List(scope, filter, page);
}

}  // namespace tidemarsh::domain
