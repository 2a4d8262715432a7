#include "internal/domain/water_repository.h"

#include "internal/database/search_index.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a WaterRecord, in the order ReadWater takes them.
constexpr const char* kColumns =
    "id, log_time, pond_id, temp, ph, do, nh3, no2, transparency, result, remark, operator, "
    "created_at, updated_at, is_deleted";

WaterRecord ReadWater(const db::Stmt& s) {
  WaterRecord w;
  w.id = s.Int(0);
  w.log_time = s.Text(1);
  w.pond_id = s.Int(2);
  w.values.temp = s.Float(3);
  w.values.ph = s.Float(4);
  if (!s.IsNull(5)) w.values.do_ = s.Float(5);
  w.values.nh3 = s.Float(6);
  w.values.no2 = s.Float(7);
  w.values.transparency = s.Float(8);
  w.result = s.Text(9);
  w.remark = s.Text(10);
  w.operator_name = s.Text(11);
  w.created_at = s.Text(12);
  w.updated_at = s.Text(13);
  w.is_deleted = s.Int(14) != 0;
  return w;
}

// The written fields, in the order of the INSERT and UPDATE below.
db::Params Values(const WaterInput& in, const std::string& result) {
  const WaterValues& v = in.values;
  const db::Param oxygen = v.do_ ? db::Param(*v.do_) : db::Param(nullptr);
  return {in.log_time, in.pond_id,     v.temp, v.ph,      oxygen,          v.nh3,
          v.no2,       v.transparency, result, in.remark, in.operator_name};
}

}  // namespace

Result<std::optional<WaterRecord>> WaterRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM water_log WHERE id = ? AND is_deleted = 0",
      {id}, ReadWater);
}

Result<int64_t> WaterRepository::Insert(const WaterInput& in, const std::string& result,
                                        const std::string& now) {
  db::Params params = Values(in, result);
  params.push_back(now);
  params.push_back(now);
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO water_log(log_time, pond_id, temp, ph, do, nh3, no2, transparency, "
              "result, remark, operator, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              params)
          .status());
  return q_.LastInsertId();
}

Result<int64_t> WaterRepository::Update(int64_t id, const WaterInput& in, const std::string& result,
                                        const std::string& now) {
  db::Params params = Values(in, result);
  params.push_back(now);
  params.push_back(id);
  return q_.Exec(
      "UPDATE water_log SET log_time = ?, pond_id = ?, temp = ?, ph = ?, do = ?, nh3 = ?, "
      "no2 = ?, transparency = ?, result = ?, remark = ?, operator = ?, updated_at = ? "
      "WHERE id = ? AND is_deleted = 0",
      params);
}

Status WaterRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE water_log SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id})
      .status();
}

Result<db::ListPage> WaterRepository::List(const PondScope& scope, const WaterFilter& filter,
                                           const db::Page& page) {
  db::ListQuery list("w.is_deleted = 0");
  list.Within("w.pond_id", scope.ponds)
      .StartsWith("w.log_time", filter.date)
      .AtLeast("w.log_time", filter.date_from)
      .AtMost("w.log_time", filter.date_to.empty() ? "" : filter.date_to + " 23:59:59");
  if (filter.pond_id) list.Equal("w.pond_id", *filter.pond_id);
  // Written as the condition of the partial index of such records, which
  // the planner uses only for this very text.
  if (filter.result == "预警")
    list.Where("w.result <> '正常'");
  else if (filter.result != "全部")
    list.Equal("w.result", filter.result);
  // The pond's name through its key, so that the count needs no join.
  list.Search({db::kWaterSearch, "w.id"}, {"w.operator"}, filter.keyword,
              {{"w.pond_id", "pond", "name"}});
  return list.Fetch(q_, "SELECT COUNT(*) FROM water_log w",
                    "SELECT w.*, p.name AS pond_name, p.pond_no AS pond_no FROM water_log w "
                    "LEFT JOIN pond p ON p.id = w.pond_id",
                    db::NewestFirst{"water_log", "w", "log_time"}, page);
}

}  // namespace tidemarsh::domain
