#include "internal/server/routes.h"

namespace tidemarsh::server {

void RegisterRoutes(Router& r) {
  RegisterAuthRoutes(r);
  RegisterUserRoutes(r);
  RegisterLogRoutes(r);
  RegisterDashboardRoutes(r);
  RegisterCostRoutes(r);
  RegisterReportRoutes(r);
}

}  // namespace tidemarsh::server
