// The pond services on a real database, without HTTP.
#include "internal/domain/pond.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/domain/pond_repository.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

constexpr const char* kNow = "2031-05-06 07:08:09";

PondInput Input(std::string pond_no) {
  PondInput in;
  in.pond_no = std::move(pond_no);
  in.name = in.pond_no + "号塘";
  in.area = 5;
  in.depth = 1.5;
  in.water_source = "河水";
  in.type = "土塘";
  return in;
}

PondFilter Filter(std::string keyword, std::string status = "", std::string species = "") {
  return PondFilter{std::move(keyword), std::move(status), std::move(species)};
}

// Creates and commits a pond; returns its id.
int64_t MakePond(db::Store& s, const std::string& pond_no) {
  auto tx = s.Begin();
  auto p = CreatePond(*tx, Input(pond_no), kNow);
  if (!p.ok() || !tx->Commit().ok()) ADD_FAILURE() << p.message();
  return p.ok() ? p->id : 0;
}

void AddBatch(db::Store& s, int64_t pond_id, const std::string& no, const std::string& species,
              const std::string& status, double est_weight = 0) {
  ASSERT_TRUE(s.Exec("INSERT INTO batch(batch_no, pond_id, species, stock_date, status, "
                     "est_weight) VALUES (?, ?, ?, '2031-01-01', ?, ?)",
                     {no, pond_id, species, status, est_weight})
                  .ok());
}

std::string StatusOf(db::Store& s, int64_t id) {
  return *s.QueryText("SELECT status FROM pond WHERE id = ?", {id});
}

TEST(PondService, WritesReadBackThroughTheRepository) {
  testing::TempStore t;
  PondInput in = Input("  W01 ");
  in.name = " W01号塘　";  // ends in a full-width blank
  in.aerator = " 叶轮 ";
  in.ph_max = 9;
  in.remark = "备注";
  auto tx = t->Begin();
  ASSERT_TRUE(tx.ok());
  auto made = CreatePond(*tx, in, kNow);
  ASSERT_TRUE(made.ok()) << made.message();
  auto found = PondRepository(*tx).Find(made->id);
  ASSERT_TRUE(found.ok() && found->has_value()) << found.message();
  const Pond& p = **found;
  // Every column lands in its field: code and name trimmed, other text as
  // given, zero limits defaulted.
  EXPECT_EQ(p.id, made->id);
  EXPECT_EQ(p.pond_no, "W01");
  EXPECT_EQ(p.name, "W01号塘");
  EXPECT_EQ(p.area, 5);
  EXPECT_EQ(p.depth, 1.5);
  EXPECT_EQ(p.water_source, "河水");
  EXPECT_EQ(p.type, "土塘");
  EXPECT_EQ(p.aerator, " 叶轮 ");
  EXPECT_EQ(p.ph_min, 6.5);
  EXPECT_EQ(p.ph_max, 9);
  EXPECT_EQ(p.do_min, 4);
  EXPECT_EQ(p.nh3_max, 0.5);
  EXPECT_EQ(p.status, kPondEmpty);
  EXPECT_EQ(p.remark, "备注");
  EXPECT_EQ(p.created_at, kNow);
  EXPECT_EQ(p.updated_at, kNow);
  EXPECT_FALSE(p.is_deleted);
  EXPECT_EQ(made->name, p.name);

  PondInput edit = Input("W01");
  edit.status = kPondUnderWatch;
  auto updated = UpdatePond(*tx, made->id, edit, "2031-05-07 00:00:00");
  ASSERT_TRUE(updated.ok()) << updated.message();
  auto again = PondRepository(*tx).Find(made->id);
  EXPECT_EQ((*again)->status, kPondUnderWatch);
  EXPECT_EQ((*again)->updated_at, "2031-05-07 00:00:00");
  EXPECT_EQ((*again)->created_at, kNow);
  ASSERT_TRUE(tx->Commit().ok());
}

TEST(PondService, RefusalsCarryTheirKindAndChangeNothing) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t a = MakePond(s, "R01");
  const int64_t b = MakePond(s, "R02");
  const int64_t gone = MakePond(s, "R03");
  {
    auto tx = s.Begin();
    ASSERT_TRUE(DeletePond(*tx, gone, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  AddBatch(s, a, "RB1", "草鱼", kPondFarming);
  const int64_t ponds = *s.QueryInt("SELECT COUNT(*) FROM pond");

  PondInput bad = Input("R09");
  bad.depth = 9;
  struct Case {
    const char* what;
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    std::string message;  // "" for the engine's text
  } cases[] = {
      {"rule", [&](auto& tx) { return CreatePond(tx, bad, kNow).status(); },
       ErrorKind::kInvalidInput, "平均水深需在 0.5—5.0 米之间"},
      {"code taken", [&](auto& tx) { return CreatePond(tx, Input("R02"), kNow).status(); },
       ErrorKind::kInvalidInput, "塘口编号已存在"},
      {"code of a deleted pond",
       [&](auto& tx) { return CreatePond(tx, Input("R03"), kNow).status(); },
       ErrorKind::kInvalidInput, "塘口编号已存在"},
      {"edit to a taken code",
       [&](auto& tx) { return UpdatePond(tx, b, Input("R01"), kNow).status(); },
       ErrorKind::kConflict, ""},
      {"edit of a deleted pond",
       [&](auto& tx) { return UpdatePond(tx, gone, Input("R03"), kNow).status(); },
       ErrorKind::kNotFound, "塘口不存在"},
      {"edit of no pond", [&](auto& tx) { return UpdatePond(tx, 0, Input("R08"), kNow).status(); },
       ErrorKind::kNotFound, "塘口不存在"},
      {"delete while farmed", [&](auto& tx) { return DeletePond(tx, a, kNow).status(); },
       ErrorKind::kConflict, "该塘口存在在养批次，不能删除，可改为停用或待清塘"},
      {"delete twice", [&](auto& tx) { return DeletePond(tx, gone, kNow).status(); },
       ErrorKind::kNotFound, "塘口不存在"},
  };
  for (const auto& c : cases) {
    auto tx = s.Begin();
    ASSERT_TRUE(tx.ok());
    Status st = c.run(*tx);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    if (!c.message.empty()) {
      EXPECT_EQ(st.message(), c.message) << c.what;
    }
  }
  EXPECT_EQ(*s.QueryInt("SELECT COUNT(*) FROM pond"), ponds);
  EXPECT_EQ(*s.QueryText("SELECT pond_no FROM pond WHERE id = ?", {b}), "R02");
  EXPECT_EQ(*s.QueryInt("SELECT is_deleted FROM pond WHERE id = ?", {a}), 0);

  // A finished batch no longer holds the pond.
  ASSERT_TRUE(s.Exec("UPDATE batch SET status = '已出完' WHERE batch_no = 'RB1'").ok());
  auto tx = s.Begin();
  auto removed = DeletePond(*tx, a, kNow);
  ASSERT_TRUE(removed.ok()) << removed.message();
  EXPECT_EQ(removed->name, "R01号塘");
  EXPECT_FALSE(PondRepository(*tx).FindLive(a)->has_value());
  EXPECT_TRUE(PondRepository(*tx).Find(a)->has_value());
}

TEST(PondService, StatusMovesOfTheOtherRecords) {
  testing::TempStore t;
  db::Store& s = t.store();
  // A water alarm or a disease case watches only a farmed pond.
  for (const char* from : {kPondEmpty, kPondFarming, kPondAwaitingCleaning, kPondUnderWatch}) {
    const int64_t id = MakePond(s, std::string("S-") + from);
    ASSERT_TRUE(s.Exec("UPDATE pond SET status = ? WHERE id = ?", {std::string(from), id}).ok());
    auto tx = s.Begin();
    ASSERT_TRUE(WatchPond(*tx, id, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
    EXPECT_EQ(StatusOf(s, id), from == std::string(kPondFarming) ? kPondUnderWatch : from) << from;
  }

  // A pond is released only when its last farmed batch ends.
  const int64_t id = MakePond(s, "S-REL");
  AddBatch(s, id, "SB1", "草鱼", kPondFarming);
  AddBatch(s, id, "SB2", "鲢鱼", kPondFarming);
  {
    auto tx = s.Begin();
    ASSERT_TRUE(MarkPondFarming(*tx, id, kNow).ok());
    ASSERT_TRUE(tx->Exec("UPDATE batch SET status = '已出完' WHERE batch_no = 'SB1'").ok());
    ASSERT_TRUE(ReleasePond(*tx, id, kPondAwaitingCleaning, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  EXPECT_EQ(StatusOf(s, id), kPondFarming);
  {
    auto tx = s.Begin();
    ASSERT_TRUE(tx->Exec("UPDATE batch SET is_deleted = 1 WHERE batch_no = 'SB2'").ok());
    ASSERT_TRUE(ReleasePond(*tx, id, kPondEmpty, "2031-06-01 00:00:00").ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  EXPECT_EQ(StatusOf(s, id), kPondEmpty);
  EXPECT_EQ(*s.QueryText("SELECT updated_at FROM pond WHERE id = ?", {id}), "2031-06-01 00:00:00");
}

TEST(PondService, ListFiltersScopeAndPages) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t a = MakePond(s, "L%1");
  const int64_t b = MakePond(s, "L_2");
  const int64_t c = MakePond(s, "LX3");
  AddBatch(s, a, "LB1", "草鱼", "已出完");
  AddBatch(s, b, "LB2", "鳗鱼", kPondFarming, 40);
  AddBatch(s, b, "LB3", "鲈鱼", kPondFarming, 60);
  ASSERT_TRUE(s.Exec("UPDATE pond SET status = '待清塘' WHERE id = ?", {c}).ok());

  auto conn = s.Acquire();
  auto ids = [&](const PondScope& scope, PondFilter f, db::Page page = {}) {
    std::vector<int64_t> out;
    auto l = ListPonds(conn, scope, f, page);
    EXPECT_TRUE(l.ok()) << l.message();
    if (l.ok()) {
      for (const auto& row : l->list) out.push_back(row["id"].get<int64_t>());
    }
    return std::pair{out, l.ok() ? l->total : -1};
  };
  using V = std::vector<int64_t>;
  struct Case {
    const char* what;
    PondScope scope;
    PondFilter filter;
    V want;
  } cases[] = {
      {"keyword, trimmed", PondScope::Every(), Filter(" L "), V{a, c, b}},
      {"% is literal", PondScope::Every(), Filter("%"), V{a}},
      {"_ is literal", PondScope::Every(), Filter("L_"), V{b}},
      {"by name too", PondScope::Every(), Filter("LX3号"), V{c}},
      {"status", PondScope::Every(), Filter("L", "待清塘"), V{c}},
      {"species of a finished batch", PondScope::Every(), Filter("L", "", "草鱼"), V{a}},
      {"worker's ponds", PondScope::Only({b, c}), Filter("L"), V{c, b}},
      {"worker without ponds", PondScope::Only({}), Filter(""), V{}},
  };
  for (const auto& k : cases) {
    auto [got, total] = ids(k.scope, k.filter);
    EXPECT_EQ(got, k.want) << k.what;
    EXPECT_EQ(total, static_cast<int64_t>(k.want.size())) << k.what;
  }
  // Pages by pond_no; the total counts every page.
  auto [second, total] = ids(PondScope::Every(), Filter("L"), db::Page{2, 2});
  EXPECT_EQ(second, V{b});
  EXPECT_EQ(total, 3);

  auto page = ListPonds(conn, PondScope::Every(), Filter("L_2"), {});
  ASSERT_TRUE(page.ok());
  const db::Json& row = page->list[0];
  EXPECT_EQ(row["batch_no"], "LB3");  // the newest farmed batch
  EXPECT_EQ(row["species"], "鲈鱼");
  EXPECT_EQ(row["stock_weight"], 100.0);
  auto none = ListPonds(conn, PondScope::Every(), Filter("L%1"), {});
  EXPECT_TRUE(none->list[0]["batch_no"].is_null());

  auto options = PondOptions(conn, PondScope::Only({c, a}));
  ASSERT_TRUE(options.ok());
  ASSERT_EQ(options->size(), 2u);
  EXPECT_EQ((*options)[0].dump(),
            R"({"id":)" + std::to_string(a) +
                R"(,"pond_no":"L%1","name":"L%1号塘","status":"空塘","area":5.0})");
}

}  // namespace
}  // namespace tidemarsh::domain
