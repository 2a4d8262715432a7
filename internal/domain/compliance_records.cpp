/*
 * Builds one batch's production, medication and sales records and turns them into a single JSON
 * document. BuildBatchRecords reads the batch head and settles the period first, because the
 * feeding, water and medication queries all take its dates. Totals and degree-day withdrawal ends
 * are then worked out here from the returned rows. The first failed step ends the build with its
 * status, so partly filled records are not returned.
 */
#include "internal/domain/compliance_records.h"

#include "internal/base/decimal.h"
#include "internal/domain/compliance_records_repository.h"
#include "internal/domain/retention.h"
#include "internal/domain/withdrawal.h"

namespace tidemarsh::domain {

db::Json BatchRecords::ToJson() const {
  const RecordsHeader& h = header;
  db::Json head = {{"farm_name", h.farm_name}, {"batch_id", h.batch_id},
                   {"batch_no", h.batch_no},   {"species", h.species},
                   {"status", h.status},       {"pond_id", h.pond_id},
                   {"pond_no", h.pond_no},     {"pond_name", h.pond_name},
                   {"pond_area", h.pond_area}, {"period_from", h.period_from},
                   {"period_to", h.period_to}, {"retained_until", h.retained_until}};
  return {{"header", std::move(head)},
          {"production", production},
          {"medication", medication},
          {"sales", sales}};
}

Result<BatchRecords> BuildBatchRecords(db::Querier& q, int64_t batch_id, const std::string& today) {
  ComplianceRecordsRepository repo(q);
  TM_ASSIGN_OR_RETURN(auto head, repo.FindHead(batch_id));
  if (!head) return Status::NotFound("批次不存在");
  BatchRecords out;
  out.header = std::move(head->header);
  RecordsHeader& h = out.header;
  TM_ASSIGN_OR_RETURN(std::string last_sale, LastSaleDate(q, batch_id));
  h.retained_until = AddYears(last_sale, kRetentionYears);
  if (h.status != "养殖中") {
    h.period_to = !last_sale.empty() ? last_sale : head->updated_on;
    // Dates compare as text, which matches calendar order for YYYY-MM-DD. With stocking on
    // 2024-05-10 and a last sale on 2024-05-08 the end becomes 2024-05-10, since a reversed range
    // would make the BETWEEN filters match nothing.
    if (h.period_to < h.period_from) h.period_to = h.period_from;
  }
  // The fallback to today stays in this local; header.period_to remains empty, so the output still
  // shows an open period.
  const std::string to = h.period_to.empty() ? today : h.period_to;
  const std::string& from = h.period_from;

  TM_ASSIGN_OR_RETURN(db::Json stocking, repo.Stocking(batch_id));
  TM_ASSIGN_OR_RETURN(db::Json samples, repo.Samples(batch_id));
  TM_ASSIGN_OR_RETURN(db::Json sources, repo.FeedSources(batch_id, h.pond_id, from, to));
  TM_ASSIGN_OR_RETURN(db::Json feedings, repo.Feedings(batch_id, h.pond_id, from, to));
  TM_ASSIGN_OR_RETURN(db::Json waters, repo.Waters(h.pond_id, from, to));
  double feed_total = 0;
  // Has to run before sources is moved into the result. A group whose quantities are all NULL sums
  // to NULL and adds 0.
  for (const db::Json& s : sources) feed_total += s["qty"].is_number() ? s["qty"].get<double>() : 0;
  out.production = {{"stocking", std::move(stocking)},    {"samples", std::move(samples)},
                    {"feed_sources", std::move(sources)}, {"feed_total", Round2(feed_total)},
                    {"feedings", std::move(feedings)},    {"waters", std::move(waters)}};

  TM_ASSIGN_OR_RETURN(db::Json meds, repo.Medications(batch_id, h.pond_id, from, to));
  // A medication in degree-days ends when the pond's water reached them: the
  // same end the sale check holds the fish to.
  for (db::Json& m : meds) {
    const db::Json& dd = m["withdraw_degree_days"];
    // Skips treatments without degree-days and the case-only rows, where the value is NULL; such
    // rows get no withdraw_end or withdraw_note key.
    if (!dd.is_number() || !(dd.get<double>() > 0)) continue;
    auto num = [&](const char* key) {
      return m[key].is_number() ? m[key].get<int64_t>() : int64_t{0};
    };
    WithdrawalTerms t{h.pond_id,
                      m["start_date"].is_string() ? m["start_date"].get<std::string>() : "",
                      num("days"), num("withdraw_days"), dd.get<double>()};
    TM_ASSIGN_OR_RETURN(WithdrawalEnd end, EvaluateWithdrawal(q, t));
    m["withdraw_end"] = end.until.empty() ? db::Json(nullptr) : db::Json(end.until);
    m["withdraw_note"] = end.note;
  }
  out.medication = {{"rows", std::move(meds)}};

  TM_ASSIGN_OR_RETURN(db::Json sales, repo.Sales(batch_id));
  double net = 0;
  for (const db::Json& s : sales) net += s["net"].is_number() ? s["net"].get<double>() : 0;
  // Taken before the move, which would leave sales without its rows.
  const size_t count = sales.size();
  out.sales = {{"rows", std::move(sales)}, {"total_net", Round2(net)}, {"count", count}};
  return out;
}

Result<db::Json> ListRecordBatches(db::Querier& q, const PondScope& scope) {
  return ComplianceRecordsRepository(q).Batches(scope);
}

}  // namespace tidemarsh::domain
