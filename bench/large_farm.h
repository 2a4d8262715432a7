#pragma once

#include <string>

#include "internal/base/status.h"
#include "internal/database/store.h"

namespace tidemarsh::bench {

// Fills a freshly opened store with ten years of a large farm, written
// straight into the tables: 200 ponds with a batch a year each, a feeding per
// pond and day with its stock movement, two water records per pond and day,
// a few thousand disease cases and medications, 40,000 harvest orders with
// payments, 500 devices with 20,000 service records, 200 staff with monthly
// attendance and payroll, and the operation log of all that.
Status BuildLargeFarm(db::Store& store);

}  // namespace tidemarsh::bench
