#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/device.h"

namespace tidemarsh::domain {

// The SQL of the device register and its service records (device,
// device_service). It writes what it is given and checks no rule: the rules
// are the services' in device.h.
class DeviceRepository {
 public:
  explicit DeviceRepository(db::Querier& q) : q_(q) {}

  // The device `id` unless it is deleted.
  Result<std::optional<Device>> FindLive(int64_t id);
  // Inserts the row with `in.code` as given; returns its id.
  Result<int64_t> Insert(const DeviceInput& in, const std::string& now);
  // Rewrites the live row `id`, code aside; returns the rows changed (0 or 1).
  Result<int64_t> Update(int64_t id, const DeviceInput& in, const std::string& now);
  Status MarkDeleted(int64_t id, const std::string& now);
  // Sets the status and, when given, the next service date.
  Status SetServiceState(int64_t id, const std::string& status,
                         const std::optional<std::string>& next_service, const std::string& now);

  // Inserts a service record; returns its id.
  Result<int64_t> InsertService(int64_t device_id, const ServiceInput& in, const std::string& now);
  Result<std::optional<ServiceRecord>> FindService(int64_t id);

  Result<DevicePage> List(const DeviceFilter& filter, const db::Page& page);
  Result<db::Json> ListServices(int64_t device_id);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
