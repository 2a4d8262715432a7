/*
 * Reads and rewrites the sys_farm row with id 1 through the querier it is given. Both reads share
 * one column list and differ in the row reader: one yields JSON, the other a Farm.
 */
#include "internal/domain/farm_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of the profile, in the order ReadFarm takes them after the id.
constexpr const char* kColumns =
    "id, name, credit_code, license_no, area, manager, phone, producer_contact, origin, "
    "cert_basis, "
    "updated_at";

// Index 0 is the id, which Farm has no field for. A column put in the middle of kColumns shifts
// every index after it.
Farm ReadFarm(const db::Stmt& s) {
  Farm f;
  f.name = s.Text(1);
  f.credit_code = s.Text(2);
  f.license_no = s.Text(3);
  f.area = s.Float(4);
  f.manager = s.Text(5);
  f.phone = s.Text(6);
  f.producer_contact = s.Text(7);
  f.origin = s.Text(8);
  f.cert_basis = s.Text(9);
  f.updated_at = s.Text(10);
  return f;
}

}  // namespace

Result<std::optional<db::Json>> FarmRepository::FindRow() {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + " FROM sys_farm WHERE id = 1", {},
                        db::RowJson);
}

Result<std::optional<Farm>> FarmRepository::Find() {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + " FROM sys_farm WHERE id = 1", {},
                        ReadFarm);
}

// Values bind to the question marks by position, so their order must follow the SET list.
Result<int64_t> FarmRepository::Update(const FarmInput& in, const std::string& now) {
  return q_.Exec(
      "UPDATE sys_farm SET name = ?, credit_code = ?, license_no = ?, area = ?, manager = ?, "
      "phone = ?, producer_contact = ?, origin = ?, cert_basis = ?, updated_at = ? WHERE id = 1",
      {in.name, in.credit_code, in.license_no, in.area, in.manager, in.phone, in.producer_contact,
       in.origin, in.cert_basis, now});
}

}  // namespace tidemarsh::domain
