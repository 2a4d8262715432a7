/*
 * Runs the SQL for devices and their service records on one borrowed querier, which must outlive
 * the repository. Single rows become structs by column position through ReadDevice and
 * ReadService, while the two lists return JSON rows keyed by column name. FindLive and Update pass
 * over deleted devices, but MarkDeleted and SetServiceState match on the id alone, so the services
 * call FindLive before them.
 */
#include "internal/domain/device_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Device, in the order ReadDevice takes them.
constexpr const char* kColumns =
    "d.id, d.code, d.name, d.pond_id, d.type, d.power, d.start_date, d.run_hours, "
    "d.service_cycle, d.next_service, d.status, d.remark, d.created_at, d.updated_at, "
    "d.is_deleted";

// The indexes follow the order of kColumns. A column added in the middle shifts every index after
// it, so edit both together.
Device ReadDevice(const db::Stmt& s) {
  Device d;
  d.id = s.Int(0);
  d.code = s.Text(1);
  d.name = s.Text(2);
  d.pond_id = s.Int(3);
  d.type = s.Text(4);
  d.power = s.Text(5);
  d.start_date = s.Text(6);
  d.run_hours = s.Float(7);
  d.service_cycle = s.Int(8);
  d.next_service = s.Text(9);
  d.status = s.Text(10);
  d.remark = s.Text(11);
  d.created_at = s.Text(12);
  d.updated_at = s.Text(13);
  d.is_deleted = s.Int(14) != 0;
  return d;
}

// In the order ReadService takes them; the column `operator` fills operator_name.
constexpr const char* kServiceColumns =
    "id, device_id, service_type, service_date, content, parts, cost, operator, created_at";

ServiceRecord ReadService(const db::Stmt& s) {
  ServiceRecord r;
  r.id = s.Int(0);
  r.device_id = s.Int(1);
  r.service_type = s.Text(2);
  r.service_date = s.Text(3);
  r.content = s.Text(4);
  r.parts = s.Text(5);
  r.cost = s.Float(6);
  r.operator_name = s.Text(7);
  r.created_at = s.Text(8);
  return r;
}

// Turns "no pond" into NULL: 0 and -3 both become NULL, so the column holds either a positive id
// or nothing.
db::Param PondParam(int64_t pond_id) {
  return pond_id > 0 ? db::Param(pond_id) : db::Param(nullptr);
}

}  // namespace

Result<std::optional<Device>> DeviceRepository::FindLive(int64_t id) {
  // The alias `d` is required, because kColumns names its columns with that prefix.
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM device d WHERE d.id = ? AND d.is_deleted = 0",
      {id}, ReadDevice);
}

// `now` is bound twice, for created_at and updated_at. The id and is_deleted are left to the
// table.
Result<int64_t> DeviceRepository::Insert(const DeviceInput& in, const std::string& now) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO device(code, name, pond_id, type, power, start_date, run_hours, "
              "service_cycle, next_service, status, remark, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {in.code, in.name, PondParam(in.pond_id), in.type, in.power, in.start_date,
               in.run_hours, in.service_cycle, in.next_service, in.status, in.remark, now, now})
          .status());
  // Must directly follow the insert, since another insert on the same connection would replace the
  // value.
  return q_.LastInsertId();
}

Result<int64_t> DeviceRepository::Update(int64_t id, const DeviceInput& in,
                                         const std::string& now) {
  // The placeholders are bound by position, with the id last for the WHERE clause. code and
  // created_at are absent from the SET list, which is what keeps them through an edit.
  return q_.Exec(
      "UPDATE device SET name = ?, pond_id = ?, type = ?, power = ?, start_date = ?, "
      "run_hours = ?, service_cycle = ?, next_service = ?, status = ?, remark = ?, "
      "updated_at = ? WHERE id = ? AND is_deleted = 0",
      {in.name, PondParam(in.pond_id), in.type, in.power, in.start_date, in.run_hours,
       in.service_cycle, in.next_service, in.status, in.remark, now, id});
}

// Only the flag and updated_at change. The row and its service records remain, so ListServices
// still finds the history.
Status DeviceRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE device SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

Status DeviceRepository::SetServiceState(int64_t id, const std::string& status,
                                         const std::optional<std::string>& next_service,
                                         const std::string& now) {
  // Two statements, so that a missing date leaves next_service untouched instead of overwriting it
  // with a blank.
  if (next_service)
    return q_
        .Exec("UPDATE device SET next_service = ?, status = ?, updated_at = ? WHERE id = ?",
              {*next_service, status, now, id})
        .status();
  return q_.Exec("UPDATE device SET status = ?, updated_at = ? WHERE id = ?", {status, now, id})
      .status();
}

Result<int64_t> DeviceRepository::InsertService(int64_t device_id, const ServiceInput& in,
                                                const std::string& now) {
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO device_service(device_id, service_type, service_date, content, parts, "
              "cost, operator, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {device_id, in.service_type, in.service_date, in.content, in.parts, in.cost,
               in.operator_name, now})
          .status());
  return q_.LastInsertId();
}

Result<std::optional<ServiceRecord>> DeviceRepository::FindService(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kServiceColumns + " FROM device_service WHERE id = ?", {id},
      ReadService);
}

Result<DevicePage> DeviceRepository::List(const DeviceFilter& filter, const db::Page& page) {
  db::ListQuery list("d.is_deleted = 0");
  // Passed without a test for blank, as Equal adds no condition for empty text. The pond id is a
  // number with no blank value, hence the optional and the `if`.
  list.Equal("d.type", filter.type);
  if (filter.pond_id) list.Equal("d.pond_id", *filter.pond_id);
  // The count query does not join pond, so the pond's name is reached through d.pond_id and not
  // through the alias `p`.
  list.Equal("d.status", filter.status)
      .Contains({"d.name", "d.code"}, filter.keyword, {{"d.pond_id", "pond", "name"}});
  DevicePage out;
  // Both queries must call the table `d`, since they share the conditions built above. The LEFT
  // JOIN keeps devices without a pond. MAX works on text because YYYY-MM-DD sorts in calendar
  // order, and ordering by the unique id gives the pages a fixed order.
  TM_ASSIGN_OR_RETURN(
      out.page,
      list.Fetch(q_, "SELECT COUNT(*) FROM device d",
                 "SELECT d.*, p.name AS pond_name, (SELECT MAX(s.service_date) FROM "
                 "device_service s WHERE s.device_id = d.id) AS last_service FROM device d "
                 "LEFT JOIN pond p ON p.id = d.pond_id",
                 "ORDER BY d.id DESC", page));
  // Separate from the list so that the filters do not touch it. `status = ?` counts as 1 or 0 per
  // row, and COALESCE turns the NULL sum of an empty table into 0.
  TM_ASSIGN_OR_RETURN(auto summary,
                      db::QueryFirst(q_,
                                     "SELECT COUNT(*), COALESCE(SUM(status = ?), 0) FROM device "
                                     "WHERE is_deleted = 0",
                                     {std::string(kDeviceUnderRepair)}, [](const db::Stmt& s) {
                                       return std::pair{s.Int(0), s.Int(1)};
                                     }));
  if (summary) std::tie(out.all, out.repair) = *summary;
  return out;
}

Result<db::Json> DeviceRepository::ListServices(int64_t device_id) {
  db::ListQuery list;
  list.Equal("device_id", device_id);
  // The id settles the order of records with the same date. where() and params() must come from
  // the same ListQuery so that placeholders and values match.
  return q_.Query(
      "SELECT * FROM device_service" + list.where() + " ORDER BY service_date DESC, id DESC",
      list.params());
}

}  // namespace tidemarsh::domain
