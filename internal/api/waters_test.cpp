#include <gtest/gtest.h>

#include "internal/api/health_fixture.h"

namespace tidemarsh::api {
namespace {

class WaterApi : public HealthApi {
 protected:
  Json Body(int64_t pond, double ph, double d, double nh3, double no2,
            const std::string& time = "2025-03-08 08:30:00") {
    return Json{{"log_time", time}, {"pond_id", pond}, {"temp", 25.5}, {"ph", ph},
                {"do", d},          {"nh3", nh3},      {"no2", no2},   {"transparency", 30},
                {"remark", "巡塘"}, {"operator", ""}};
  }
  Answer Create(const Json& body, const std::string& token = "") {
    return srv_.Post("/waters", body.dump(), token.empty() ? admin_ : token);
  }
  int64_t CreateId(const Json& body) {
    Answer a = Create(body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return Int("SELECT MAX(id) FROM water_log");
  }
};

TEST_F(WaterApi, AlarmingRecordIsJudgedAndPutsAFarmingPondUnderWatch) {
  const int64_t farming = AddPond("一号", "养殖中");
  const int64_t idle = AddPond("二号", "待清塘");
  const int64_t logs = LogRows("水质监测");

  Answer a = Create(Body(farming, 9.0, 3.5, 0.6, 0.2));
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.data()["result"], "pH偏高；溶氧偏低；氨氮偏高；亚硝酸盐偏高");
  EXPECT_EQ(PondStatus(farming), "病害观察");
  Json row = Rows("SELECT * FROM water_log WHERE id = (SELECT MAX(id) FROM water_log)")[0];
  EXPECT_EQ(row["result"], a.data()["result"]);
  EXPECT_EQ(row["operator"], "系统管理员") << "an empty operator becomes the signed-in name";
  EXPECT_EQ(row["log_time"], "2025-03-08 08:30:00");
  EXPECT_EQ(LogRows("水质监测"), logs + 1);
  EXPECT_EQ(Text("SELECT detail FROM sys_log ORDER BY id DESC LIMIT 1"),
            "pH 9.00，溶氧 3.50，氨氮 0.60，结论：pH偏高；溶氧偏低；氨氮偏高；亚硝酸盐偏高");
  EXPECT_EQ(Text("SELECT target FROM sys_log ORDER BY id DESC LIMIT 1"),
            "塘口 ID：" + std::to_string(farming));

  ASSERT_EQ(Create(Body(idle, 9.0, 5, 0.2, 0.05)).status, 200);
  EXPECT_EQ(PondStatus(idle), "待清塘");

  const int64_t calm = AddPond("三号", "养殖中");
  Answer ok = Create(Body(calm, 6.5, 4, 0.5, 0.15));
  EXPECT_EQ(ok.data()["result"], "正常");
  EXPECT_EQ(PondStatus(calm), "养殖中");
}

TEST_F(WaterApi, ThePondsOwnLimitsDecide) {
  const int64_t strict = AddPond("严格", "空塘", 7.0, 8.0, 5.0, 0.2);
  EXPECT_EQ(Create(Body(strict, 6.9, 4.5, 0.3, 0.05)).data()["result"],
            "pH偏低；溶氧偏低；氨氮偏高");
  // pH 0 is not measured; an oxygen of 0 is a reading, and low.
  EXPECT_EQ(Create(Body(strict, 0, 0, 0.1, 0.05)).data()["result"], "溶氧偏低");
}

TEST_F(WaterApi, OxygenNotMeasuredIsStoredAsNullAndSaidSo) {
  const int64_t pond = AddPond("一号", "空塘");
  Json absent = Body(pond, 7.2, 0, 0.2, 0.05);
  absent.erase("do");
  Json null = Body(pond, 7.2, 0, 0.2, 0.05);
  null["do"] = nullptr;
  for (const Json& body : {absent, null}) {
    Answer a = Create(body);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.data()["result"], "正常");
    EXPECT_TRUE(Rows("SELECT do FROM water_log WHERE id = (SELECT MAX(id) FROM water_log)")[0]["do"]
                    .is_null());
    EXPECT_EQ(Text("SELECT detail FROM sys_log ORDER BY id DESC LIMIT 1"),
              "pH 7.20，溶氧 未检测，氨氮 0.20，结论：正常");
  }
  // The list sends null; an edit to a measured value stores it.
  Json list = srv_.Get("/waters?pond_id=" + std::to_string(pond), admin_).data()["list"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0]["do"].is_null());
  const int64_t id = Int("SELECT MAX(id) FROM water_log");
  ASSERT_EQ(srv_.Put("/waters/" + std::to_string(id), Body(pond, 7.2, 3, 0.2, 0.05).dump(), admin_)
                .data()["result"],
            "溶氧偏低");
  EXPECT_EQ(Rows("SELECT do FROM water_log WHERE id = ?", {id})[0]["do"], 3);
  // A text is still refused.
  null["do"] = "5";
  EXPECT_EQ(Create(null).status, 400);
}

TEST_F(WaterApi, CreateAndEditRefuseTheSameBadValues) {
  const int64_t pond = AddPond("一号");
  const int64_t id = CreateId(Body(pond, 7.2, 5, 0.2, 0.05));
  struct Case {
    Json body;
    const char* message;
  } cases[] = {
      {Body(pond, 14.5, 5, 0.2, 0.05), "pH 值应在 0—14 之间"},
      {Body(pond, -1, 5, 0.2, 0.05), "pH 值应在 0—14 之间"},
      {Body(pond, 7, -0.1, 0.2, 0.05), "检测指标不能为负数"},
      {Body(pond, 7, 5, -0.2, 0.05), "检测指标不能为负数"},
      {Body(pond, 7, 5, 0.2, -0.05), "检测指标不能为负数"},
      {Body(pond, 7, 1e308, 0.2, 0.05), "检测指标超出可录入范围"},
      {Body(0, 7, 5, 0.2, 0.05), "检测时间与塘口不能为空"},
      {Body(-3, 7, 5, 0.2, 0.05), "检测时间与塘口不能为空"},
      {Body(pond, 7, 5, 0.2, 0.05, ""), "检测时间与塘口不能为空"},
      {Body(pond, 7, 5, 0.2, 0.05, "2025-03-08"), "检测时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {Body(pond, 7, 5, 0.2, 0.05, "2025-02-30 08:00:00"), "检测时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {Body(pond, 7, 5, 0.2, 0.05, "2025-3-8 08:00:00"), "检测时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {Body(pond, 7, 5, 0.2, 0.05, "2025-03-08T08:00:00"), "检测时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {Body(pond, 7, 5, 0.2, 0.05, "2025-03-08 24:00:00"), "检测时间格式应为 YYYY-MM-DD HH:MM:SS"},
      {Body(999999, 7, 5, 0.2, 0.05), "塘口不存在"},
  };
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    Answer created = Create(c.body);
    EXPECT_EQ(created.status, 400) << c.body.dump();
    EXPECT_EQ(created.message(), c.message) << c.body.dump();
    EXPECT_EQ(created.body["code"], "INVALID_INPUT");
    Answer edited = srv_.Put("/waters/" + std::to_string(id), c.body.dump(), admin_);
    EXPECT_EQ(edited.status, 400) << c.body.dump();
    EXPECT_EQ(edited.message(), c.message) << c.body.dump();
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WaterApi, EditReEvaluatesAgainstTheNewPondAndLeavesPondStatus) {
  const int64_t a = AddPond("甲", "养殖中");
  const int64_t b = AddPond("乙", "养殖中", 7.5, 8.8, 4.0, 0.5);
  const int64_t id = CreateId(Body(a, 7.2, 5, 0.2, 0.05));
  Json body = Body(b, 7.2, 5, 0.2, 0.05, "2025-03-09 09:00:00");
  body["operator"] = "";
  Answer e = srv_.Put("/waters/" + std::to_string(id), body.dump(), admin_);
  ASSERT_EQ(e.status, 200) << e.raw;
  EXPECT_EQ(e.data()["result"], "pH偏低");
  EXPECT_EQ(PondStatus(b), "养殖中");
  Json row = Rows("SELECT * FROM water_log WHERE id = ?", {id})[0];
  EXPECT_EQ(row["pond_id"], b);
  EXPECT_EQ(row["log_time"], "2025-03-09 09:00:00");
  EXPECT_EQ(row["result"], "pH偏低");
  EXPECT_EQ(row["operator"], "") << "edit stores the operator as received";
  EXPECT_EQ(Text("SELECT target FROM sys_log ORDER BY id DESC LIMIT 1"),
            "水质记录 ID：" + std::to_string(id));
}

TEST_F(WaterApi, MissingOrDeletedRecordsAreRefusedWithoutALogRow) {
  const int64_t pond = AddPond("一号");
  const int64_t id = CreateId(Body(pond, 7.2, 5, 0.2, 0.05));
  Answer del = srv_.Delete("/waters/" + std::to_string(id), admin_);
  ASSERT_EQ(del.status, 200) << del.raw;
  EXPECT_EQ(del.data()["ok"], true);
  EXPECT_EQ(Int("SELECT is_deleted FROM water_log WHERE id = ?", {id}), 1);
  const std::string before = Snapshot();
  for (const std::string& path : {"/waters/" + std::to_string(id), std::string("/waters/999999"),
                                  std::string("/waters/abc")}) {
    Answer d = srv_.Delete(path, admin_);
    EXPECT_EQ(d.status, 400) << path;
    EXPECT_EQ(d.message(), "水质记录不存在") << path;
    Answer u = srv_.Put(path, Body(pond, 7.2, 5, 0.2, 0.05).dump(), admin_);
    EXPECT_EQ(u.status, 400) << path;
    EXPECT_EQ(u.message(), "水质记录不存在") << path;
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WaterApi, ListFiltersPagesAndJoinsThePond) {
  const int64_t pond = AddPond("东湖%塘");
  const int64_t other = AddPond("西湖");
  const struct {
    int64_t pond;
    const char* time;
    double ph;
    const char* op;
  } rows[] = {
      {pond, "2025-03-07 08:00:00", 7.2, "张三"},  {pond, "2025-03-08 23:59:59", 9.5, "李四"},
      {pond, "2025-03-09 00:00:00", 7.2, "张三"},  {pond, "2025-04-01 08:00:00", 6.0, "王五"},
      {other, "2025-03-08 12:00:00", 7.2, "赵六"},
  };
  for (const auto& r : rows) {
    Json b = Body(r.pond, r.ph, 5, 0.2, 0.05, r.time);
    b["operator"] = r.op;
    ASSERT_EQ(Create(b).status, 200);
  }
  auto list = [&](const std::string& q) {
    Answer a = srv_.Get("/waters?" + q, admin_);
    EXPECT_EQ(a.status, 200) << q << " " << a.raw;
    return a.data();
  };
  const std::string p = "pond_id=" + std::to_string(pond);
  Json all = list(p);
  ASSERT_EQ(all["total"], 4);
  EXPECT_EQ(all["list"][0]["log_time"], "2025-04-01 08:00:00") << "newest first";
  EXPECT_EQ(all["list"][0]["pond_name"], "东湖%塘");
  EXPECT_EQ(all["list"][0]["pond_no"], "T-东湖%塘");
  EXPECT_TRUE(all["list"][0].contains("transparency"));

  EXPECT_EQ(list(p + "&result=%E9%A2%84%E8%AD%A6")["total"], 2);    // 预警
  EXPECT_EQ(list(p + "&result=%E5%85%A8%E9%83%A8")["total"], 4);    // 全部
  EXPECT_EQ(list(p + "&result=%E6%AD%A3%E5%B8%B8")["total"], 2);    // 正常
  EXPECT_EQ(list(p + "&result=pH%E5%81%8F%E9%AB%98")["total"], 1);  // pH偏高
  EXPECT_EQ(list(p + "&date_to=2025-03-08")["total"], 2) << "the end day is included whole";
  EXPECT_EQ(list(p + "&date_from=2025-03-09")["total"], 2);
  EXPECT_EQ(list(p + "&date_from=2025-03-08&date_to=2025-03-08")["total"], 1);
  EXPECT_EQ(list(p + "&date=2025-03")["total"], 3);
  EXPECT_EQ(list(p + "&date=2025-03-09")["total"], 1);
  EXPECT_EQ(list("keyword=%20%E5%BC%A0%E4%B8%89%20")["total"], 2);  // " 张三 " by operator
  EXPECT_EQ(list("keyword=%E8%A5%BF%E6%B9%96")["total"], 1);        // 西湖 by pond name
  EXPECT_EQ(list("keyword=%25")["total"], 4) << "a % in the keyword matches only itself";
  Json page = list(p + "&page=2&pageSize=3");
  EXPECT_EQ(page["total"], 4);
  ASSERT_EQ(page["list"].size(), 1u);
  EXPECT_EQ(page["list"][0]["log_time"], "2025-03-07 08:00:00");
  EXPECT_EQ(page["has_next"], false);
  // The same page read from the last row of the page before it.
  Json first = list(p + "&pageSize=3");
  EXPECT_EQ(first["has_next"], true);
  EXPECT_EQ(first["capped"], false);
  Json after = list(
      p + "&page=2&pageSize=3&after_id=" + std::to_string(first["list"][2]["id"].get<int64_t>()));
  EXPECT_EQ(after["list"], page["list"]);
  EXPECT_EQ(after["has_next"], false);

  // A keyword of three characters or more goes through the keyword index,
  // which follows an edit of the operator.
  EXPECT_EQ(list("keyword=%E4%B8%9C%E6%B9%96%25")["total"], 4);  // 东湖% by pond name
  Json edited = Body(pond, 7.2, 5, 0.2, 0.05, "2025-03-07 08:00:00");
  edited["operator"] = "夜班巡塘员";
  const int64_t id = page["list"][0]["id"];
  ASSERT_EQ(srv_.Put("/waters/" + std::to_string(id), edited.dump(), admin_).status, 200);
  Json night = list("keyword=%E5%B7%A1%E5%A1%98%E5%91%98");  // 巡塘员
  ASSERT_EQ(night["total"], 1);
  EXPECT_EQ(night["list"][0]["id"], id);
  EXPECT_EQ(list("keyword=%E5%BC%A0%E4%B8%89")["total"], 1);  // 张三 no longer on it

  for (const char* bad :
       {"date_from=2025/03/01", "date_to=2025-02-30", "date=2025-3", "pond_id=abc"}) {
    Answer a = srv_.Get(std::string("/waters?") + bad, admin_);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_EQ(a.body["code"], "INVALID_INPUT") << bad;
  }
}

TEST_F(WaterApi, WorkerIsHeldToHisPondsOnEveryRoute) {
  const int64_t mine = AddPond("自管");
  const int64_t theirs = AddPond("他管");
  const int64_t my_rec = CreateId(Body(mine, 7.2, 5, 0.2, 0.05));
  const int64_t their_rec = CreateId(Body(theirs, 7.2, 5, 0.2, 0.05));
  const std::string w = Worker("[" + std::to_string(mine) + "]");

  Answer listed = srv_.Get("/waters", w);
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.data()["total"], 1);
  EXPECT_EQ(listed.data()["list"][0]["pond_id"], mine);

  const std::string before = Snapshot();
  // The scope is checked before the body is judged.
  EXPECT_EQ(Create(Body(theirs, 15, 5, 0.2, 0.05), w).status, 403);
  Answer denied = Create(Body(theirs, 7.2, 5, 0.2, 0.05), w);
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.message(), "仅可查看本人负责的塘口");
  // An edit is checked against the stored pond and against the body's pond.
  EXPECT_EQ(srv_.Put("/waters/" + std::to_string(their_rec), Body(mine, 7, 5, 0.2, 0.05).dump(), w)
                .status,
            403);
  EXPECT_EQ(
      srv_.Put("/waters/" + std::to_string(my_rec), Body(theirs, 7, 5, 0.2, 0.05).dump(), w).status,
      403);
  EXPECT_EQ(srv_.Delete("/waters/" + std::to_string(their_rec), w).status, 403);
  EXPECT_EQ(srv_.Delete("/waters/999999", w).status, 403);
  EXPECT_EQ(Snapshot(), before);

  EXPECT_EQ(Create(Body(mine, 7.2, 5, 0.2, 0.05), w).status, 200);
  EXPECT_EQ(
      srv_.Put("/waters/" + std::to_string(my_rec), Body(mine, 7, 5, 0.2, 0.05).dump(), w).status,
      200);
}

TEST_F(WaterApi, MenuAndActionKeysGuardTheRoutes) {
  const int64_t pond = AddPond("一号");
  const std::string warehouse = srv_.LoginAs("warehouse");
  EXPECT_EQ(srv_.Get("/waters", warehouse).status, 403);
  const std::string plain_worker = srv_.LoginAs("worker", "[" + std::to_string(pond) + "]");
  const int64_t id = CreateId(Body(pond, 7.2, 5, 0.2, 0.05));
  Answer e =
      srv_.Put("/waters/" + std::to_string(id), Body(pond, 7, 5, 0.2, 0.05).dump(), plain_worker);
  EXPECT_EQ(e.status, 403);
  EXPECT_EQ(e.message(), "当前账号无此操作权限");
  EXPECT_EQ(srv_.Delete("/waters/" + std::to_string(id), plain_worker).status, 403);
  EXPECT_EQ(srv_.Get("/waters", "").status, 401);
}

}  // namespace
}  // namespace tidemarsh::api
