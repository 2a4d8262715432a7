#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// The fields a user writes, on creation and on every edit.
struct CustomerInput {
  std::string name;  // stored as sent; only its emptiness is judged trimmed
  std::string type;
  std::string contact;
  std::string phone;
  std::string settle_type;
  int64_t credit_days = 0;
  std::string remark;
};

// A customer row.
struct Customer : CustomerInput {
  int64_t id = 0;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filter of the register.
struct CustomerFilter {
  std::string keyword;  // name, phone or contact contains it (the list keyword rule)
};

// Ten years: anything longer is a typing slip, not a credit period.
inline constexpr int64_t kMaxCreditDays = 3650;

// Checks the rules; the first broken is a kInvalidInput with its message.
Status NormalizeCustomer(CustomerInput& in);

// The services. Each takes the caller's transaction (the caller commits and
// logs) and the request as typed input; `now` is the time written.
Result<Customer> CreateCustomer(db::Store::Tx& tx, CustomerInput in, const std::string& now);
// Rewrites the live customer `id`: kNotFound "客户不存在" when there is none.
Result<Customer> UpdateCustomer(db::Store::Tx& tx, int64_t id, CustomerInput in,
                                const std::string& now);
// Soft-deletes the live customer `id` (kNotFound "客户不存在") and returns it
// as it was. Orders keep the customer id and go on showing the name.
Result<Customer> DeleteCustomer(db::Store::Tx& tx, int64_t id, const std::string& now);

// Reads. `q` is a held connection or a transaction.
Result<std::optional<Customer>> FindCustomer(db::Querier& q, int64_t id);
// Every live customer matching the filter, newest first, every column; the
// register is short and has no pages.
Result<db::Json> ListCustomers(db::Querier& q, const CustomerFilter& filter);

}  // namespace tidemarsh::domain
