#pragma once

#include "internal/server/router.h"

namespace tidemarsh::server {

// Registers the whole route table (paths below "/api").
void RegisterRoutes(Router& r);

// One function per resource file.
void RegisterAuthRoutes(Router& r);
void RegisterUserRoutes(Router& r);
void RegisterLogRoutes(Router& r);
void RegisterFarmRoutes(Router& r);
void RegisterConfigRoutes(Router& r);
void RegisterDictRoutes(Router& r);
void RegisterExportRoutes(Router& r);
void RegisterBackupRoutes(Router& r);

}  // namespace tidemarsh::server
