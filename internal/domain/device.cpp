/*
 * Checks and applies the rules of the device register and its service records, leaving the SQL to
 * DeviceRepository. Creating, editing and adding a record follow one path: normalise the input,
 * look up the rows it depends on, write, then build the returned struct in memory instead of
 * reading the row back. Everything runs on the querier or transaction passed in and nothing here
 * commits, so an error after a write leaves the rollback to the caller.
 */
#include "internal/domain/device.h"

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/device_repository.h"
#include "internal/domain/field_rules.h"
#include "internal/domain/numbering.h"
#include "internal/domain/pond_repository.h"

namespace tidemarsh::domain {

namespace {
constexpr const char* kNoDevice = "设备不存在";
// The limit is also spelled out in NormalizeDevice's message, so change both together.
constexpr double kMaxRunHours = 10000000;
constexpr double kMaxCost = 100000000;

// A device is placed nowhere (pond_id ≤ 0) or at a live pond.
Status CheckPlacement(db::Querier& q, int64_t pond_id) {
  if (pond_id <= 0) return Status::OK();
  TM_ASSIGN_OR_RETURN(std::optional<Pond> pond, PondRepository(q).FindLive(pond_id));
  if (!pond) return Status::InvalidInput("所属塘口不存在");
  return Status::OK();
}

// Fills the DeviceInput part of the row through the base-class cast. created_at and is_deleted
// keep their defaults, so both callers set created_at themselves.
Device Written(int64_t id, DeviceInput in, const std::string& now) {
  Device d;
  static_cast<DeviceInput&>(d) = std::move(in);
  d.id = id;
  d.updated_at = now;
  return d;
}
}  // namespace

Result<ServiceEffect> ServiceRecordEffect(std::string_view service_type,
                                          std::string_view service_date, long long cycle) {
  if (!IsDate(service_date)) return Status::InvalidInput("服务日期格式应为 YYYY-MM-DD");
  ServiceEffect e;
  // The comparison is exact: "维修 " with a trailing blank counts as any other text and gives the
  // working status.
  e.status = service_type == kServiceRepair ? kDeviceUnderRepair : kDeviceWorking;
  // With a cycle of 0 the date stays nullopt, which SetServiceState takes as "leave the stored
  // date alone".
  if (service_type == kServiceMaintain && cycle > 0) {
    if (cycle > kMaxServiceCycle) return Status::InvalidInput("保养周期超出范围");
    // 2026-03-01 with a cycle of 90 gives 2026-05-30: 30 days to the end of March, 30 in April, 30
    // in May.
    auto next = AddDays(service_date, cycle);
    // A date past 9999-12-31 is written with five year digits; refuse it.
    if (!next || !IsDate(*next)) return Status::InvalidInput("下次保养日期超出范围");
    e.next_service = *next;
  }
  return e;
}

Status NormalizeDevice(DeviceInput& in) {
  // The name is stored trimmed, while the type is trimmed only for the emptiness test and stored
  // as typed.
  in.name = Trim(in.name);
  if (in.name.empty() || Trim(in.type).empty())
    return Status::InvalidInput("设备名称与类型不能为空");
  if (in.service_cycle < 0) return Status::InvalidInput("保养周期不能为负数");
  if (in.service_cycle > kMaxServiceCycle) return Status::InvalidInput("保养周期不能超过 36500 天");
  if (in.run_hours < 0 || in.run_hours > kMaxRunHours)
    return Status::InvalidInput("运行时长需在 0—10000000 小时之间");
  if (!in.start_date.empty() && !IsDate(in.start_date))
    return Status::InvalidInput("启用日期格式应为 YYYY-MM-DD");
  if (!in.next_service.empty() && !IsDate(in.next_service))
    return Status::InvalidInput("下次保养日期格式应为 YYYY-MM-DD");
  // Any non-blank status is kept as typed, such as "停用"; there is no fixed list.
  if (Trim(in.status).empty()) in.status = kDeviceWorking;
  return Status::OK();
}

Status NormalizeServiceRecord(ServiceInput& in) {
  if (Trim(in.service_type).empty() || Trim(in.service_date).empty())
    return Status::InvalidInput("服务类型与日期不能为空");
  // Tested before rounding, so -0.001 is refused and not rounded to zero.
  if (in.cost < 0) return Status::InvalidInput("费用不能为负数");
  if (in.cost > kMaxCost) return Status::InvalidInput("费用不能超过 100000000 元");
  if (!IsDate(in.service_date)) return Status::InvalidInput("服务日期格式应为 YYYY-MM-DD");
  in.cost = Round2(in.cost);
  return Status::OK();
}

Result<Device> CreateDevice(db::Store::Tx& tx, DeviceInput in, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeDevice(in));
  TM_RETURN_IF_ERROR(CheckPlacement(tx, in.pond_id));
  // A typed code is kept exactly as typed.
  if (Trim(in.code).empty()) {
    // The number goes into `in.code`, so the inserted row and the returned device carry the same
    // one.
    TM_ASSIGN_OR_RETURN(in.code, NextNumber(tx, "device", "code", kDeviceCodePrefix));
  }
  TM_ASSIGN_OR_RETURN(int64_t id, DeviceRepository(tx).Insert(in, now));
  Device d = Written(id, std::move(in), now);
  d.created_at = now;
  return d;
}

Result<Device> UpdateDevice(db::Store::Tx& tx, int64_t id, DeviceInput in, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeDevice(in));
  DeviceRepository devices(tx);
  // The old row supplies code and created_at, which Update does not write but the returned device
  // must show.
  TM_ASSIGN_OR_RETURN(std::optional<Device> old, devices.FindLive(id));
  if (!old) return Status::NotFound(kNoDevice);
  TM_RETURN_IF_ERROR(CheckPlacement(tx, in.pond_id));
  TM_ASSIGN_OR_RETURN(int64_t changed, devices.Update(id, in, now));
  // Update repeats the is_deleted test, so 0 rows means there was no live device to write.
  if (changed == 0) return Status::NotFound(kNoDevice);
  in.code = old->code;
  Device d = Written(id, std::move(in), now);
  d.created_at = old->created_at;
  return d;
}

Result<Device> DeleteDevice(db::Store::Tx& tx, int64_t id, const std::string& now) {
  DeviceRepository devices(tx);
  // Read before the mark, so the caller gets the old updated_at and is_deleted still false.
  TM_ASSIGN_OR_RETURN(std::optional<Device> old, devices.FindLive(id));
  if (!old) return Status::NotFound(kNoDevice);
  TM_RETURN_IF_ERROR(devices.MarkDeleted(id, now));
  return std::move(*old);
}

Result<ServiceOutcome> AddServiceRecord(db::Store::Tx& tx, int64_t device_id, ServiceInput in,
                                        const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeServiceRecord(in));
  TM_RETURN_IF_ERROR(CheckNotAfterToday(in.service_date, now, "服务日期不能晚于今天"));
  DeviceRepository devices(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Device> device, devices.FindLive(device_id));
  if (!device) return Status::NotFound(kNoDevice);
  // Worked out before the first write, so a next date out of range returns with no record
  // inserted.
  TM_ASSIGN_OR_RETURN(ServiceEffect effect,
                      ServiceRecordEffect(in.service_type, in.service_date, device->service_cycle));
  TM_ASSIGN_OR_RETURN(int64_t id, devices.InsertService(device_id, in, now));
  TM_RETURN_IF_ERROR(devices.SetServiceState(device_id, effect.status, effect.next_service, now));
  ServiceOutcome out;
  static_cast<ServiceInput&>(out.record) = std::move(in);
  out.record.id = id;
  out.record.device_id = device_id;
  out.record.created_at = now;
  out.device = std::move(*device);
  out.device.status = effect.status;
  // Mirrors SetServiceState: without a new date the device keeps the one it had.
  if (effect.next_service) out.device.next_service = *effect.next_service;
  out.device.updated_at = now;
  return out;
}

Result<DevicePage> ListDevices(db::Querier& q, const DeviceFilter& filter, const db::Page& page) {
  return DeviceRepository(q).List(filter, page);
}

Result<db::Json> ListServiceRecords(db::Querier& q, int64_t device_id) {
  return DeviceRepository(q).ListServices(device_id);
}

}  // namespace tidemarsh::domain
