#include "internal/server/routes.h"

namespace tidemarsh::server {

void RegisterRoutes(Router& r) {
  RegisterAuthRoutes(r);
  RegisterUserRoutes(r);
  RegisterLogRoutes(r);
  RegisterFarmRoutes(r);
  RegisterConfigRoutes(r);
  RegisterDictRoutes(r);
  RegisterExportRoutes(r);
  RegisterBackupRoutes(r);
}

}  // namespace tidemarsh::server
