/*
 * Declares how the route table is put together: RegisterAll takes one Router by reference and
 * hands it to the resource functions, which add their own routes to it. They return nothing, so
 * the Router is the only result.
 */
#pragma once

#include "internal/http/router.h"

namespace tidemarsh::api {

using http::Router;

// Registers every resource's routes (paths below "/api"): the RouteSetup the
// program gives its http::Server.
void RegisterAll(Router& r);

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
// Adds a single pattern, GET /reports/:type, whose handler picks the report from the path.
// Patterns leave out the prefix, so clients call it as /api/reports/ followed by the type.
void RegisterReportRoutes(Router& r);
void RegisterFarmRoutes(Router& r);
void RegisterConfigRoutes(Router& r);
void RegisterDictRoutes(Router& r);
void RegisterExportRoutes(Router& r);
void RegisterBackupRoutes(Router& r);
void RegisterBatchRecordRoutes(Router& r);
void RegisterCertificateRoutes(Router& r);
void RegisterImportRoutes(Router& r);
void RegisterCountRoutes(Router& r);
void RegisterPondCardRoutes(Router& r);
void RegisterLanRoutes(Router& r);

}  // namespace tidemarsh::api
