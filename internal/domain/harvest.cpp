#include "internal/domain/harvest.h"

#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/numbering.h"

namespace tidemarsh::domain {

namespace {
// Money compared at two decimals; a tenth of a cent absorbs binary noise.
constexpr double kCentTolerance = 0.001;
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

Result<std::string> allocateOrderNo(db::Querier& q, const std::string& harvest_date) {
  const std::string prefix = FormatOrderNo(harvest_date, 0).substr(0, 11);  // "C-YYYYMMDD-"
  return NextNumber(q, "harvest", "order_no", prefix);
}

Result<HarvestBatch> resolveHarvestBatch(db::Querier& q, int64_t pond_id, int64_t batch_id) {
  HarvestBatch out;
  Result<db::Json> rows =
      batch_id < 1
          ? q.Query(
                "SELECT id, species FROM batch WHERE pond_id = ? AND status = '养殖中' AND "
                "is_deleted = 0 ORDER BY id DESC LIMIT 1",
                {pond_id})
          : q.Query("SELECT id, species, pond_id FROM batch WHERE id = ? AND is_deleted = 0",
                    {batch_id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) {
    out.mismatch = batch_id >= 1;
    return out;
  }
  const db::Json& r = (*rows)[0];
  if (batch_id >= 1 &&
      !(r["pond_id"].is_number_integer() && r["pond_id"].get<int64_t>() == pond_id)) {
    out.mismatch = true;
    return out;
  }
  out.id = r["id"].get<int64_t>();
  out.species = r["species"].is_string() ? r["species"].get<std::string>() : std::string();
  return out;
}

}  // namespace tidemarsh::domain
