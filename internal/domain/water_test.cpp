// The water evaluation and the water services on a real database, without HTTP.
#include "internal/domain/water.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/domain/water_repository.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

WaterValues Values(double ph, std::optional<double> d, double nh3, double no2) {
  WaterValues v;
  v.temp = 25;
  v.ph = ph;
  v.do_ = d;
  v.nh3 = nh3;
  v.no2 = no2;
  v.transparency = 30;
  return v;
}

TEST(WaterEvaluation, FindingsInFixedOrder) {
  const WaterLimits pond;  // 6.5 to 8.8, DO at least 4, NH3 at most 0.5
  struct Case {
    double ph;
    std::optional<double> d;
    double nh3, no2;
    const char* result;
  } cases[] = {
      {9.0, 3.5, 0.6, 0.2, "pH偏高；溶氧偏低；氨氮偏高；亚硝酸盐偏高"},
      {7.2, 5, 0.2, 0.05, "正常"},
      {6.5, 4, 0.5, 0.15, "正常"},  // equal to a limit is normal
      {8.8, 4, 0.5, 0.16, "亚硝酸盐偏高"},
      {6.4, 5, 0.2, 0.05, "pH偏低"},
      {0, std::nullopt, 0, 0, "正常"},  // pH 0 and no oxygen: not measured
      {7.2, 0, 0.2, 0.05, "溶氧偏低"},  // a measured 0 is judged
      {14.5, 5, 0.2, 0.05, "pH偏高"},
      {7, 3.99, 0.51, 0, "溶氧偏低；氨氮偏高"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EvaluateWater(pond, Values(c.ph, c.d, c.nh3, c.no2)), c.result)
        << c.ph << " " << c.d.value_or(-1) << " " << c.nh3 << " " << c.no2;
}

TEST(WaterEvaluation, UsesThePondsOwnLimits) {
  WaterLimits strict{7.0, 8.0, 5.0, 0.2};
  EXPECT_EQ(EvaluateWater(strict, Values(6.9, 4.5, 0.3, 0.1)), "pH偏低；溶氧偏低；氨氮偏高");
  EXPECT_EQ(EvaluateWater(strict, Values(8.1, 5, 0.2, 0.1)), "pH偏高");
}

TEST(WaterEvaluation, ValueRules) {
  struct Case {
    WaterValues v;
    const char* error;
  } cases[] = {
      {Values(7, 5, 0.2, 0.05), ""},
      {Values(0, 0, 0, 0), ""},
      {Values(14, 30, 20, 20), ""},
      {Values(14.01, 5, 0.2, 0.05), "pH 值应在 0—14 之间"},
      {Values(-0.1, 5, 0.2, 0.05), "pH 值应在 0—14 之间"},
      {Values(7, -1, 0.2, 0.05), "检测指标不能为负数"},
      {Values(7, 5, -0.2, 0.05), "检测指标不能为负数"},
      {Values(7, 5, 0.2, -0.05), "检测指标不能为负数"},
      {Values(7, 1e308, 0.2, 0.05), "检测指标超出可录入范围"},
      {Values(7, 5, 0.2, 21), "检测指标超出可录入范围"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckWaterValues(c.v).message(), c.error);
  WaterValues v = Values(7, 5, 0.2, 0.05);
  v.transparency = -1;
  EXPECT_EQ(CheckWaterValues(v).message(), "检测指标不能为负数");
  v.transparency = 30;
  v.temp = 1e308;
  EXPECT_EQ(CheckWaterValues(v).message(), "水温应在 -10—60℃ 之间");
  v.temp = -12;
  EXPECT_EQ(CheckWaterValues(v).message(), "水温应在 -10—60℃ 之间");
}

constexpr const char* kNow = "2031-05-06 07:08:09";

// A pond of its own, farmed or not, with the default limits; returns its id.
int64_t AddPond(db::Store& s, const std::string& no, const char* status = kPondFarming) {
  EXPECT_TRUE(s.Exec("INSERT INTO pond(pond_no, name, area, depth, status, ph_min, ph_max, "
                     "do_min, nh3_max) VALUES (?, ?, 5, 1.5, ?, 6.5, 8.8, 4, 0.5)",
                     {no, no + "号塘", std::string(status)})
                  .ok());
  return *s.QueryInt("SELECT MAX(id) FROM pond");
}

WaterInput Input(int64_t pond, const char* time, WaterValues v, std::string who = "张三") {
  WaterInput in;
  in.log_time = time;
  in.pond_id = pond;
  in.values = v;
  in.remark = "早班";
  in.operator_name = std::move(who);
  return in;
}

int64_t Make(db::Store& s, WaterInput in) {
  auto tx = s.Begin();
  auto w = CreateWater(*tx, std::move(in), kNow);
  if (!w.ok() || !tx->Commit().ok()) {
    ADD_FAILURE() << w.message();
    return 0;
  }
  return w->id;
}

std::string PondStatus(db::Store& s, int64_t id) {
  return *s.QueryText("SELECT status FROM pond WHERE id = ?", {id});
}

TEST(WaterService, WritesReadBackAndAlarmsWatchAFarmedPond) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t farmed = AddPond(s, "WF");
  const int64_t empty = AddPond(s, "WE", kPondEmpty);
  auto tx = s.Begin();
  auto w = CreateWater(*tx, Input(farmed, "2031-05-06 08:00:00", Values(9.0, 3.5, 0.6, 0.2)), kNow);
  ASSERT_TRUE(w.ok()) << w.message();
  auto found = WaterRepository(*tx).FindLive(w->id);
  ASSERT_TRUE(found.ok() && found->has_value());
  const WaterRecord& r = **found;
  EXPECT_EQ(r.log_time, "2031-05-06 08:00:00");
  EXPECT_EQ(r.pond_id, farmed);
  EXPECT_EQ(r.values.temp, 25);
  EXPECT_EQ(r.values.ph, 9.0);
  EXPECT_EQ(r.values.do_, 3.5);
  EXPECT_EQ(r.values.nh3, 0.6);
  EXPECT_EQ(r.values.no2, 0.2);
  EXPECT_EQ(r.values.transparency, 30);
  EXPECT_EQ(r.result, "pH偏高；溶氧偏低；氨氮偏高；亚硝酸盐偏高");
  EXPECT_EQ(r.remark, "早班");
  EXPECT_EQ(r.operator_name, "张三");
  EXPECT_EQ(r.created_at, kNow);
  EXPECT_EQ(r.updated_at, kNow);
  EXPECT_EQ(w->result, r.result);
  // An alarm of an empty pond leaves it as it is.
  ASSERT_TRUE(
      CreateWater(*tx, Input(empty, "2031-05-06 08:00:00", Values(9.0, 5, 0.2, 0.05)), kNow).ok());
  ASSERT_TRUE(tx->Commit().ok());
  EXPECT_EQ(PondStatus(s, farmed), kPondUnderWatch);
  EXPECT_EQ(PondStatus(s, empty), kPondEmpty);

  // An edit judges again, against the pond's limits as they are now, and
  // moves no pond status.
  ASSERT_TRUE(s.Exec("UPDATE pond SET status = ?, ph_max = 9.5 WHERE id = ?",
                     {std::string(kPondFarming), farmed})
                  .ok());
  auto tx2 = s.Begin();
  auto edited =
      UpdateWater(*tx2, w->id, Input(farmed, "2031-05-06 09:00:00", Values(9.0, 5, 0.2, 0.05), ""),
                  "2031-05-07 00:00:00");
  ASSERT_TRUE(edited.ok()) << edited.message();
  EXPECT_EQ(edited->result, kWaterNormal);
  auto again = **WaterRepository(*tx2).FindLive(w->id);
  EXPECT_EQ(again.result, kWaterNormal);
  EXPECT_EQ(again.operator_name, "");  // as sent: an edit takes no default
  EXPECT_EQ(again.created_at, kNow);
  EXPECT_EQ(again.updated_at, "2031-05-07 00:00:00");
  ASSERT_TRUE(tx2->Commit().ok());
  EXPECT_EQ(PondStatus(s, farmed), kPondFarming);
}

TEST(WaterService, AFailedWatchLeavesTheRecordSaved) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t pond = AddPond(s, "WT");
  ASSERT_TRUE(s.Exec("CREATE TRIGGER refuse_pond BEFORE UPDATE OF status ON pond "
                     "BEGIN SELECT RAISE(ABORT, 'pond locked'); END")
                  .ok());
  const int64_t id = Make(s, Input(pond, "2031-05-06 08:00:00", Values(9.0, 5, 0.2, 0.05)));
  EXPECT_GT(id, 0);
  EXPECT_EQ(PondStatus(s, pond), kPondFarming);
}

TEST(WaterService, RefusalsCarryTheirKindAndChangeNothing) {
  testing::TempStore t;
  db::Store& s = t.store();
  const int64_t pond = AddPond(s, "WR");
  const int64_t other = AddPond(s, "WO");
  const int64_t rec = Make(s, Input(pond, "2031-05-06 08:00:00", Values(7, 5, 0.2, 0.05)));
  const int64_t gone = Make(s, Input(pond, "2031-05-06 09:00:00", Values(7, 5, 0.2, 0.05)));
  {
    auto tx = s.Begin();
    ASSERT_TRUE(DeleteWater(*tx, gone, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  ASSERT_TRUE(s.Exec("UPDATE pond SET is_deleted = 1 WHERE id = ?", {other}).ok());
  const std::string before = s.Query("SELECT * FROM water_log ORDER BY id")->dump() +
                             s.Query("SELECT * FROM pond ORDER BY id")->dump();
  const WaterValues ok = Values(7, 5, 0.2, 0.05);
  struct Case {
    const char* what;
    std::function<Status(db::Store::Tx&)> run;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"no pond",
       [&](auto& tx) {
         return CreateWater(tx, Input(0, "2031-05-06 08:00:00", ok), kNow).status();
       },
       ErrorKind::kInvalidInput, "检测时间与塘口不能为空"},
      {"bad time",
       [&](auto& tx) { return CreateWater(tx, Input(pond, "2031-05-06", ok), kNow).status(); },
       ErrorKind::kInvalidInput, "检测时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {"after today",
       [&](auto& tx) {
         return CreateWater(tx, Input(pond, "2031-05-07 00:00:00", ok), kNow).status();
       },
       ErrorKind::kInvalidInput, "检测时间不能晚于今天"},
      {"pH out of range",
       [&](auto& tx) {
         return CreateWater(tx, Input(pond, "2031-05-06 08:00:00", Values(14.5, 5, 0.2, 0.05)),
                            kNow)
             .status();
       },
       ErrorKind::kInvalidInput, "pH 值应在 0—14 之间"},
      {"deleted pond",
       [&](auto& tx) {
         return CreateWater(tx, Input(other, "2031-05-06 08:00:00", ok), kNow).status();
       },
       ErrorKind::kInvalidInput, "塘口不存在"},
      {"edit into a deleted pond",
       [&](auto& tx) {
         return UpdateWater(tx, rec, Input(other, "2031-05-06 08:00:00", ok), kNow).status();
       },
       ErrorKind::kInvalidInput, "塘口不存在"},
      {"edit of a deleted record",
       [&](auto& tx) {
         return UpdateWater(tx, gone, Input(pond, "2031-05-06 08:00:00", ok), kNow).status();
       },
       ErrorKind::kNotFound, "水质记录不存在"},
      {"delete twice", [&](auto& tx) { return DeleteWater(tx, gone, kNow).status(); },
       ErrorKind::kNotFound, "水质记录不存在"},
  };
  for (const auto& c : cases) {
    auto tx = s.Begin();
    ASSERT_TRUE(tx.ok());
    Status st = c.run(*tx);
    EXPECT_EQ(st.kind(), c.kind) << c.what << ": " << st.message();
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  EXPECT_EQ(s.Query("SELECT * FROM water_log ORDER BY id")->dump() +
                s.Query("SELECT * FROM pond ORDER BY id")->dump(),
            before);
  // A record keeps a pond deleted since, and is judged by that pond's limits.
  ASSERT_TRUE(s.Exec("UPDATE water_log SET pond_id = ? WHERE id = ?", {other, rec}).ok());
  auto tx = s.Begin();
  auto kept =
      UpdateWater(*tx, rec, Input(other, "2031-05-06 08:00:00", Values(9, 5, 0.2, 0.05)), kNow);
  ASSERT_TRUE(kept.ok()) << kept.message();
  EXPECT_EQ(kept->result, "pH偏高");
}

TEST(WaterService, ListFiltersScopeAndPages) {
  testing::TempStore t;
  db::Store& s = t.store();
  ASSERT_TRUE(s.Exec("DELETE FROM water_log").ok());
  const int64_t a = AddPond(s, "西湖");
  const int64_t b = AddPond(s, "东湖");
  const WaterValues ok = Values(7, 5, 0.2, 0.05);
  const int64_t r1 = Make(s, Input(a, "2031-03-01 08:00:00", ok, "张三"));
  const int64_t r2 = Make(s, Input(a, "2031-03-08 23:59:59", Values(9, 5, 0.2, 0.05), "李_四"));
  const int64_t r3 = Make(s, Input(b, "2031-03-09 00:00:00", ok, "王%五"));
  const int64_t r4 = Make(s, Input(b, "2031-04-02 08:00:00", Values(7, 3, 0.2, 0.05), "张三"));
  using V = std::vector<int64_t>;
  auto filter = [](std::function<void(WaterFilter&)> set) {
    WaterFilter f;
    set(f);
    return f;
  };
  struct Case {
    const char* what;
    PondScope scope;
    WaterFilter filter;
    V want;
  } cases[] = {
      {"all, newest first", PondScope::Every(), {}, V{r4, r3, r2, r1}},
      {"month", PondScope::Every(), filter([](auto& f) { f.date = "2031-03"; }), V{r3, r2, r1}},
      {"day", PondScope::Every(), filter([](auto& f) { f.date = "2031-03-08"; }), V{r2}},
      {"to the end of the day", PondScope::Every(),
       filter([](auto& f) { f.date_from = "2031-03-02", f.date_to = "2031-03-08"; }), V{r2}},
      {"pond", PondScope::Every(), filter([&](auto& f) { f.pond_id = b; }), V{r4, r3}},
      {"warnings", PondScope::Every(), filter([](auto& f) { f.result = "预警"; }), V{r4, r2}},
      {"all results", PondScope::Every(), filter([](auto& f) { f.result = "全部"; }),
       V{r4, r3, r2, r1}},
      {"one result", PondScope::Every(), filter([](auto& f) { f.result = "溶氧偏低"; }), V{r4}},
      {"operator, trimmed", PondScope::Every(), filter([](auto& f) { f.keyword = " 张三 "; }),
       V{r4, r1}},
      {"pond name", PondScope::Every(), filter([](auto& f) { f.keyword = "西湖"; }), V{r2, r1}},
      {"% is literal", PondScope::Every(), filter([](auto& f) { f.keyword = "%"; }), V{r3}},
      {"_ is literal", PondScope::Every(), filter([](auto& f) { f.keyword = "_"; }), V{r2}},
      {"worker's ponds", PondScope::Only({b}), {}, V{r4, r3}},
      {"worker without ponds", PondScope::Only({}), {}, V{}},
  };
  auto conn = s.Acquire();
  for (const auto& k : cases) {
    auto got = ListWaters(conn, k.scope, k.filter, {});
    ASSERT_TRUE(got.ok()) << k.what << ": " << got.message();
    V ids;
    for (const auto& row : got->list) ids.push_back(row["id"].get<int64_t>());
    EXPECT_EQ(ids, k.want) << k.what;
    EXPECT_EQ(got->total, static_cast<int64_t>(k.want.size())) << k.what;
  }
  auto page = ListWaters(conn, PondScope::Every(), {}, db::Page{2, 3});
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->list.size(), 1u);
  EXPECT_EQ(page->total, 4);
  EXPECT_EQ(page->list[0]["pond_name"], "西湖号塘");
  EXPECT_EQ(page->list[0]["pond_no"], "西湖");
  for (const char* bad : {"2031-3", "2031-02-30"}) {
    EXPECT_EQ(
        ListWaters(conn, PondScope::Every(), filter([&](auto& f) { f.date = bad; }), {}).kind(),
        ErrorKind::kInvalidInput)
        << bad;
  }
  EXPECT_EQ(
      ListWaters(conn, PondScope::Every(), filter([](auto& f) { f.date_to = "2031/03/01"; }), {})
          .message(),
      "结束日期格式应为 YYYY-MM-DD");
}

}  // namespace
}  // namespace tidemarsh::domain
