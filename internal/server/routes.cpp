#include "internal/server/routes.h"

namespace tidemarsh::server {

void RegisterRoutes(Router& r) {
  RegisterAuthRoutes(r);
  RegisterUserRoutes(r);
  RegisterLogRoutes(r);
  RegisterDeviceRoutes(r);
  RegisterStaffRoutes(r);
  RegisterPayrollRoutes(r);
}

}  // namespace tidemarsh::server
