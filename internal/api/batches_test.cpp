// Batches, growth samples and closing through the API.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "internal/api/records_testing.h"

namespace tidemarsh::api {
namespace {

using namespace records_testing;

// Exercises the batch routes over HTTP and reads the database for what the answers leave out:
// costs, estimated weights, pond status and log rows. Each test starts its own server and makes a
// pond before its batches, since a batch needs an existing one. Tests of refusals compare a
// snapshot from before and after, so a request that fails halfway is caught as well. The last test
// creates batches from several threads at once to check their numbering.
std::string Path(int64_t id, const std::string& tail = "") {
  return "/batches/" + std::to_string(id) + tail;
}

TEST(Batches, CreateNumbersCostsAndPondStatus) {
  TestServer t;
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "T01");
  // Puts the pond into another status first, so that finding "养殖中" at the end proves that stocking
  // set it.
  ASSERT_EQ(t.Put(
                 "/ponds/" + std::to_string(pond),
                 [] {
                   Json b = PondBody("T01");
                   b["status"] = "病害观察";
                   return b.dump();
                 }(),
                 admin)
                .status,
            200);
  int64_t first = MakeBatch(t, admin, pond, 1000, "0.5g", 0.125);
  int64_t second = MakeBatch(t, admin, pond, 10000, "8cm", 0);
  // Deleted before the third batch is made: the third must still become 003, so the number of a
  // deleted batch is not given out again.
  ASSERT_EQ(t.Delete(Path(second), admin).status, 200);
  Answer third = t.Post("/batches",
                        Json{{"pond_id", pond},
                             {"species", "鲫鱼"},
                             {"stock_date", "2031-12-31"},
                             {"qty", 3000},
                             {"size", "20尾/公斤"}}
                            .dump(),
                        admin);
  ASSERT_EQ(third.status, 200) << third.raw;
  EXPECT_EQ(third.data()["batch_no"], "B2031-003");

  auto rows = t.store().Query(
      "SELECT batch_no, seed_cost, avg_weight, est_weight, survival_rate, status FROM batch "
      "WHERE pond_id = ? ORDER BY id",
      {pond});
  // Three rows although one batch was deleted, so deletion keeps the row in the table.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0]["batch_no"], "B2031-001");
  // 1000 fish at 0.125 each cost 125.
  EXPECT_DOUBLE_EQ((*rows)[0]["seed_cost"].get<double>(), 125);
  EXPECT_DOUBLE_EQ((*rows)[0]["avg_weight"].get<double>(), 0.5);
  // 1000 fish of 0.5 g weigh 500 g, stored as 0.5 kg: single weights are in grams, the estimate in
  // kilograms.
  EXPECT_DOUBLE_EQ((*rows)[0]["est_weight"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ((*rows)[1]["avg_weight"].get<double>(), 0);  // a length is not a weight
  // 20 fish to the kilogram is 1000 / 20 = 50 g each. With 3000 fish that makes the 150 kg on the
  // next line.
  EXPECT_DOUBLE_EQ((*rows)[2]["avg_weight"].get<double>(), 50);
  EXPECT_DOUBLE_EQ((*rows)[2]["est_weight"].get<double>(), 150);
  EXPECT_EQ((*rows)[2]["survival_rate"], 100);
  EXPECT_EQ((*rows)[2]["status"], "养殖中");

  auto cost = t.store().Query(
      "SELECT batch_id, item, amount, period, source FROM cost_alloc "
      "WHERE batch_id IN (?, ?)",
      {first, third.data()["id"].get<int64_t>()});
  ASSERT_EQ(cost->size(), 1u) << "a zero seed amount books no cost row";
  EXPECT_EQ((*cost)[0]["item"], "苗种");
  EXPECT_DOUBLE_EQ((*cost)[0]["amount"].get<double>(), 125);
  // The cost is booked in the month of stocking, cut from the stock date, not in the month of
  // entry.
  EXPECT_EQ((*cost)[0]["period"], "2031-03");
  EXPECT_EQ((*cost)[0]["source"], "放苗登记");
  EXPECT_EQ(*t.store().QueryText("SELECT status FROM pond WHERE id = ?", {pond}), "养殖中");
  auto log = t.store().QueryOne("SELECT target, detail FROM sys_log ORDER BY id DESC");
  EXPECT_EQ((*log)["target"], "批次：B2031-003");
  EXPECT_EQ((*log)["detail"], "塘口 T01号塘，鲫鱼 3000 尾");
}

TEST(Batches, EditingMovesTheSeedCostRowWithTheBatch) {
  TestServer t;
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "T02");
  int64_t id = MakeBatch(t, admin, pond, 1000, "0.5g", 0.125);
  // Queries again on every call, so each check sees the rows as the latest edit left them.
  auto seed_rows = [&] {
    return t.store().Query(
        "SELECT amount, period FROM cost_alloc WHERE batch_id = ? AND item = '苗种'", {id});
  };
  auto edit = [&](double qty, double price) {
    Json b = {{"species", "草鱼"}, {"qty", qty}, {"size", "0.5g"}, {"unit_price", price}};
    return t.Put(Path(id), b.dump(), admin).status;
  };
  // 2000 at 0.2 make 400. There must still be exactly one row, so the edit replaces the booked
  // amount and does not add a second row.
  ASSERT_EQ(edit(2000, 0.2), 200);
  auto rows = seed_rows();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_DOUBLE_EQ((*rows)[0]["amount"].get<double>(), 400);
  // A price of 0 removes the row, just as a creation without a price books none.
  ASSERT_EQ(edit(2000, 0), 200);
  EXPECT_EQ(seed_rows()->size(), 0u);
  // The row has to come back after it was removed, now with 100 × 1.5 = 150.
  ASSERT_EQ(edit(100, 1.5), 200);
  rows = seed_rows();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_DOUBLE_EQ((*rows)[0]["amount"].get<double>(), 150);
  // The edit body carries no stock date, so the new row must take its period from the stored
  // batch.
  EXPECT_EQ(
      (*rows)[0]["period"],
      t.store().QueryText("SELECT substr(stock_date, 1, 7) FROM batch WHERE id = ?", {id}).value());
}

TEST(Batches, CreateAndEditChecks) {
  TestServer t;
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "T01");
  int64_t gone = MakePond(t, admin, "T02");
  // A deleted pond must be refused like one that never existed, which the case with this id
  // checks.
  ASSERT_EQ(t.Delete("/ponds/" + std::to_string(gone), admin).status, 200);
  // Acceptable as it stands. Each case overwrites one field, so the message can only come from
  // that field.
  Json base = {{"pond_id", pond}, {"species", "草鱼"}, {"stock_date", "2031-03-08"}, {"qty", 100}};
  struct Case {
    Json patch;
    std::string message;
  } cases[] = {
      {{{"pond_id", 0}}, "请选择塘口并填写养殖品种"},
      {{{"species", "  "}}, "请选择塘口并填写养殖品种"},
      {{{"stock_date", ""}}, "请选择放苗日期"},
      {{{"stock_date", "2031/03/08"}}, "放苗日期格式不正确，应为 YYYY-MM-DD"},
      {{{"stock_date", "2031-02-30"}}, "放苗日期格式不正确，应为 YYYY-MM-DD"},
      {{{"qty", 0}}, "放苗数量必须大于 0"},
      {{{"unit_price", -0.01}}, "苗种单价不能为负数"},
      {{{"expect_date", "明年"}}, "预计出鱼日期格式不正确，应为 YYYY-MM-DD"},
      {{{"qty", 1e300}}, "数值超出允许范围"},
      {{{"pond_id", gone}}, "所选塘口不存在"},
      {{{"pond_id", 1.5}}, "批次信息填写不完整"},
      {{{"qty", "100"}}, "批次信息填写不完整"},
  };
  const std::string before = Snapshot(t);
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one patch from leaking into the next.
    Json body = base;
    body.update(c.patch);
    Answer a = t.Post("/batches", body.dump(), admin);
    EXPECT_EQ(a.status, 400) << body.dump();
    EXPECT_EQ(a.message(), c.message) << body.dump();
  }
  EXPECT_EQ(Snapshot(t), before);

  int64_t id = MakeBatch(t, admin, pond, 1000, "50g", 2);
  Json edit = {{"species", "草鱼"}, {"qty", 2000}, {"unit_price", 1.5}, {"size", "50g"}};
  ASSERT_EQ(t.Put(Path(id), edit.dump(), admin).status, 200);
  // The cost follows the edit: 2000 × 1.5 = 3000 in place of 1000 × 2.
  EXPECT_DOUBLE_EQ(*t.store().QueryFloat("SELECT seed_cost FROM batch WHERE id = ?", {id}), 3000);
  // Taken after the accepted edit, so the final comparison covers only the refused requests.
  const std::string after_edit = Snapshot(t);
  // Only the first element is spelled out as a pair. The list takes its type from it and the
  // others convert.
  for (auto [patch, message] :
       {std::pair{Json{{"unit_price", -1}}, "苗种单价不能为负数"},
        {Json{{"qty", 0}}, "品种与放苗数量不能为空"},
        {Json{{"species", ""}}, "品种与放苗数量不能为空"},
        {Json{{"expect_date", "2031-13-01"}}, "预计出鱼日期格式不正确，应为 YYYY-MM-DD"}}) {
    Json body = edit;
    body.update(patch);
    Answer a = t.Put(Path(id), body.dump(), admin);
    EXPECT_EQ(a.status, 400) << body.dump();
    EXPECT_EQ(a.message(), message);
  }
  // An unknown id and one that is not a number end in the same message, and the edit body is
  // valid, so only the path is at fault.
  for (const std::string& path : {Path(999999), std::string("/batches/x")}) {
    Answer a = t.Put(path, edit.dump(), admin);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.message(), "批次不存在");
    EXPECT_EQ(t.Delete(path, admin).message(), "批次不存在");
    EXPECT_EQ(t.Post(path + "/finish", "", admin).message(), "批次不存在");
  }
  EXPECT_EQ(Snapshot(t), after_edit);
}

TEST(Batches, SamplesReestimateTheStandingWeight) {
  TestServer t;
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "T01");
  int64_t id = MakeBatch(t, admin, pond, 10000, "50 g", 0, "2026-03-08");
  Answer s = t.Post(Path(id, "/samples"),
                    Json{{"batch_id", id},
                         {"sample_date", "2026-05-01"},
                         {"sample_qty", 50},
                         {"avg_weight", 250},
                         {"survival_rate", 90}}
                        .dump(),
                    admin);
  ASSERT_EQ(s.status, 200) << s.raw;
  // 90 % of 10000 leaves 9000 fish, and at 250 g each they weigh 2250 kg.
  EXPECT_DOUBLE_EQ(s.data()["est_weight"].get<double>(), 2250);
  // Without a survival the count stays where the typed 90 % put it.
  s = t.Post(Path(id, "/samples"), Json{{"sample_date", "2026-06-01"}, {"avg_weight", 300}}.dump(),
             admin);
  // 9000 fish at 300 g. Had the missing survival counted as 100 %, the result would be 3000.
  EXPECT_DOUBLE_EQ(s.data()["est_weight"].get<double>(), 2700);
  auto b = t.store().QueryOne(
      "SELECT avg_weight, survival_rate, est_weight FROM batch WHERE id = ?", {id});
  EXPECT_DOUBLE_EQ((*b)["avg_weight"].get<double>(), 300);
  EXPECT_DOUBLE_EQ((*b)["survival_rate"].get<double>(), 90);
  Answer list = t.Get(Path(id, "/samples"), admin);
  ASSERT_EQ(list.data()["list"].size(), 2u);
  EXPECT_EQ(list.data()["list"][0]["sample_date"], "2026-06-01");

  // Exists so that one case can name a real batch other than the path's. The snapshot follows it
  // because making a batch changes the tables.
  int64_t other = MakeBatch(t, admin, pond);
  const std::string with_other = Snapshot(t);
  struct Case {
    Json body;
    std::string message;
  } cases[] = {
      {{{"sample_date", ""}, {"avg_weight", 10}}, "抽样日期与平均体重不能为空"},
      {{{"sample_date", "2025-06-01"}, {"avg_weight", 0}}, "抽样日期与平均体重不能为空"},
      {{{"sample_date", "6月1日"}, {"avg_weight", 10}}, "抽样日期格式不正确，应为 YYYY-MM-DD"},
      {{{"sample_date", "2025-06-01"}, {"avg_weight", 10}, {"survival_rate", 120}},
       "成活率需在 0—100 之间"},
      {{{"sample_date", "2025-06-01"}, {"avg_weight", 10}, {"batch_id", other}},
       "抽样批次与所选批次不一致"},
      {{{"sample_date", "2025-06-01"}, {"avg_weight", 10}, {"sample_qty", 2.5}},
       "抽样日期与平均体重不能为空"},
  };
  // The sample before these left batch_id out and was accepted, so only a different id is refused,
  // not a missing one.
  for (const auto& c : cases) {
    Answer a = t.Post(Path(id, "/samples"), c.body.dump(), admin);
    EXPECT_EQ(a.status, 400) << c.body.dump();
    EXPECT_EQ(a.message(), c.message) << c.body.dump();
  }
  EXPECT_EQ(Snapshot(t), with_other);
  // A deleted batch keeps its row, so the sample route has to check for deletion itself.
  ASSERT_EQ(t.Delete(Path(other), admin).status, 200);
  Answer deleted = t.Post(Path(other, "/samples"),
                          Json{{"sample_date", "2025-06-01"}, {"avg_weight", 10}}.dump(), admin);
  EXPECT_EQ(deleted.message(), "批次不存在");
}

TEST(Batches, FinishAndDeleteMoveThePond) {
  TestServer t;
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "T01");
  auto status = [&] {
    return *t.store().QueryText("SELECT status FROM pond WHERE id = ?", {pond});
  };
  // Two batches share the pond, because its status depends on whether one of them is still being
  // farmed.
  int64_t a = MakeBatch(t, admin, pond);
  int64_t b = MakeBatch(t, admin, pond);
  ASSERT_EQ(t.Post(Path(a, "/finish"), "", admin).status, 200);
  EXPECT_EQ(status(), "养殖中") << "another batch is still farmed";
  Answer again = t.Post(Path(a, "/finish"), "", admin);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.message(), "仅养殖中的批次可以结算");
  ASSERT_EQ(t.Post(Path(b, "/finish"), "", admin).status, 200);
  // With the last farmed batch closed the pond waits for cleaning.
  EXPECT_EQ(status(), "待清塘");
  EXPECT_EQ(*t.store().QueryText("SELECT status FROM batch WHERE id = ?", {b}), "已出完");
  // Deleting a closed batch of a pond waiting for cleaning empties it.
  ASSERT_EQ(t.Delete(Path(a), admin).status, 200);
  // Batch b still exists here, but it is closed, so it does not stop the pond from becoming empty.
  EXPECT_EQ(status(), "空塘");
  Answer twice = t.Delete(Path(a), admin);
  EXPECT_EQ(twice.message(), "批次不存在");
  int64_t c = MakeBatch(t, admin, pond);
  int64_t d = MakeBatch(t, admin, pond);
  ASSERT_EQ(t.Delete(Path(c), admin).status, 200);
  // Stocking took the pond from empty back to farmed, and deleting c leaves it so because d is
  // still there.
  EXPECT_EQ(status(), "养殖中");
  ASSERT_EQ(t.Delete(Path(d), admin).status, 200);
  EXPECT_EQ(status(), "空塘");
}

TEST(Batches, ListOptionsAndScope) {
  TestServer t;
  std::string admin = t.Login();
  int64_t p1 = MakePond(t, admin, "T01");
  int64_t p2 = MakePond(t, admin, "T02");
  // One batch in each pond: a is finished below and b stays farmed, so every filter has one batch
  // to find and one to leave out.
  int64_t a = MakeBatch(t, admin, p1);
  int64_t b = MakeBatch(t, admin, p2);
  ASSERT_EQ(t.Post(Path(a, "/finish"), "", admin).status, 200);
  // Written straight into the table, so that feed_total has a known sum without using the feed
  // routes.
  ASSERT_EQ(t.store()
                .Exec("INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty) "
                      "VALUES ('2031-04-01', ?, ?, '料', 12.5)",
                      {p2, b})
                .ok(),
            true);
  Answer l = t.Get("/batches?pond_id=" + std::to_string(p2), admin);
  ASSERT_EQ(l.data()["total"], 1);
  EXPECT_EQ(l.data()["list"][0]["pond_name"], "T02号塘");
  EXPECT_DOUBLE_EQ(l.data()["list"][0]["feed_total"].get<double>(), 12.5);
  // No harvest must read as 0, not as null.
  EXPECT_EQ(l.data()["list"][0]["harvest_total"], 0);
  EXPECT_EQ(t.Get("/batches?keyword=B2031&status=%E5%B7%B2%E5%87%BA%E5%AE%8C", admin)
                .data()["list"][0]["id"],
            a);
  // Wildcards are searched for literally.
  EXPECT_EQ(t.Get("/batches?keyword=B2031-00_", admin).data()["total"], 0);
  // %25 is an encoded %. Used unescaped in a LIKE pattern it would match both batches, as the
  // underscore in the check above would.
  EXPECT_EQ(t.Get("/batches?keyword=%25", admin).data()["total"], 0);

  Answer opts = t.Get("/batches/options?pond_id=" + std::to_string(p1), admin);
  EXPECT_EQ(opts.data()["list"], Json::array()) << "finished batches are not offered";
  opts = t.Get("/batches/options?pond_id=" + std::to_string(p2), admin);
  ASSERT_EQ(opts.data()["list"].size(), 1u);
  // The comparison is on the dumped text, so it fixes the order of the fields too, and the weight
  // is written 500.0 because it is stored as a double.
  EXPECT_EQ(opts.data()["list"][0].dump(), Json({{"id", b},
                                                 {"batch_no", "B2031-002"},
                                                 {"species", "草鱼"},
                                                 {"pond_id", p2},
                                                 {"pond_name", "T02号塘"},
                                                 {"est_weight", 500.0}})
                                               .dump());
  EXPECT_EQ(t.Get("/batches/options", t.LoginAs("sales")).status, 200);
  Answer denied = t.Get("/batches/options", t.LoginAs("repair"));
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.message(), "当前账号无此模块访问权限");

  // The role gets the menu and all three actions, so the 403 answers below can only come from the
  // pond scope.
  ASSERT_EQ(
      t.Put("/roles/worker",
            R"({"menus":["batch","feed"],"actions":["batch:add","batch:edit","batch:delete"]})",
            admin)
          .status,
      200);
  std::string worker = t.LoginAs("worker", "[" + std::to_string(p2) + "]");
  Answer mine = t.Get("/batches", worker);
  ASSERT_EQ(mine.data()["total"], 1);
  EXPECT_EQ(mine.data()["list"][0]["id"], b);
  EXPECT_EQ(t.Get("/batches/options", worker).data()["list"].size(), 1u);
  // All the requests are sent while the list is built, before the first check. The unknown batch
  // is among them: a worker gets the same answer for it as for a foreign pond and cannot learn
  // which ids exist.
  for (Answer x :
       {t.Get(Path(a, "/samples"), worker), t.Post(Path(a, "/finish"), "", worker),
        t.Delete(Path(a), worker), t.Get(Path(999999, "/samples"), worker),
        t.Post("/batches",
               Json{{"pond_id", p1}, {"species", "草鱼"}, {"stock_date", "2031-01-01"}, {"qty", 1}}
                   .dump(),
               worker),
        // The scope is checked before the rest of the body is judged.
        t.Post("/batches", Json{{"pond_id", p1}, {"stock_date", "明天"}}.dump(), worker),
        t.Put(Path(a), Json{{"qty", 0}}.dump(), worker),
        t.Post(Path(a, "/samples"), Json{{"avg_weight", "x"}}.dump(), worker)}) {
    EXPECT_EQ(x.status, 403) << x.raw;
    EXPECT_EQ(x.message(), "仅可查看本人负责的塘口");
  }
}

TEST(Batches, SimultaneousCreationsGetDistinctNumbers) {
  TestServer t;
  std::string admin = t.Login();
  int64_t pond = MakePond(t, admin, "T01");
  const std::string body = Json{
      {"pond_id", pond},
      {"species", "草鱼"},
      {"stock_date", "2033-01-01"},
      {"qty", 10}}.dump();
  // 4 threads with 5 creations each should produce 20 numbers.
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed. The vector keeps its size while
  // they run.
  std::vector<int> failures(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop changes it while the thread is running.
    threads.emplace_back([&, i] {
      httplib::Client cli("127.0.0.1", t.server().port());
      for (int k = 0; k < kEach; ++k) {
        // Uses a client of its own for each thread, which is why the /api prefix and the token
        // header are written out here.
        auto r = cli.Post("/api/batches", {{"Authorization", "Bearer " + admin}}, body,
                          "application/json");
        if (!r || r->status != 200) ++failures[i];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  auto rows = t.store().Query("SELECT batch_no FROM batch WHERE batch_no LIKE 'B2033-%'");
  std::set<std::string> numbers;
  for (const auto& r : *rows) numbers.insert(r["batch_no"].get<std::string>());
  // The set drops duplicates, so two creations that got the same number would leave fewer than 20.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads * kEach));
  // The zero padding makes text order equal number order, so rbegin is the highest number. With 20
  // distinct ones ending at 020, none was skipped.
  EXPECT_EQ(*numbers.rbegin(), "B2033-020");
}

}  // namespace
}  // namespace tidemarsh::api
