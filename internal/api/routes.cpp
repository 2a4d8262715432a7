/*
 * Fills one Router with the whole route table by passing it through the registration function of
 * each resource in turn.
 */
#include "internal/api/routes.h"

namespace tidemarsh::api {

using namespace http;

// A new resource needs its call here as well as its declaration in routes.h; with the declaration
// alone the program still builds, but the resource's paths are not registered.
void RegisterAll(Router& r) {
  RegisterAuthRoutes(r);
  RegisterAccountRoutes(r);
  RegisterLogRoutes(r);
  RegisterPondRoutes(r);
  RegisterBatchRoutes(r);
  RegisterStockRoutes(r);
  RegisterFeedRoutes(r);
  RegisterWaterRoutes(r);
  RegisterDiseaseRoutes(r);
  RegisterCustomerRoutes(r);
  RegisterHarvestRoutes(r);
  RegisterPaymentRoutes(r);
  RegisterDeviceRoutes(r);
  RegisterStaffRoutes(r);
  RegisterPayrollRoutes(r);
  RegisterDashboardRoutes(r);
  RegisterCostRoutes(r);
  RegisterReportRoutes(r);
  RegisterFarmRoutes(r);
  RegisterConfigRoutes(r);
  RegisterDictRoutes(r);
  RegisterExportRoutes(r);
  RegisterBackupRoutes(r);
  RegisterBatchRecordRoutes(r);
  RegisterCertificateRoutes(r);
  RegisterImportRoutes(r);
  RegisterCountRoutes(r);
  RegisterPondCardRoutes(r);
  RegisterLanRoutes(r);
}

}  // namespace tidemarsh::api
