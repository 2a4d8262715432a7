#pragma once

#include "internal/server/router.h"

namespace tidemarsh::server {

// Registers the whole route table (paths below "/api").
void RegisterRoutes(Router& r);

// One function per resource file.
void RegisterAuthRoutes(Router& r);
void RegisterUserRoutes(Router& r);
void RegisterLogRoutes(Router& r);
void RegisterDashboardRoutes(Router& r);
void RegisterCostRoutes(Router& r);
void RegisterReportRoutes(Router& r);

}  // namespace tidemarsh::server
