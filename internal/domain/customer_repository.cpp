/*
 * Holds the SQL for the customer table and maps rows to Customer. Reads of single customers share
 * one column list and ReadCustomer, and both writes of user fields share Values, so a new column
 * has to be added at the same position in each place. The register's list skips this mapping and
 * returns its rows as JSON.
 */
#include "internal/domain/customer_repository.h"

#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Customer, in the order ReadCustomer takes them.
constexpr const char* kColumns =
    "id, name, type, contact, phone, settle_type, credit_days, remark, created_at, updated_at, "
    "is_deleted";

Customer ReadCustomer(const db::Stmt& s) {
  Customer c;
  c.id = s.Int(0);
  c.name = s.Text(1);
  c.type = s.Text(2);
  c.contact = s.Text(3);
  c.phone = s.Text(4);
  c.settle_type = s.Text(5);
  c.credit_days = s.Int(6);
  c.remark = s.Text(7);
  c.created_at = s.Text(8);
  c.updated_at = s.Text(9);
  // SQLite has no boolean type, so the flag is stored as an integer.
  c.is_deleted = s.Int(10) != 0;
  return c;
}

// The seven written fields, in the order of the INSERT and UPDATE below.
db::Params Values(const CustomerInput& in) {
  return {in.name, in.type, in.contact, in.phone, in.settle_type, in.credit_days, in.remark};
}

}  // namespace

Result<std::optional<Customer>> CustomerRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + " FROM customer WHERE id = ?", {id},
                        ReadCustomer);
}

Result<std::optional<Customer>> CustomerRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM customer WHERE id = ? AND is_deleted = 0",
      {id}, ReadCustomer);
}

Result<int64_t> CustomerRepository::Insert(const CustomerInput& in, const std::string& now) {
  db::Params params = Values(in);
  // The time is bound twice, for created_at and then updated_at.
  params.push_back(now);
  params.push_back(now);
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO customer(name, type, contact, phone, settle_type, credit_days, "
              "remark, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
              params)
          .status());
  // Must directly follow the INSERT on the same connection, as another insert there would change
  // the id returned.
  return q_.LastInsertId();
}

Result<int64_t> CustomerRepository::Update(int64_t id, const CustomerInput& in,
                                           const std::string& now) {
  db::Params params = Values(in);
  params.push_back(now);
  // The id comes last because its placeholder is in the WHERE clause.
  params.push_back(id);
  return q_.Exec(
      "UPDATE customer SET name = ?, type = ?, contact = ?, phone = ?, settle_type = ?, "
      "credit_days = ?, remark = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      params);
}

// Does not test whether the row is live; DeleteCustomer does that with FindLive before calling.
Status CustomerRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE customer SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

Result<db::Json> CustomerRepository::List(const CustomerFilter& filter) {
  // The fixed condition keeps deleted customers out whatever the keyword.
  db::ListQuery list("is_deleted = 0");
  list.Contains({"name", "phone", "contact"}, filter.keyword);
  return q_.Query("SELECT * FROM customer" + list.where() + " ORDER BY id DESC", list.params());
}

}  // namespace tidemarsh::domain
