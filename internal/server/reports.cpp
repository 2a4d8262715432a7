// The eight statistical reports.
#include "internal/domain/reports.h"

#include "internal/base/dates.h"
#include "internal/server/access.h"
#include "internal/server/context.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

void report(Ctx& c) {
  if (!requireMenu(c, "report")) return;
  const domain::ReportDef* def = domain::FindReport(c.Param("type"));
  if (!def) return failInput(c, "报表类型不存在");
  const std::string today = Today();
  auto range = domain::ParseReportRange(c.req.has_param("date_from"), c.Query("date_from"),
                                        c.req.has_param("date_to"), c.Query("date_to"), today);
  if (!range.ok()) return failInput(c, range.message());
  auto conn = c.store().Acquire();
  auto data = domain::BuildReport(conn, *def, *range, today);
  if (!data.ok()) return failErr(c, data.status());
  reply(c, std::move(*data));
}

}  // namespace

void RegisterReportRoutes(Router& r) { r.Get("/reports/:type", report); }

}  // namespace tidemarsh::server
