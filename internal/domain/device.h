#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

inline constexpr const char* kDeviceCodePrefix = "SB-";
inline constexpr const char* kServiceRepair = "维修";
inline constexpr const char* kServiceMaintain = "保养";
inline constexpr const char* kDeviceWorking = "正常";
inline constexpr const char* kDeviceUnderRepair = "维修中";

// The longest service cycle accepted, in days (a hundred years).
inline constexpr long long kMaxServiceCycle = 36500;

// The fields a user writes, on creation and on every edit.
struct DeviceInput {
  std::string code;     // creation only: blank takes the next "SB-" number; an edit keeps it
  std::string name;     // trimmed
  int64_t pond_id = 0;  // 0 or less: no pond (stored as NULL)
  std::string type;
  std::string power;
  std::string start_date;  // "" or "YYYY-MM-DD"
  double run_hours = 0;
  int64_t service_cycle = 0;  // days
  std::string next_service;   // "" or "YYYY-MM-DD"
  std::string status;         // "正常" when blank
  std::string remark;
};

// A device row (a NULL pond reads as 0).
struct Device : DeviceInput {
  int64_t id = 0;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the device list; empty values filter nothing.
struct DeviceFilter {
  std::string type;                // exactly this type
  std::optional<int64_t> pond_id;  // placed at this pond
  std::string status;              // exactly this status
  std::string keyword;             // name, code or the pond's name contains it
};

// One page of devices and the figures of the list's head, which ignore the
// filters.
struct DevicePage {
  db::ListPage page;
  int64_t all = 0;     // live devices
  int64_t repair = 0;  // live devices under repair
};

// A service record as the user writes it.
struct ServiceInput {
  std::string service_type;  // "巡检", "保养", "维修" or any other text
  std::string service_date;  // "YYYY-MM-DD"
  std::string content;
  std::string parts;
  double cost = 0;            // yuan, rounded to the fen
  std::string operator_name;  // the signed-in user's display name
};

// A device_service row: records are never edited or deleted.
struct ServiceRecord : ServiceInput {
  int64_t id = 0;
  int64_t device_id = 0;
  std::string created_at;
};

// A new service record and its device as the record left it.
struct ServiceOutcome {
  ServiceRecord record;
  Device device;
};

// What one service record does to its device.
struct ServiceEffect {
  std::string status;                       // the device's status afterwards
  std::optional<std::string> next_service;  // the new next-service date; nullopt: unchanged
};

// A repair ("维修") puts the device under repair; any other record puts it
// back to working. A servicing ("保养") with a cycle above 0 moves the next
// service date to `service_date` + `cycle` days (calendar days, no clock
// involved). `service_date` must be a real "YYYY-MM-DD"; kInvalidInput when it
// is not or when the new date would fall outside the years 1000 to 9999.
Result<ServiceEffect> ServiceRecordEffect(std::string_view service_type,
                                          std::string_view service_date, long long cycle);

// Trims the name, fills the default status and checks the rules; the first
// broken is kInvalidInput with its message.
Status NormalizeDevice(DeviceInput& in);
// Checks a service record and rounds its cost; kInvalidInput with the message.
Status NormalizeServiceRecord(ServiceInput& in);

// The services. Each takes the caller's transaction (the caller commits and
// logs); `now` is the time written to created_at / updated_at.

// A new device, placed nowhere or at a live pond ("所属塘口不存在").
Result<Device> CreateDevice(db::Store::Tx& tx, DeviceInput in, const std::string& now);
// Rewrites the live device `id` except its code: kNotFound "设备不存在".
Result<Device> UpdateDevice(db::Store::Tx& tx, int64_t id, DeviceInput in, const std::string& now);
// Soft-deletes the live device `id` and returns it as it was; its service
// records stay.
Result<Device> DeleteDevice(db::Store::Tx& tx, int64_t id, const std::string& now);
// Records a service of the live device `device_id` and applies its effect
// (ServiceRecordEffect) to the device.
Result<ServiceOutcome> AddServiceRecord(db::Store::Tx& tx, int64_t device_id, ServiceInput in,
                                        const std::string& now);

// Reads. `q` is a held connection or a transaction.
// One page of the live devices by id, newest first; each row every column,
// pond_name (null without a pond) and last_service (the latest service date,
// null when none).
Result<DevicePage> ListDevices(db::Querier& q, const DeviceFilter& filter, const db::Page& page);
// Every service record of `device_id` (whether or not the device lives), by
// date then id, newest first: every column.
Result<db::Json> ListServiceRecords(db::Querier& q, int64_t device_id);

}  // namespace tidemarsh::domain
