#include "internal/server/routes.h"

namespace tidemarsh::server {

void RegisterRoutes(Router& r) {
  RegisterAuthRoutes(r);
  RegisterUserRoutes(r);
  RegisterLogRoutes(r);
  RegisterWaterRoutes(r);
  RegisterDiseaseRoutes(r);
}

}  // namespace tidemarsh::server
