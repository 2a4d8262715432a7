// The batch cost list of the cost page: HTTP only; the figures are
// domain/costing.h's.
#include "internal/base/dates.h"
#include "internal/domain/costing.h"
#include "internal/server/access.h"
#include "internal/server/context.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

// A filter id as the page sends it; text that is not a number means no filter.
int64_t FilterID(const Ctx& c, const char* name) {
  auto v = parseID(c.Query(name));
  return v.ok() ? *v : 0;
}

Result<Json> ListCosts(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "cost"));
  const domain::BatchCostFilter filter{FilterID(c, "batch_id"), FilterID(c, "pond_id")};
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(std::vector<domain::BatchCost> rows,
                      domain::ComputeBatchCosts(conn, filter, Today()));
  return domain::CostListJson(rows);
}

}  // namespace

void RegisterCostRoutes(Router& r) { r.Get("/costs", ListCosts); }

}  // namespace tidemarsh::server
