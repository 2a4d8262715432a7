#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/disease.h"

namespace tidemarsh::domain {

// The SQL of the disease cases. It writes what it is given and checks no
// rule: the rules are the services' in disease.h. Callers that change rows
// pass their transaction.
class DiseaseRepository {
 public:
  explicit DiseaseRepository(db::Querier& q) : q_(q) {}

  // The case `id` unless it is deleted.
  Result<std::optional<Disease>> FindLive(int64_t id);
  // The pond of the case `id`, deleted or not.
  Result<std::optional<int64_t>> FindPond(int64_t id);
  // Inserts the case as given (its id ignored) and returns the new id.
  Result<int64_t> Insert(const Disease& d);
  // Rewrites the diagnosis fields of the live case; returns the rows changed.
  Result<int64_t> UpdateDiagnosis(int64_t id, const DiseaseInput& in, const std::string& now);
  // Soft-deletes the live case; returns the rows changed.
  Result<int64_t> MarkDeleted(int64_t id, const std::string& now);
  Status SetStatus(int64_t id, const std::string& status, const std::string& now);
  // The pond's live cases not closed ("已处理").
  Result<int64_t> CountOpenCases(int64_t pond_id);
  // The pond's newest live batch in farming.
  Result<std::optional<CaseBatch>> FindFarmingBatch(int64_t pond_id);
  // The live batch `batch_id` when it is the pond's.
  Result<std::optional<CaseBatch>> FindPondBatch(int64_t pond_id, int64_t batch_id);

  Result<db::ListPage> List(const PondScope& scope, const DiseaseFilter& filter,
                            const db::Page& page);

 private:
  db::Querier& q_;
};

// The SQL of the medications (inserted, and voided, never deleted).
class MedicationRepository {
 public:
  explicit MedicationRepository(db::Querier& q) : q_(q) {}

  Result<int64_t> Insert(const Medication& m);
  // Voided or not.
  Result<std::optional<Medication>> Find(int64_t id);
  // Marks the standing medication `id` voided; returns the rows changed.
  Result<int64_t> MarkVoided(int64_t id, const std::string& by, const std::string& now);
  // The case's standing (not voided) medications.
  Result<int64_t> CountStanding(int64_t disease_id);
  // The latest withdraw_until among the pond's standing medications that
  // bind a sale of `batch_id` (0: every medication of the pond); "" when none.
  Result<std::string> LatestWithdrawUntil(int64_t pond_id, int64_t batch_id);
  Result<db::ListPage> List(const PondScope& scope, const MedicationFilter& filter,
                            const db::Page& page);
  // The business parameter withdraw_default_days as stored; "" when unset.
  Result<std::string> DefaultWithdrawDays();

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
