/*
 * Turns one service record into the device's new status and, for a servicing with a positive
 * cycle, its next service date; it works from its arguments alone and stores nothing.
 */
#include "internal/domain/equipment.h"

#include "internal/base/dates.h"

namespace tidemarsh::domain {

Result<ServiceEffect> ServiceRecordEffect(std::string_view service_type,
                                          std::string_view service_date, long long cycle) {
  if (!IsDate(service_date)) return Status::Error("服务日期格式应为 YYYY-MM-DD");
  ServiceEffect e;
  e.status = service_type == kServiceRepair ? kDeviceUnderRepair : kDeviceWorking;
  if (service_type == kServiceMaintain && cycle > 0) {
    // Tested before AddDays, so the day count stays bounded; 36500 itself still passes.
    if (cycle > kMaxServiceCycle) return Status::Error("保养周期超出范围");
    auto next = AddDays(service_date, cycle);
    // A date past 9999-12-31 is written with five year digits; refuse it.
    if (!next || !IsDate(*next)) return Status::Error("下次保养日期超出范围");
    e.next_service = *next;
  }
  return e;
}

}  // namespace tidemarsh::domain
