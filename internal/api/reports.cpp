// The statistical reports: HTTP only; the reads are domain/reports.h's.
#include "internal/domain/reports.h"

#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/http/access.h"
#include "internal/http/context.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Permission is judged first, then the type, then the dates, and a connection is acquired only for
// a request that passed all three.
Result<Json> Report(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "report"));
  const domain::ReportDef* def = domain::FindReport(c.Param("type"));
  if (!def) return Status::InvalidInput("报表类型不存在");
  // Read once and used for both the range and the report, so a request running over midnight
  // cannot mix two days.
  const std::string today = Today();
  TM_ASSIGN_OR_RETURN(
      domain::ReportRange range,
      domain::ParseReportRange(c.req.has_param("date_from"), c.Query("date_from"),
                               c.req.has_param("date_to"), c.Query("date_to"), today));
  auto conn = c.store().Acquire();
  return domain::BuildReport(conn, *def, range, today);
}

}  // namespace

void RegisterReportRoutes(Router& r) { r.Get("/reports/:type", Report); }

}  // namespace tidemarsh::api
