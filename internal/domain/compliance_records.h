#pragma once

#include <cstdint>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// The three records a farm keeps per batch for the fisheries authority,
// built from what is stored (nothing is typed twice): the production record
// (stocking and seed source, growth samples, feeds with their suppliers,
// water quality of the pond during the batch), the medication record (cases
// found, symptoms, drugs, dates, doses, quantities, withdrawal) and the sales
// record (date, buyer, species, quantity and the certificate of each sale).

// The head every record prints: the farm, the pond, the batch and the period.
struct RecordsHeader {
  std::string farm_name;
  int64_t batch_id = 0;
  std::string batch_no;
  std::string species;
  std::string status;
  int64_t pond_id = 0;
  std::string pond_no;
  std::string pond_name;
  double pond_area = 0;
  // The period: from the stocking date to the batch's end ("" while it is
  // farmed, and the records run to today). A batch that is out ends on its
  // last sale, or without one on the day it was last changed.
  std::string period_from;
  std::string period_to;
  // The day from which the records may go (two years after the last sale);
  // "" while nothing is sold.
  std::string retained_until;
};

struct BatchRecords {
  RecordsHeader header;
  // {stocking: {...}, samples: [...], feed_sources: [...], feedings: [...],
  //  waters: [...]}
  db::Json production;
  // {rows: [...]}: one row per medication with its case, and a row for each
  // live case that had none.
  db::Json medication;
  // {rows: [...], total_net, count}
  db::Json sales;

  db::Json ToJson() const;
};

// The records of the live batch `batch_id`; kNotFound "批次不存在" when there
// is none. Rows of the pond that carry no batch (feedings, water readings,
// cases and medications given to the pond as a whole) count for the batch
// when their date lies in its period. `today` closes the period of a batch
// still farmed.
Result<BatchRecords> BuildBatchRecords(db::Querier& q, int64_t batch_id, const std::string& today);

// The batches whose records can be opened: every live batch in scope, in
// farming or out, newest first, each {id, batch_no, species, status,
// stock_date, pond_id, pond_name}.
Result<db::Json> ListRecordBatches(db::Querier& q, const PondScope& scope);

}  // namespace tidemarsh::domain
