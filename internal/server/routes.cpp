#include "internal/server/routes.h"

namespace tidemarsh::server {

void RegisterRoutes(Router& r) {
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
  RegisterCountRoutes(r);
}

}  // namespace tidemarsh::server
