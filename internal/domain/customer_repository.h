#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/customer.h"

namespace tidemarsh::domain {

// The SQL of the customer table. It writes what it is given and checks no
// rule: the rules are the services' in customer.h.
class CustomerRepository {
 public:
  explicit CustomerRepository(db::Querier& q) : q_(q) {}

  // The customer `id`, deleted or not.
  Result<std::optional<Customer>> Find(int64_t id);
  // The customer `id` unless it is deleted.
  Result<std::optional<Customer>> FindLive(int64_t id);
  // Inserts the row and returns its id.
  Result<int64_t> Insert(const CustomerInput& in, const std::string& now);
  // Rewrites the live row `id`; returns the number of rows changed (0 or 1).
  Result<int64_t> Update(int64_t id, const CustomerInput& in, const std::string& now);
  Status MarkDeleted(int64_t id, const std::string& now);

  Result<db::Json> List(const CustomerFilter& filter);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
