/*
 * Finds the live records that an imported row names, with one parameterised query per kind of name
 * and one shared reader for the results.
 */
#include "internal/domain/data_import_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {
// Columns are read by position, so each query selects the id first and the pond second; a pond
// query selects its id twice.
ImportRef ReadRef(const db::Stmt& s) { return ImportRef{s.Int(0), s.Int(1)}; }
}  // namespace

Result<std::vector<ImportRef>> ImportRepository::PondsByNo(const std::string& pond_no) {
  return db::QueryAll(q_, "SELECT id, id FROM pond WHERE pond_no = ? AND is_deleted = 0", {pond_no},
                      ReadRef);
}

Result<std::vector<ImportRef>> ImportRepository::PondsByName(const std::string& name) {
  // Two rows already show that a name is ambiguous, so the query stops there.
  return db::QueryAll(q_, "SELECT id, id FROM pond WHERE name = ? AND is_deleted = 0 LIMIT 2",
                      {name}, ReadRef);
}

Result<std::vector<ImportRef>> ImportRepository::BatchesByNo(const std::string& batch_no) {
  return db::QueryAll(q_, "SELECT id, pond_id FROM batch WHERE batch_no = ? AND is_deleted = 0",
                      {batch_no}, ReadRef);
}

// The constant 0 fills the pond column.
Result<std::vector<ImportRef>> ImportRepository::CustomersByName(const std::string& name) {
  return db::QueryAll(q_, "SELECT id, 0 FROM customer WHERE name = ? AND is_deleted = 0 LIMIT 2",
                      {name}, ReadRef);
}

Result<std::vector<ImportRef>> ImportRepository::StaffByNo(const std::string& staff_no) {
  return db::QueryAll(q_, "SELECT id, 0 FROM staff WHERE staff_no = ? AND is_deleted = 0 LIMIT 1",
                      {staff_no}, ReadRef);
}

}  // namespace tidemarsh::domain
