#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/status.h"

namespace tidemarsh::domain {

inline constexpr const char* kDeviceCodePrefix = "SB-";
inline constexpr const char* kServiceRepair = "维修";
inline constexpr const char* kServiceMaintain = "保养";
inline constexpr const char* kDeviceWorking = "正常";
inline constexpr const char* kDeviceUnderRepair = "维修中";

// The longest service cycle accepted, in days (a hundred years).
inline constexpr long long kMaxServiceCycle = 36500;

// What one service record does to its device.
struct ServiceEffect {
  std::string status;                       // the device's status afterwards
  std::optional<std::string> next_service;  // the new next-service date; nullopt: unchanged
};

// A repair ("维修") puts the device under repair; any other record puts it
// back to working. A servicing ("保养") with a cycle above 0 moves the next
// service date to `service_date` + `cycle` days (calendar days, no clock
// involved). `service_date` must be a real "YYYY-MM-DD"; an error when it is
// not or when the new date would fall outside the years 1000 to 9999.
Result<ServiceEffect> ServiceRecordEffect(std::string_view service_type,
                                          std::string_view service_date, long long cycle);

}  // namespace tidemarsh::domain
