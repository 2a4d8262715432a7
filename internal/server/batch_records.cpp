// The batch records (production, medication, sales) for printing and export:
// HTTP only; the records are built by domain/compliance_records.h.
#include "internal/base/dates.h"
#include "internal/domain/compliance_records.h"
#include "internal/server/access.h"
#include "internal/server/context.h"
#include "internal/server/records.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

Result<Json> ListRecordBatches(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "record"));
  TM_RETURN_IF_ERROR(CheckAction(c, "record:view"));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::ListRecordBatches(conn, PondScopeOf(c)));
  return Json{{"list", std::move(list)}};
}

Result<Json> GetBatchRecords(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "record"));
  TM_RETURN_IF_ERROR(CheckAction(c, "record:view"));
  const int64_t id = pathID(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(int64_t pond, BatchPond(conn, id));
  TM_RETURN_IF_ERROR(CheckPondScope(c, pond));
  TM_ASSIGN_OR_RETURN(domain::BatchRecords records, domain::BuildBatchRecords(conn, id, Today()));
  return records.ToJson();
}

}  // namespace

void RegisterBatchRecordRoutes(Router& r) {
  r.Get("/records/batches", ListRecordBatches);
  r.Get("/batches/:id/records", GetBatchRecords);
}

}  // namespace tidemarsh::server
