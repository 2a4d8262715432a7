#pragma once

#include "internal/server/router.h"

namespace tidemarsh::server {

// Registers the whole route table (paths below "/api").
void RegisterRoutes(Router& r);

// One function per resource file.
void RegisterAuthRoutes(Router& r);
void RegisterAccountRoutes(Router& r);
void RegisterLogRoutes(Router& r);
void RegisterPondRoutes(Router& r);
void RegisterBatchRoutes(Router& r);
void RegisterStockRoutes(Router& r);
void RegisterFeedRoutes(Router& r);
void RegisterWaterRoutes(Router& r);
void RegisterDiseaseRoutes(Router& r);
void RegisterCustomerRoutes(Router& r);
void RegisterHarvestRoutes(Router& r);
void RegisterPaymentRoutes(Router& r);
void RegisterDeviceRoutes(Router& r);
void RegisterStaffRoutes(Router& r);
void RegisterPayrollRoutes(Router& r);
void RegisterDashboardRoutes(Router& r);
void RegisterCostRoutes(Router& r);
void RegisterReportRoutes(Router& r);
void RegisterFarmRoutes(Router& r);
void RegisterConfigRoutes(Router& r);
void RegisterDictRoutes(Router& r);
void RegisterExportRoutes(Router& r);
void RegisterBackupRoutes(Router& r);
void RegisterBatchRecordRoutes(Router& r);
void RegisterCertificateRoutes(Router& r);
void RegisterCountRoutes(Router& r);

}  // namespace tidemarsh::server
