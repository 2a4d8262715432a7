/*
 * Creates, edits, deletes and reads customers, with the rules checked here and the SQL left to
 * CustomerRepository. Input is validated before the repository is used, and the customer returned
 * is put together from that input, not read back. Edits and deletes look up the live row first, so
 * an unknown id and a deleted customer give the same kNotFound.
 */
#include "internal/domain/customer.h"

#include "internal/base/text.h"
#include "internal/domain/customer_repository.h"

namespace tidemarsh::domain {

namespace {
constexpr const char* kNoCustomer = "客户不存在";

Customer Written(int64_t id, CustomerInput in, const std::string& now) {
  Customer c;
  // Assigns only the CustomerInput part. created_at stays empty for the caller to fill: the
  // current time on creation, the old row's value on an edit.
  static_cast<CustomerInput&>(c) = std::move(in);
  c.id = id;
  c.updated_at = now;
  return c;
}
}  // namespace

Status NormalizeCustomer(CustomerInput& in) {
  if (Trim(in.name).empty()) return Status::InvalidInput("客户名称不能为空");
  // Both ends are allowed: 0 and 3650 pass, −1 and 3651 do not.
  if (in.credit_days < 0 || in.credit_days > kMaxCreditDays)
    return Status::InvalidInput("账期天数应在 0 至 3650 天之间");
  return Status::OK();
}

Result<Customer> CreateCustomer(db::Store::Tx& tx, CustomerInput in, const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeCustomer(in));
  TM_ASSIGN_OR_RETURN(int64_t id, CustomerRepository(tx).Insert(in, now));
  Customer c = Written(id, std::move(in), now);
  c.created_at = now;
  return c;
}

Result<Customer> UpdateCustomer(db::Store::Tx& tx, int64_t id, CustomerInput in,
                                const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeCustomer(in));
  CustomerRepository customers(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Customer> old, customers.FindLive(id));
  if (!old) return Status::NotFound(kNoCustomer);
  TM_ASSIGN_OR_RETURN(int64_t changed, customers.Update(id, in, now));
  // The UPDATE tests is_deleted again, so 0 changed rows means no live customer was written.
  if (changed == 0) return Status::NotFound(kNoCustomer);
  Customer c = Written(id, std::move(in), now);
  c.created_at = old->created_at;
  return c;
}

Result<Customer> DeleteCustomer(db::Store::Tx& tx, int64_t id, const std::string& now) {
  CustomerRepository customers(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Customer> c, customers.FindLive(id));
  if (!c) return Status::NotFound(kNoCustomer);
  TM_RETURN_IF_ERROR(customers.MarkDeleted(id, now));
  return std::move(*c);
}

Result<std::optional<Customer>> FindCustomer(db::Querier& q, int64_t id) {
  return CustomerRepository(q).Find(id);
}

Result<db::Json> ListCustomers(db::Querier& q, const CustomerFilter& filter) {
  return CustomerRepository(q).List(filter);
}

}  // namespace tidemarsh::domain
