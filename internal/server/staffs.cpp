// The staff register with the ponds each member looks after.
#include <algorithm>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/labor.h"
#include "internal/domain/numbering.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"
#include "internal/server/text_match.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "用工管理";
constexpr const char* kNoStaff = "员工不存在";
constexpr const char* kNoPond = "负责塘口不存在或已删除";
constexpr double kMaxDailyWage = 1000000;
constexpr size_t kMaxIdCardBytes = 64;

struct staffReq {
  std::string staff_no;
  std::string name;
  std::string post;
  std::optional<std::vector<int64_t>> pond_ids;  // nullopt: absent or null
  double daily_wage = 0;
  std::string phone;
  std::string id_card;
  std::string entry_date;
  int64_t status = 0;
};

std::optional<staffReq> readStaffReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  staffReq r;
  r.staff_no = b->Text("staff_no");
  r.name = b->Text("name");
  r.post = b->Text("post");
  if (b->Has("pond_ids")) r.pond_ids = b->IntList("pond_ids");
  r.daily_wage = b->Float("daily_wage");
  r.phone = b->Text("phone");
  r.id_card = b->Text("id_card");
  r.entry_date = b->Text("entry_date");
  r.status = b->Int("status");
  if (!b->ok()) return std::nullopt;
  return r;
}

// The checks shared by create and edit. Returns the refusal message, or
// nullopt when the body passes.
std::optional<std::string> validate(staffReq& r) {
  if (r.daily_wage < 0) return "日工资不能为负数";
  if (r.daily_wage > kMaxDailyWage) return "日工资不能超过 1000000 元";
  r.daily_wage = Round2(r.daily_wage);
  if (!r.entry_date.empty() && !IsDate(r.entry_date)) return "入职日期格式应为 YYYY-MM-DD";
  r.id_card = Trim(r.id_card);
  if (r.id_card.size() > kMaxIdCardBytes) return "身份证号过长";
  if (r.pond_ids) {
    // Duplicates dropped, first appearance kept.
    std::vector<int64_t> unique;
    for (int64_t id : *r.pond_ids)
      if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    r.pond_ids = std::move(unique);
  }
  return std::nullopt;
}

// The JSON text stored for the list: "[2,5]", "[]", or "null" when the body
// carried none; nullopt when an id does not name a live pond.
Result<std::optional<std::string>> PondIdsText(db::Querier& q,
                                               const std::optional<std::vector<int64_t>>& ids) {
  if (!ids) return std::optional<std::string>("null");
  if (!ids->empty()) {
    std::string marks;
    db::Params params;
    for (int64_t id : *ids) {
      marks += marks.empty() ? "?" : ", ?";
      params.emplace_back(id);
    }
    auto n = q.QueryInt("SELECT COUNT(*) FROM pond WHERE is_deleted = 0 AND id IN (" + marks + ")",
                        params);
    if (!n.ok()) return n.status();
    if (*n != static_cast<int64_t>(ids->size())) return std::optional<std::string>();
  }
  return std::optional<std::string>(Json(*ids).dump());
}

struct LiveStaff {
  std::string name;
  std::string id_card_enc;
};

Result<std::optional<LiveStaff>> FindStaff(db::Querier& q, int64_t id) {
  auto rows = q.Query("SELECT name, id_card_enc FROM staff WHERE id = ? AND is_deleted = 0", {id});
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return std::optional<LiveStaff>();
  const Json& r = (*rows)[0];
  return std::optional<LiveStaff>(LiveStaff{toText(r["name"]), toText(r["id_card_enc"])});
}

domain::IdCardCodec Codec(const Ctx& c) {
  return domain::IdCardCodec(domain::IdCardKeyPath(c.store().Dir()));
}

void listStaffs(Ctx& c) {
  if (!requireMenu(c, "labor")) return;
  std::string where = " WHERE is_deleted = 0";
  db::Params params;
  if (auto v = c.Query("post"); !v.empty()) {
    where += " AND post = ?";
    params.push_back(v);
  }
  if (auto v = Trim(c.Query("keyword")); !v.empty()) {
    where +=
        " AND (name LIKE ? ESCAPE '\\' OR staff_no LIKE ? ESCAPE '\\' OR "
        "phone LIKE ? ESCAPE '\\')";
    const std::string like = LikeContains(v);
    params.insert(params.end(), {like, like, like});
  }
  auto rows = c.store().Query("SELECT * FROM staff" + where + " ORDER BY id DESC", params);
  if (!rows.ok()) return failErr(c, rows.status());
  domain::IdCardCodec codec = Codec(c);
  for (Json& row : *rows) row["id_card_enc"] = codec.Listed(toText(row["id_card_enc"]));
  Json data = Json::object();
  data["total"] = rows->size();
  data["list"] = std::move(*rows);
  reply(c, std::move(data));
}

void createStaff(Ctx& c) {
  if (!requireMenu(c, "labor") || !requireAction(c, "labor:add")) return;
  auto r = readStaffReq(c);
  if (!r || Trim(r->name).empty()) return failInput(c, "员工姓名不能为空");
  if (auto msg = validate(*r)) return failInput(c, *msg);

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto ponds = PondIdsText(*tx, r->pond_ids);
  if (!ponds.ok()) return failErr(c, ponds.status());
  if (!*ponds) return failInput(c, kNoPond);
  std::string staff_no = r->staff_no;
  if (Trim(staff_no).empty()) {
    auto next = domain::NextNumber(*tx, "staff", "staff_no", domain::kStaffNoPrefix);
    if (!next.ok()) return failErr(c, next.status());
    staff_no = *next;
  }
  auto id_card = Codec(c).ForCreate(r->id_card);
  if (!id_card.ok()) return failErr(c, id_card.status());
  const std::string now = Now();
  auto ins = tx->Exec(
      "INSERT INTO staff(staff_no, name, post, pond_ids, daily_wage, phone, id_card_enc, "
      "entry_date, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
      {staff_no, r->name, r->post, **ponds, r->daily_wage, r->phone, *id_card, r->entry_date, now,
       now});
  if (!ins.ok()) return failErr(c, ins.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "新增", "员工：" + r->name, "新增员工与塘口绑定");
  replyOK(c);
}

void updateStaff(Ctx& c) {
  if (!requireMenu(c, "labor") || !requireAction(c, "labor:edit")) return;
  const int64_t id = pathID(c);
  auto r = readStaffReq(c);
  if (!r || Trim(r->name).empty()) return failInput(c, "员工姓名不能为空");
  if (auto msg = validate(*r)) return failInput(c, *msg);
  const int64_t status = r->status == 0 ? 0 : 1;

  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto old = FindStaff(*tx, id);
  if (!old.ok()) return failErr(c, old.status());
  if (!*old) return failInput(c, kNoStaff);
  auto ponds = PondIdsText(*tx, r->pond_ids);
  if (!ponds.ok()) return failErr(c, ponds.status());
  if (!*ponds) return failInput(c, kNoPond);
  auto id_card = Codec(c).ForEdit((*old)->id_card_enc, r->id_card);
  if (!id_card.ok()) return failErr(c, id_card.status());
  auto up = tx->Exec(
      "UPDATE staff SET name = ?, post = ?, pond_ids = ?, daily_wage = ?, phone = ?, "
      "id_card_enc = ?, entry_date = ?, status = ?, updated_at = ? WHERE id = ? AND is_deleted = 0",
      {r->name, r->post, **ponds, r->daily_wage, r->phone, *id_card, r->entry_date, status, Now(),
       id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "修改", "员工：" + r->name, "修改员工信息");
  replyOK(c);
}

void deleteStaff(Ctx& c) {
  if (!requireMenu(c, "labor") || !requireAction(c, "labor:delete")) return;
  const int64_t id = pathID(c);
  auto tx = c.store().Begin();
  if (!tx.ok()) return failErr(c, tx.status());
  auto old = FindStaff(*tx, id);
  if (!old.ok()) return failErr(c, old.status());
  if (!*old) return failInput(c, kNoStaff);
  auto up = tx->Exec("UPDATE staff SET is_deleted = 1, updated_at = ? WHERE id = ?", {Now(), id});
  if (!up.ok()) return failErr(c, up.status());
  if (auto st = tx->Commit(); !st.ok()) return failErr(c, st);
  addLog(c, kModule, "删除", "员工：" + (*old)->name, "删除员工档案");
  replyOK(c);
}

}  // namespace

void RegisterStaffRoutes(Router& r) {
  r.Get("/staffs", listStaffs);
  r.Post("/staffs", createStaff);
  r.Put("/staffs/:id", updateStaff);
  r.Delete("/staffs/:id", deleteStaff);
}

}  // namespace tidemarsh::server
