/*
 * Runs the SQL of the staff table on the querier it is given, so its work belongs to whatever
 * transaction the caller holds. FindLive and List select the same column list, whose order
 * ReadStaff and kIdCardColumn depend on. Values are bound as parameters, and List swaps the sealed
 * card number for its masked form before a row leaves.
 */
#include "internal/domain/staff_repository.h"

#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Staff, in the table's order, as ReadStaff takes them.
constexpr const char* kColumns =
    "id, staff_no, name, post, pond_ids, daily_wage, phone, id_card_enc, entry_date, status, "
    "created_at, updated_at, is_deleted";
// Zero-based place of id_card_enc in kColumns; it has to move with that list, or List would pass
// another column to the codec.
constexpr int kIdCardColumn = 7;

Staff ReadStaff(const db::Stmt& s) {
  Staff m;
  m.id = s.Int(0);
  m.staff_no = s.Text(1);
  m.name = s.Text(2);
  m.post = s.Text(3);
  m.pond_ids = s.Text(4);
  m.daily_wage = s.Float(5);
  m.phone = s.Text(6);
  m.id_card_enc = s.Text(kIdCardColumn);
  m.entry_date = s.Text(8);
  m.status = s.Int(9);
  m.created_at = s.Text(10);
  m.updated_at = s.Text(11);
  m.is_deleted = s.Int(12) != 0;
  return m;
}

}  // namespace

Result<std::optional<Staff>> StaffRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM staff WHERE id = ? AND is_deleted = 0", {id},
      ReadStaff);
}

Result<int64_t> StaffRepository::Insert(const Staff& s) {
  // is_deleted is not named, so a new row takes the table's default for it.
  TM_RETURN_IF_ERROR(
      q_.Exec(
            "INSERT INTO staff(staff_no, name, post, pond_ids, daily_wage, phone, id_card_enc, "
            "entry_date, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {s.staff_no, s.name, s.post, s.pond_ids, s.daily_wage, s.phone, s.id_card_enc,
             s.entry_date, s.status, s.created_at, s.updated_at})
          .status());
  return q_.LastInsertId();
}

Result<int64_t> StaffRepository::Update(const Staff& s) {
  // The is_deleted test makes a deleted member count as 0 rows changed, which UpdateStaff reports
  // as not found.
  return q_.Exec(
      "UPDATE staff SET name = ?, post = ?, pond_ids = ?, daily_wage = ?, phone = ?, "
      "id_card_enc = ?, entry_date = ?, status = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {s.name, s.post, s.pond_ids, s.daily_wage, s.phone, s.id_card_enc, s.entry_date, s.status,
       s.updated_at, s.id});
}

Status StaffRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE staff SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

Result<int64_t> StaffRepository::CountLivePonds(const std::vector<int64_t>& ids) {
  // Counts pond rows, not list entries, so an id given twice counts once.
  db::ListQuery live("is_deleted = 0");
  live.Within("id", ids);
  return q_.QueryInt("SELECT COUNT(*) FROM pond" + live.where(), live.params());
}

Result<db::Json> StaffRepository::List(const StaffFilter& filter, IdCardCodec& codec) {
  db::ListQuery list("is_deleted = 0");
  list.Equal("post", filter.post).Contains({"name", "staff_no", "phone"}, filter.keyword);
  db::Json rows = db::Json::array();
  TM_RETURN_IF_ERROR(q_.Each(
      std::string("SELECT ") + kColumns + " FROM staff" + list.where() + " ORDER BY id DESC",
      list.params(), [&](const db::Stmt& s) {
        db::Json row = db::RowJson(s);
        // RowJson has copied the sealed value into the row, so it must be overwritten before the
        // row is added.
        row["id_card_enc"] = codec.Listed(s.Text(kIdCardColumn));
        rows.push_back(std::move(row));
        return true;
      }));
  return rows;
}

}  // namespace tidemarsh::domain
