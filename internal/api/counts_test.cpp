// The count ledger's routes: who may record deaths and stocktakes, on which
// ponds, and what a refusal answers.
#include <gtest/gtest.h>

#include "internal/api/records_testing.h"

namespace tidemarsh::api {
namespace {

using namespace records_testing;

// Two ponds with one farming batch each: 10000 fish in pond and 2000 in other_pond. Members
// initialise in declaration order, so the server must come before the login, the token before the
// ponds and each pond before its batch; reordering them would use values that are not yet set.
struct Farm {
  TestServer t;
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "C01");
  int64_t batch = MakeBatch(t, admin, pond, 10000, "50 g", 0, "2026-01-05");
  int64_t other_pond = MakePond(t, admin, "C02");
  int64_t other_batch = MakeBatch(t, admin, other_pond, 2000, "50 g", 0, "2026-01-05");

  // Leaves batch_id out, so the route has to find the pond's batch itself; a test that wants to
  // name a batch adds the key afterwards. The fixed date lies after the stocking on 2026-01-05 and
  // so passes the date checks.
  static Json Death(int64_t pond_id, int64_t qty) {
    return Json{
        {"pond_id", pond_id}, {"death_date", "2026-02-01"}, {"qty", qty}, {"cause", "缺氧浮头"}};
  }
  std::string Ledger(int64_t id) const { return "/batches/" + std::to_string(id) + "/ledger"; }
  // Asks the ledger route as admin, so a worker's pond limits never affect the figure. A failed
  // read gives -1, which no test expects, instead of reading into an error body.
  int64_t Standing(int64_t id) {
    Answer a = t.Get(Ledger(id), admin);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.status == 200 ? a.data()["standing"].get<int64_t>() : -1;
  }
};

TEST(Counts, AWorkerRecordsDeathsOnHisPondsOnlyAndReadsTheirLedgers) {
  Farm f;
  // The role gets add and edit but no delete action, which is what the "delete without the key"
  // case below relies on.
  ASSERT_EQ(
      f.t.Put("/roles/worker", R"({"menus":["feed"],"actions":["feed:add","feed:edit"]})", f.admin)
          .status,
      200);
  // The second argument is a JSON array of pond ids, here just other_pond.
  const std::string worker = f.t.LoginAs("worker", "[" + std::to_string(f.other_pond) + "]");

  // His pond, no batch named: the pond's batch in farming.
  Answer mine = f.t.Post("/mortality", Farm::Death(f.other_pond, 150).dump(), worker);
  ASSERT_EQ(mine.status, 200) << mine.raw;
  EXPECT_EQ(mine.data()["batch_id"], f.other_batch);
  EXPECT_EQ(f.Standing(f.other_batch), 1850);
  // The rate is stored on the batch as a percentage and is already up to date after the post: 1850
  // / 2000 × 100 = 92.5.
  EXPECT_EQ(
      *f.t.store().QueryFloat("SELECT survival_rate FROM batch WHERE id = ?", {f.other_batch}),
      92.5);

  // Another pond, by body or by a batch of it; its ledger and its entries.
  Answer theirs = f.t.Post("/mortality", Farm::Death(f.pond, 10).dump(), f.admin);
  ASSERT_EQ(theirs.status, 200) << theirs.raw;
  const std::string theirs_path = "/mortality/" + std::to_string(theirs.data()["id"].get<int>());
  // The pond is the worker's own but the batch belongs to the other one. The pond check passes, so
  // the mismatch is answered as a bad request (400) and not as a denial (403).
  Json into = Farm::Death(f.other_pond, 10);
  into["batch_id"] = f.batch;
  // The requests are sent in order while this array is being initialised; the loop below just
  // compares the answers. "edit theirs" names the worker's own pond in its body, so the 403 has to
  // come from the pond of the stored entry.
  struct Case {
    const char* what;
    Answer answer;
    int status;
  } cases[] = {
      {"other pond", f.t.Post("/mortality", Farm::Death(f.pond, 10).dump(), worker), 403},
      {"other ledger", f.t.Get(f.Ledger(f.batch), worker), 403},
      {"edit theirs", f.t.Put(theirs_path, Farm::Death(f.other_pond, 1).dump(), worker), 403},
      {"delete without the key", f.t.Delete(theirs_path, worker), 403},
      {"a batch of another pond", f.t.Post("/mortality", into.dump(), worker), 400},
      {"stocktake",
       f.t.Post("/batches/" + std::to_string(f.other_batch) + "/stocktakes",
                R"({"take_date":"2026-02-02","qty":1})", worker),
       403},
      {"variance report", f.t.Get("/stocktakes/variance", worker), 403},
      {"no such entry", f.t.Put("/mortality/99999", Farm::Death(f.other_pond, 1).dump(), worker),
       400},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer.status, c.status) << c.what << c.answer.raw;
  // 10000 less the admin's 10; a refused request that had written anything would show here.
  EXPECT_EQ(f.Standing(f.batch), 9990);

  Answer own = f.t.Get(f.Ledger(f.other_batch), worker);
  ASSERT_EQ(own.status, 200) << own.raw;
  EXPECT_EQ(own.data()["deaths"], 150);
  EXPECT_EQ(own.data()["deaths_by_cause"][0]["cause"], "缺氧浮头");
  Answer listed = f.t.Get("/mortality", worker);
  ASSERT_EQ(listed.status, 200) << listed.raw;
  // Two entries exist by now, 150 in the worker's pond and 10 in the other, and the list is cut to
  // his ponds.
  ASSERT_EQ(listed.data()["list"].size(), 1u);
  EXPECT_EQ(listed.data()["list"][0]["pond_id"], f.other_pond);
}

TEST(Counts, RefusalsAreClearAndWriteNothing) {
  Farm f;
  const std::string before = Snapshot(f.t);
  // A null message means that just the status is checked. The overdraw case takes 10001 from
  // 10000, hence the -1 in its text.
  struct Case {
    Json body;
    int status;
    const char* message;
  } cases[] = {
      {Farm::Death(f.pond, 0), 400, "死亡尾数必须大于 0"},
      {Farm::Death(f.pond, 10001), 400,
       "出塘尾数超过存塘尾数：2026-02-01 存塘将为 -1 尾，请核对尾数或先盘点"},
      {{{"pond_id", f.pond}, {"death_date", "2026-01-01"}, {"qty", 1}},
       400,
       "死亡日期不能早于放苗日期"},
      {{{"pond_id", f.pond}, {"death_date", "2099-01-01"}, {"qty", 1}},
       400,
       "死亡日期不能晚于今天"},
      {{{"pond_id", f.pond}, {"death_date", "2026-02-30"}, {"qty", 1}}, 400, nullptr},
      {{{"pond_id", f.pond}, {"death_date", "2026-02-01"}, {"qty", "x"}},
       400,
       "死亡记录填写不完整"},
  };
  for (const Case& c : cases) {
    Answer a = f.t.Post("/mortality", c.body.dump(), f.admin);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << a.raw;
    if (c.message) {
      EXPECT_EQ(a.message(), c.message) << c.body.dump();
    }
  }
  const std::string take = "/batches/" + std::to_string(f.batch) + "/stocktakes";
  EXPECT_EQ(f.t.Post(take, R"({"take_date":"2026-02-01","qty":-5})", f.admin).message(),
            "盘点尾数不能为负数");
  EXPECT_EQ(
      f.t.Post(take, R"({"take_date":"2026-02-01","qty":5,"method":"猜"})", f.admin).message(),
      "盘点方式只能是清点或估算");
  // Compared before the valid stocktake below, which does write.
  EXPECT_EQ(Snapshot(f.t), before);

  // A stocktake of 8000: the ledger answers with its variance; the report lists it.
  Answer made = f.t.Post(take, R"({"take_date":"2026-02-01","qty":8000,"avg_weight":60})", f.admin);
  ASSERT_EQ(made.status, 200) << made.raw;
  // Counted less book: 8000 − 10000 fish. In weight, 8000 × 60 g = 480 kg against 10000 × 50 g =
  // 500 kg.
  EXPECT_EQ(made.data()["qty_variance"], -2000);
  EXPECT_DOUBLE_EQ(made.data()["kg_variance"].get<double>(), -20);  // 480 − 500 kg
  EXPECT_EQ(f.t.Post(take, R"({"take_date":"2026-02-01","qty":1})", f.admin).message(),
            "该批次当天已有盘点记录，请先删除再重新盘点");
  Answer report = f.t.Get("/reports/stocktake?date_from=2026-01-01&date_to=2026-12-31", f.admin);
  ASSERT_EQ(report.status, 200) << report.raw;
  // One row, so the second stocktake of the same day was refused without being stored.
  ASSERT_EQ(report.data()["rows"].size(), 1u);
  EXPECT_EQ(report.data()["rows"][0]["book_qty"], 10000);
  EXPECT_EQ(report.data()["rows"][0]["qty"], 8000);
  // The counted number replaces the book number as the standing stock.
  EXPECT_EQ(f.Standing(f.batch), 8000);
}

}  // namespace
}  // namespace tidemarsh::api
