// The batch cost list of the cost page.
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

void listCosts(Ctx& c) {
  if (!requireMenu(c, "cost")) return;
  const int64_t batch_id = FilterID(c, "batch_id");
  const int64_t pond_id = FilterID(c, "pond_id");
  auto conn = c.store().Acquire();
  auto rows = domain::computeBatchCosts(conn, batch_id, pond_id, Today());
  if (!rows.ok()) return failErr(c, rows.status());
  reply(c, domain::CostListJson(*rows));
}

}  // namespace

void RegisterCostRoutes(Router& r) { r.Get("/costs", listCosts); }

}  // namespace tidemarsh::server
