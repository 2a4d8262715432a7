/*
 * Decides whether a record may be deleted yet, by adding kRetentionYears to a last sale date and
 * comparing the result with today. CheckRetention finds the batch behind a record and leaves the
 * verdict to CheckBatch; an order or disease case without a batch is judged in its own branch, by
 * its own date or by the batches of its pond. Dates travel as "YYYY-MM-DD" text, so plain string
 * comparison gives calendar order. An empty date means that nothing holds the record.
 */
#include "internal/domain/retention.h"

#include "internal/base/dates.h"
#include "internal/base/text.h"

namespace tidemarsh::domain {

std::string AddYears(const std::string& date, int years) {
  auto d = ParseDate(date);
  if (!d) return "";
  d->year += years;
  // Clamped after the year has moved, so the target year's month length counts: 2028-02-29 plus 2
  // gives min(29, 28), while plus 4 lands in a leap year and keeps 29.
  d->day = std::min(d->day, DaysInMonth(d->year, d->month));
  return d->ToString();
}

namespace {

// The text of the first column of the first row, "" for no row or NULL.
Result<std::string> TextOrEmpty(db::Querier& q, const char* sql, const db::Params& params) {
  std::string out;
  // MAX over no rows still yields one row, holding NULL, while a lookup by id may yield none; both
  // leave `out` empty.
  TM_RETURN_IF_ERROR(q.Each(sql, params, [&](const db::Stmt& s) {
    if (!s.IsNull(0)) out = s.Text(0);
    return false;
  }));
  return out;
}

std::string Refusal(const std::string& what, const std::string& last_sale,
                    const std::string& until) {
  return Format("%s最后销售于 %s，档案须保存两年，%s 前不能删除", what.c_str(), last_sale.c_str(),
                until.c_str());
}

// The refusal for records held by the batch's last sale, or OK.
Status CheckBatch(db::Querier& q, int64_t batch_id, const std::string& what,
                  const std::string& today) {
  TM_ASSIGN_OR_RETURN(std::string last, LastSaleDate(q, batch_id));
  const std::string until = AddYears(last, kRetentionYears);
  // The limit day itself is free: a last sale on 2029-06-15 gives 2031-06-15, and a deletion on
  // that day passes.
  if (until.empty() || today >= until) return Status::OK();
  return Status::Conflict(Refusal(what, last, until));
}

std::string BatchNo(db::Querier& q, int64_t batch_id) {
  // Only words the refusal, so a failed lookup costs the number in the message and not the
  // verdict. Deleted batches are named too.
  auto no = TextOrEmpty(q, "SELECT batch_no FROM batch WHERE id = ?", {batch_id});
  return no.ok() ? *no : std::string();
}

}  // namespace

Result<std::string> LastSaleDate(db::Querier& q, int64_t batch_id) {
  return TextOrEmpty(
      q, "SELECT MAX(harvest_date) FROM harvest WHERE batch_id = ? AND is_deleted = 0", {batch_id});
}

Result<std::string> RetainedUntil(db::Querier& q, int64_t batch_id) {
  TM_ASSIGN_OR_RETURN(std::string last, LastSaleDate(q, batch_id));
  return AddYears(last, kRetentionYears);
}

Status CheckRetention(db::Querier& q, Retained record, int64_t id, const std::string& today) {
  switch (record) {
    case Retained::kBatch: {
      TM_ASSIGN_OR_RETURN(
          std::string no,
          TextOrEmpty(q, "SELECT batch_no FROM batch WHERE id = ? AND is_deleted = 0", {id}));
      if (no.empty()) return Status::OK();
      return CheckBatch(q, id, "批次 " + no + " ", today);
    }
    case Retained::kOrder: {
      std::optional<std::pair<int64_t, std::string>> order;
      // COALESCE turns a NULL batch_id into 0, which the test below takes as "no batch".
      TM_RETURN_IF_ERROR(
          q.Each("SELECT COALESCE(batch_id, 0), harvest_date FROM harvest WHERE id = ? AND "
                 "is_deleted = 0",
                 {id}, [&](const db::Stmt& s) {
                   order.emplace(s.Int(0), s.Text(1));
                   return false;
                 }));
      if (!order) return Status::OK();
      // The batch's latest sale binds, not this order's date: an order of 2029-03-01 in a batch
      // last sold on 2029-06-16 is held until 2031-06-16.
      if (order->first > 0)
        return CheckBatch(q, order->first, "该销售单所属批次 " + BatchNo(q, order->first) + " ",
                          today);
      const std::string until = AddYears(order->second, kRetentionYears);
      if (until.empty() || today >= until) return Status::OK();
      return Status::Conflict(Refusal("该销售单", order->second, until));
    }
    case Retained::kDiseaseCase: {
      std::optional<std::tuple<int64_t, int64_t, std::string>> disease;
      // found_time carries a time of day; its first 10 characters compare directly with the date
      // columns.
      TM_RETURN_IF_ERROR(q.Each(
          "SELECT COALESCE(batch_id, 0), pond_id, substr(found_time, 1, 10) FROM disease WHERE "
          "id = ? AND is_deleted = 0",
          {id}, [&](const db::Stmt& s) {
            disease.emplace(s.Int(0), s.Int(1), s.Text(2));
            return false;
          }));
      if (!disease) return Status::OK();
      const auto& [batch_id, pond_id, found] = *disease;
      if (batch_id > 0)
        return CheckBatch(q, batch_id, "该病害单所属批次 " + BatchNo(q, batch_id) + " ", today);
      // A case of the pond as a whole belongs to the records of every batch
      // farmed there when it was found: stocked by then and not yet sold out
      // before it.
      std::string last, no;
      // The join drops batches without a live sale. Of those left, the latest sale wins because
      // its limit outlasts the others.
      TM_RETURN_IF_ERROR(q.Each(
          "SELECT MAX(h.harvest_date) AS last, b.batch_no FROM batch b JOIN harvest h ON "
          "h.batch_id = b.id AND h.is_deleted = 0 WHERE b.pond_id = ? AND b.is_deleted = 0 AND "
          "b.stock_date <= ? GROUP BY b.id HAVING b.status = '养殖中' OR last >= ? "
          "ORDER BY last DESC LIMIT 1",
          {pond_id, found, found}, [&](const db::Stmt& s) {
            last = s.Text(0);
            no = s.Text(1);
            return false;
          }));
      const std::string until = AddYears(last, kRetentionYears);
      if (until.empty() || today >= until) return Status::OK();
      return Status::Conflict(Refusal("该病害单所属批次 " + no + " ", last, until));
    }
  }
  return Status::OK();
}

}  // namespace tidemarsh::domain
