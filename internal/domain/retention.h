#pragma once

#include <cstdint>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// A batch's records (its production, medication and sales records and the
// certificates of its sales) are kept until two years after its last sale.
inline constexpr int kRetentionYears = 2;

// The date `years` calendar years after `date` ("YYYY-MM-DD"); 29 February
// becomes 28 February in a year without it. "" for a text that is no date.
std::string AddYears(const std::string& date, int years);

// The last date of the batch's live sales, "" when it has none.
Result<std::string> LastSaleDate(db::Querier& q, int64_t batch_id);
// The day from which the batch's records may go: two years after its last
// sale; "" when it has no sale (nothing binds them yet).
Result<std::string> RetainedUntil(db::Querier& q, int64_t batch_id);

// The records whose deletion the retention rule can forbid.
enum class Retained {
  kBatch,        // a batch
  kOrder,        // a harvest order: its batch's records; without a batch, its own date
  kDiseaseCase,  // a disease case, the holder of the medications' symptoms: its batch,
                 // or without one every batch of the pond whose period it falls in
};

// The one retention rule of every delete path: kConflict, with a message
// saying until when, while `today` is before the day the record may go; OK
// otherwise, and for a record that does not exist or is deleted (the caller
// reports that). Run it in the transaction that deletes.
Status CheckRetention(db::Querier& q, Retained record, int64_t id, const std::string& today);

}  // namespace tidemarsh::domain
