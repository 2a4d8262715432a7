#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/compliance_records.h"

namespace tidemarsh::domain {

// The SQL of the batch records: reads only, over the batch, pond, farm,
// feeding, stock, water, disease, medication, harvest and certificate tables.
// `from` and `to` are the period's first and last dates ("YYYY-MM-DD").
class ComplianceRecordsRepository {
 public:
  explicit ComplianceRecordsRepository(db::Querier& q) : q_(q) {}

  // The head of the live batch `batch_id` with period_to and retained_until
  // left empty, and the batch's last change (its date); nullopt when there
  // is no such batch.
  struct Head {
    RecordsHeader header;
    std::string updated_on;
  };
  Result<std::optional<Head>> FindHead(int64_t batch_id);

  // Stocking: the batch's stocking fields and its seed supplier's contact
  // and phone from the supplier register (by name, when it is there).
  Result<db::Json> Stocking(int64_t batch_id);
  Result<db::Json> Samples(int64_t batch_id);
  // Each feeding with the supplier of the feed it took: the last receipt of
  // that stock item on or before the feeding's day, else the item's own
  // supplier. The item is the one its stock movement names, else the live
  // item of the feed's name.
  Result<db::Json> Feedings(int64_t batch_id, int64_t pond_id, const std::string& from,
                            const std::string& to);
  // The same feedings summed per feed and supplier.
  Result<db::Json> FeedSources(int64_t batch_id, int64_t pond_id, const std::string& from,
                               const std::string& to);
  // The pond's live water readings of the period, in time order.
  Result<db::Json> Waters(int64_t pond_id, const std::string& from, const std::string& to);
  // Medications with their cases (deleted cases included: their treatment
  // happened) and live cases without medication, in date order.
  Result<db::Json> Medications(int64_t batch_id, int64_t pond_id, const std::string& from,
                               const std::string& to);
  // The batch's live orders with the buyer and the certificate in force.
  Result<db::Json> Sales(int64_t batch_id);
  // The live batches in scope, newest first.
  Result<db::Json> Batches(const PondScope& scope);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
