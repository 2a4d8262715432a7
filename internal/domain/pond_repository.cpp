#include "internal/domain/pond_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Pond, in the order ReadPond takes them.
constexpr const char* kColumns =
    "p.id, p.pond_no, p.name, p.area, p.depth, p.water_source, p.type, p.aerator, p.ph_min, "
    "p.ph_max, p.do_min, p.nh3_max, p.status, p.remark, p.created_at, p.updated_at, p.is_deleted";

Pond ReadPond(const db::Stmt& s) {
  Pond p;
  p.id = s.Int(0);
  p.pond_no = s.Text(1);
  p.name = s.Text(2);
  p.area = s.Float(3);
  p.depth = s.Float(4);
  p.water_source = s.Text(5);
  p.type = s.Text(6);
  p.aerator = s.Text(7);
  p.ph_min = s.Float(8);
  p.ph_max = s.Float(9);
  p.do_min = s.Float(10);
  p.nh3_max = s.Float(11);
  p.status = s.Text(12);
  p.remark = s.Text(13);
  p.created_at = s.Text(14);
  p.updated_at = s.Text(15);
  p.is_deleted = s.Int(16) != 0;
  return p;
}

// The thirteen written fields, in the order of the INSERT and UPDATE below.
db::Params Values(const PondInput& in) {
  return {in.pond_no, in.name,   in.area,   in.depth,   in.water_source, in.type,  in.aerator,
          in.ph_min,  in.ph_max, in.do_min, in.nh3_max, in.status,       in.remark};
}

}  // namespace

Result<std::optional<Pond>> PondRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + " FROM pond p WHERE p.id = ?", {id},
                        ReadPond);
}

Result<std::optional<Pond>> PondRepository::FindLive(int64_t id) {
  return db::QueryFirst(
      q_, std::string("SELECT ") + kColumns + " FROM pond p WHERE p.id = ? AND p.is_deleted = 0",
      {id}, ReadPond);
}

Result<int64_t> PondRepository::Insert(const PondInput& in, const std::string& now) {
  db::Params params = Values(in);
  params.push_back(now);
  params.push_back(now);
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO pond(pond_no, name, area, depth, water_source, type, aerator, ph_min, "
              "ph_max, do_min, nh3_max, status, remark, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              params)
          .status());
  return q_.LastInsertId();
}

Result<int64_t> PondRepository::Update(int64_t id, const PondInput& in, const std::string& now) {
  db::Params params = Values(in);
  params.push_back(now);
  params.push_back(id);
  return q_.Exec(
      "UPDATE pond SET pond_no = ?, name = ?, area = ?, depth = ?, water_source = ?, type = ?, "
      "aerator = ?, ph_min = ?, ph_max = ?, do_min = ?, nh3_max = ?, status = ?, remark = ?, "
      "updated_at = ? WHERE id = ? AND is_deleted = 0",
      params);
}

Status PondRepository::MarkDeleted(int64_t id, const std::string& now) {
  return q_.Exec("UPDATE pond SET is_deleted = 1, updated_at = ? WHERE id = ?", {now, id}).status();
}

Status PondRepository::SetStatus(int64_t id, std::string_view status, const std::string& now,
                                 std::optional<std::string_view> only_from) {
  if (only_from)
    return q_
        .Exec("UPDATE pond SET status = ?, updated_at = ? WHERE id = ? AND status = ?",
              {std::string(status), now, id, std::string(*only_from)})
        .status();
  return q_
      .Exec("UPDATE pond SET status = ?, updated_at = ? WHERE id = ?",
            {std::string(status), now, id})
      .status();
}

Result<int64_t> PondRepository::CountFarmingBatches(int64_t id) {
  return q_.QueryInt(
      "SELECT COUNT(*) FROM batch WHERE pond_id = ? AND status = ? AND is_deleted = 0",
      {id, std::string(kPondFarming)});
}

Result<db::ListPage> PondRepository::List(const PondScope& scope, const PondFilter& filter,
                                          const db::Page& page) {
  db::ListQuery list("p.is_deleted = 0");
  list.Within("p.id", scope.ponds)
      .Contains({"p.pond_no", "p.name"}, filter.keyword)
      .Equal("p.status", filter.status);
  if (!filter.species.empty())
    list.Where(
        "EXISTS (SELECT 1 FROM batch s WHERE s.pond_id = p.id AND s.is_deleted = 0 AND "
        "s.species = ?)",
        {filter.species});
  // The pond's current batch is its newest batch in farming.
  const std::string current =
      "FROM batch b WHERE b.pond_id = p.id AND b.status = '养殖中' AND b.is_deleted = 0";
  return list.Fetch(q_, "SELECT COUNT(*) FROM pond p",
                    std::string("SELECT ") + kColumns + ", (SELECT b.batch_no " + current +
                        " ORDER BY b.id DESC LIMIT 1) AS batch_no, (SELECT b.species " + current +
                        " ORDER BY b.id DESC LIMIT 1) AS species, (SELECT "
                        "COALESCE(SUM(b.est_weight), 0) " +
                        current + ") AS stock_weight FROM pond p",
                    "ORDER BY p.pond_no", page);
}

Result<db::Json> PondRepository::Options(const PondScope& scope) {
  db::ListQuery list("is_deleted = 0");
  list.Within("id", scope.ponds);
  return q_.Query(
      "SELECT id, pond_no, name, status, area FROM pond" + list.where() + " ORDER BY pond_no",
      list.params());
}

}  // namespace tidemarsh::domain
