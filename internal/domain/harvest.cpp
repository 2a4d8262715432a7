#include "internal/domain/harvest.h"

#include <algorithm>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/database/summaries.h"
#include "internal/domain/batch.h"
#include "internal/domain/batch_repository.h"
#include "internal/domain/count_ledger.h"
#include "internal/domain/customer_repository.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/harvest_repository.h"
#include "internal/domain/measure.h"
#include "internal/domain/numbering.h"
#include "internal/domain/pond_repository.h"
#include "internal/domain/retention.h"
#include "internal/domain/withdrawal.h"

namespace tidemarsh::domain {

namespace {
// Money compared at two decimals; a tenth of a cent absorbs binary noise.
constexpr double kCentTolerance = 0.001;
// Far beyond any lot a farm weighs out or any price per kg, yet small enough
// that net × price stays an exact two-decimal amount.
constexpr double kMaxWeight = 1e6;
constexpr double kMaxPrice = 1e5;

constexpr const char* kNoPondOrCustomer = "请选择塘口与客户";
constexpr const char* kNoOrder = "出鱼单不存在";
constexpr const char* kNoFarmingBatch = "该塘口没有养殖中的批次，请选择出鱼批次";
}  // namespace

double OrderAmount(double net, double price) { return Round2(net * price); }

std::string SettleStatus(double paid, double amount) {
  if (amount > 0 && paid >= amount - kCentTolerance) return kSettled;
  if (paid > 0) return kPartlyPaid;
  return kAwaitingPayment;
}

double Outstanding(double amount, double paid) { return Round2(amount - paid); }

std::optional<std::string> PaymentRefusal(double payment, double outstanding) {
  const double p = Round2(payment);
  if (!(p > 0)) return std::string("回款金额必须大于 0");
  if (p > outstanding + kCentTolerance)
    return Format("回款金额不能大于待回款金额 %.2f 元", outstanding < 0 ? 0.0 : outstanding);
  return std::nullopt;
}

std::string FormatOrderNo(const std::string& harvest_date, int64_t seq) {
  std::string d;
  for (char ch : harvest_date)
    if (ch != '-') d.push_back(ch);
  return Format("C-%s-%03lld", d.c_str(), static_cast<long long>(seq));
}

Result<std::string> NextOrderNo(db::Store::Tx& tx, const std::string& harvest_date) {
  const std::string prefix = FormatOrderNo(harvest_date, 0).substr(0, 11);  // "C-YYYYMMDD-"
  return NextNumber(tx, "harvest", "order_no", prefix);
}

Result<HarvestBatch> ResolveHarvestBatch(db::Querier& q, int64_t pond_id, int64_t batch_id) {
  BatchRepository batches(q);
  HarvestBatch out;
  std::optional<Batch> b;
  if (batch_id < 1) {
    TM_ASSIGN_OR_RETURN(b, batches.FindNewestFarming(pond_id));
    if (!b) return out;
  } else {
    TM_ASSIGN_OR_RETURN(b, batches.FindLive(batch_id));
    if (!b || b->pond_id != pond_id) {
      out.mismatch = true;
      return out;
    }
  }
  out.id = b->id;
  out.species = b->species;
  return out;
}

Status NormalizeHarvest(HarvestInput& in) {
  in.gross = Round2(in.gross);
  in.tare = Round2(in.tare);
  in.net = Round2(in.net);
  in.price = Round2(in.price);
  if (in.pond_id <= 0 || in.customer_id <= 0) return Status::InvalidInput(kNoPondOrCustomer);
  if (in.harvest_date.empty()) return Status::InvalidInput("请选择出鱼日期");
  // Only a real calendar date compares correctly with withdrawal end dates.
  if (!IsDate(in.harvest_date)) return Status::InvalidInput("出鱼日期必须是有效日期（YYYY-MM-DD）");
  if (in.net <= 0) return Status::InvalidInput("出鱼净重必须大于 0");
  if (in.price <= 0) return Status::InvalidInput("销售单价必须大于 0");
  if (in.gross < 0) return Status::InvalidInput("毛重不能为负数");
  if (in.tare < 0 || (in.gross > 0 && in.tare >= in.gross))
    return Status::InvalidInput("皮重不能大于毛重");
  if (in.gross > kMaxWeight || in.net > kMaxWeight)
    return Status::InvalidInput("出鱼重量不能超过 1000000 kg");
  if (in.price > kMaxPrice) return Status::InvalidInput("销售单价不能超过 100000 元");
  if (in.fish_count < 0) return Status::InvalidInput("出鱼尾数不能为负数");
  if (OutOfRange(static_cast<double>(in.fish_count))) return Status::InvalidInput(kOutOfRange);
  if (in.gross == 0) in.gross = in.net;
  if (in.tare >= in.gross) return Status::InvalidInput("皮重必须小于毛重");
  // An order worth nothing could never be paid, so never settled.
  if (OrderAmount(in.net, in.price) <= 0) return Status::InvalidInput("销售金额必须大于 0");
  return Status::OK();
}

Status CheckHarvestFilter(const HarvestFilter& f) {
  if (!f.month.empty() && !IsMonth(f.month)) return Status::InvalidInput("月份格式应为 YYYY-MM");
  for (const std::string* d : {&f.date_from, &f.date_to})
    if (!d->empty() && !IsDate(*d)) return Status::InvalidInput("日期格式应为 YYYY-MM-DD");
  return Status::OK();
}

namespace {

// Refuses an order whose pond or customer is not live. `kept_customer` is
// the order's current customer on an edit, which may stay even if it has
// been deleted since.
Status CheckParties(db::Store::Tx& tx, const HarvestInput& in, int64_t kept_customer) {
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(tx).FindLive(in.pond_id));
  bool customer_ok = in.customer_id == kept_customer;
  if (!customer_ok) {
    TM_ASSIGN_OR_RETURN(std::optional<Customer> c, CustomerRepository(tx).FindLive(in.customer_id));
    customer_ok = c.has_value();
  }
  if (pond && customer_ok) return Status::OK();
  return Status::InvalidInput(kNoPondOrCustomer);
}

// The batch the order is booked to, once the withdrawal check lets the sale
// of its fish on the harvest date go ahead.
// An order that names no batch is booked to the pond's batch in farming; with
// none, a new order is refused (its fish would belong to no batch, so to no
// cost or revenue), and an edit keeps the order's own batch, `kept_batch`.
Result<HarvestBatch> CheckedBatch(db::Store::Tx& tx, const HarvestInput& in,
                                  const std::string& today, int64_t kept_batch = 0) {
  TM_ASSIGN_OR_RETURN(HarvestBatch batch, ResolveHarvestBatch(tx, in.pond_id, in.batch_id));
  if (batch.mismatch) return Status::InvalidInput("所选批次与塘口不匹配");
  if (batch.id == 0) batch.id = std::max<int64_t>(kept_batch, 0);
  // A failed read of the medications refuses the sale as well: it is never
  // allowed unchecked. Without a batch every medication of the pond holds it,
  // and the withdrawal is said first: it is what keeps the fish in the pond.
  if (Status st = CheckWithdrawal(tx, in.pond_id, batch.id, in.harvest_date, today); !st.ok())
    return Status::WithdrawalRefused(st.message());
  if (batch.id == 0) return Status::InvalidInput(kNoFarmingBatch);
  return batch;
}

}  // namespace

Result<Harvest> CreateHarvest(db::Store::Tx& tx, HarvestInput in, const std::string& operator_name,
                              const std::string& now, const std::string& order_no) {
  CountWriteScope scope(tx);
  TM_RETURN_IF_ERROR(NormalizeHarvest(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.harvest_date, now, "出鱼日期不能晚于今天"));
  TM_RETURN_IF_ERROR(CheckParties(tx, in, 0));
  TM_ASSIGN_OR_RETURN(HarvestBatch batch, CheckedBatch(tx, in, now.substr(0, 10)));
  Harvest h;
  static_cast<HarvestInput&>(h) = std::move(in);
  h.batch_id = batch.id;
  if (h.species.empty()) h.species = batch.species;
  h.order_no = Trim(order_no);
  if (h.order_no.empty()) {
    TM_ASSIGN_OR_RETURN(h.order_no, NextOrderNo(tx, h.harvest_date));
  }
  h.amount = OrderAmount(h.net, h.price);
  h.settle_status = kAwaitingPayment;
  h.operator_name = operator_name;
  h.created_at = now;
  h.updated_at = now;
  auto id = HarvestRepository(tx).Insert(h);
  // order_no is the table's only unique column besides the id.
  if (id.kind() == ErrorKind::kConflict) return Status::InvalidInput("销售单号已存在");
  if (!id.ok()) return id.status();
  h.id = *id;
  TM_RETURN_IF_ERROR(db::RefreshHarvestMonth(tx, h.pond_id, h.batch_id, h.harvest_date));
  // The fish leave the pond.
  if (h.batch_id > 0) TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, h.batch_id, now));
  scope.Keep();
  return h;
}

Result<Harvest> UpdateHarvest(db::Store::Tx& tx, int64_t id, HarvestInput in,
                              const std::string& now) {
  CountWriteScope scope(tx);
  TM_RETURN_IF_ERROR(NormalizeHarvest(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.harvest_date, now, "出鱼日期不能晚于今天"));
  HarvestRepository orders(tx);
  // The paid amount is read in the same transaction as the update, so a
  // payment booked meanwhile is either seen here or waits for this edit.
  TM_ASSIGN_OR_RETURN(std::optional<Harvest> found, orders.FindLive(id));
  if (!found) return Status::NotFound(kNoOrder);
  Harvest h = std::move(*found);
  const Harvest was = h;
  const int64_t old_batch = h.batch_id;
  TM_RETURN_IF_ERROR(CheckParties(tx, in, h.customer_id));
  TM_ASSIGN_OR_RETURN(HarvestBatch batch, CheckedBatch(tx, in, now.substr(0, 10), h.batch_id));
  const double amount = OrderAmount(in.net, in.price);
  if (h.paid_amount > amount + kCentTolerance)
    return Status::InvalidInput("修改后金额小于已回款金额，请先处理回款");
  static_cast<HarvestInput&>(h) = std::move(in);
  h.batch_id = batch.id;
  h.amount = amount;
  h.settle_status = SettleStatus(h.paid_amount, amount);
  h.updated_at = now;
  TM_ASSIGN_OR_RETURN(int64_t changed, orders.Update(id, h));
  if (changed == 0) return Status::NotFound(kNoOrder);
  TM_RETURN_IF_ERROR(db::RefreshHarvestMonth(tx, was.pond_id, was.batch_id, was.harvest_date));
  if (was.pond_id != h.pond_id || was.batch_id != h.batch_id ||
      was.harvest_date.substr(0, 7) != h.harvest_date.substr(0, 7))
    TM_RETURN_IF_ERROR(db::RefreshHarvestMonth(tx, h.pond_id, h.batch_id, h.harvest_date));
  if (old_batch > 0 && old_batch != h.batch_id)
    TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, old_batch, now));
  if (h.batch_id > 0) TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, h.batch_id, now));
  scope.Keep();
  return h;
}

Result<Harvest> DeleteHarvest(db::Store::Tx& tx, int64_t id, const std::string& now) {
  CountWriteScope scope(tx);
  HarvestRepository orders(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Harvest> h, orders.FindLive(id));
  if (!h) return Status::NotFound(kNoOrder);
  TM_RETURN_IF_ERROR(CheckRetention(tx, Retained::kOrder, id, now.substr(0, 10)));
  TM_RETURN_IF_ERROR(orders.MarkDeleted(id, now));
  TM_RETURN_IF_ERROR(db::RefreshHarvestMonth(tx, h->pond_id, h->batch_id, h->harvest_date));
  if (h->batch_id > 0) TM_RETURN_IF_ERROR(RefreshBatchFigures(tx, h->batch_id, now));
  scope.Keep();
  return std::move(*h);
}

Result<std::optional<Harvest>> FindHarvest(db::Querier& q, int64_t id) {
  return HarvestRepository(q).Find(id);
}

Result<double> HarvestReceivable(db::Querier& q, const HarvestFilter& filter) {
  TM_RETURN_IF_ERROR(CheckHarvestFilter(filter));
  return HarvestRepository(q).Receivable(filter);
}

Result<db::ListPage> ListHarvests(db::Querier& q, const HarvestFilter& filter,
                                  const db::Page& page) {
  TM_RETURN_IF_ERROR(CheckHarvestFilter(filter));
  return HarvestRepository(q).List(filter, page);
}

}  // namespace tidemarsh::domain
