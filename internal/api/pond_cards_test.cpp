// The pond cards of the day's work at the pond: the caller's ponds only,
// today's ration as the feeding plan computes it, the alerts of each pond
// and the feeds of stock.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/api/sales_test_fixture.h"
#include "internal/base/dates.h"

namespace tidemarsh::api {
namespace {

using namespace sales_testing;  // NOLINT

Json CardOf(const Answer& a, int64_t pond) {
  for (const Json& p : a.data()["ponds"])
    if (p["id"] == pond) return p;
  return nullptr;
}

TEST(PondCards, EachPondWithItsRationAndAlertsForItsKeeperOnly) {
  TestServer t;
  const std::string admin = t.Login();
  const std::string today = Today();
  const int64_t fed = AddPond(t, "一号");
  const int64_t other = AddPond(t, "二号");
  const int64_t batch = AddBatch(t, fed, "草鱼", 500);
  // A sample and today's warm water make the plan's ration; the water is
  // also alarming, and a medication holds the other pond.
  ASSERT_EQ(
      t.Post("/batches/" + std::to_string(batch) + "/samples",
             Json{{"sample_date", today}, {"sample_qty", 30}, {"avg_weight", 150}}.dump(), admin)
          .status,
      200);
  Answer w = t.Post(
      "/waters",
      Json{
          {"log_time", today + " 07:00:00"}, {"pond_id", fed}, {"temp", 24}, {"ph", 9.2}, {"do", 6}}
          .dump(),
      admin);
  ASSERT_EQ(w.status, 200) << w.raw;
  Medicate(t, other, 0, *AddDays(today, 5));
  for (auto [name, category, deleted] :
       {std::tuple("颗粒料", "饵料", 0), std::tuple("旧料", "饵料", 1),
        std::tuple("生石灰", "药品", 0)})
    ASSERT_TRUE(t.store()
                    .Exec("INSERT INTO stock_item(code, name, category, unit, stock_qty, "
                          "is_deleted) VALUES (?, ?, ?, 'kg', 80, ?)",
                          {std::string(name), std::string(name), std::string(category), deleted})
                    .ok());

  Answer all = t.Get("/ponds/cards", admin);
  ASSERT_EQ(all.status, 200) << all.raw;
  EXPECT_EQ(all.data()["date"], today);
  Json card = CardOf(all, fed);
  ASSERT_TRUE(card.is_object()) << all.raw;
  ASSERT_EQ(card["batches"].size(), 1u);
  Json plan;
  const Answer plans = t.Get("/feeds/plan", admin);
  for (const Json& l : plans.data()["list"])
    if (l["batch_id"] == batch) plan = l;
  ASSERT_TRUE(plan["ration"].is_number()) << plan.dump();
  EXPECT_EQ(card["batches"][0]["ration"], plan["ration"]);
  EXPECT_EQ(card["batches"][0]["batch_no"], plan["batch_no"]);
  ASSERT_EQ(card["alerts"].size(), 1u) << card.dump();
  EXPECT_EQ(card["alerts"][0]["type"], "水质异常");
  EXPECT_EQ(card["water_result"], "pH偏高");
  Json held = CardOf(all, other);
  ASSERT_EQ(held["alerts"].size(), 1u) << held.dump();
  EXPECT_EQ(held["alerts"][0]["type"], "休药期");
  EXPECT_NE(held["alerts"][0]["text"].get<std::string>().find(*AddDays(today, 5)),
            std::string::npos);
  EXPECT_TRUE(held["batches"].empty());
  std::vector<std::string> feeds;
  for (const Json& f : all.data()["feeds"]) {
    feeds.push_back(f["name"]);
    EXPECT_EQ(Count(t, "SELECT COUNT(*) FROM stock_item WHERE id = ? AND category = '饵料'",
                    {f["id"].get<int64_t>()}),
              1)
        << f.dump();
  }
  EXPECT_NE(std::find(feeds.begin(), feeds.end(), "颗粒料"), feeds.end());
  EXPECT_EQ(std::find(feeds.begin(), feeds.end(), "旧料"), feeds.end());
  EXPECT_EQ(std::find(feeds.begin(), feeds.end(), "生石灰"), feeds.end());

  // A worker sees the ponds bound to the account, and no other.
  const std::string worker = t.LoginAs("worker", "[" + std::to_string(fed) + "]");
  Answer mine = t.Get("/ponds/cards", worker);
  ASSERT_EQ(mine.status, 200) << mine.raw;
  ASSERT_EQ(mine.data()["ponds"].size(), 1u);
  EXPECT_EQ(mine.data()["ponds"][0]["id"], fed);
  EXPECT_EQ(mine.data()["feeds"].size(), feeds.size());
  const std::string unbound = t.LoginAs("worker");
  EXPECT_TRUE(t.Get("/ponds/cards", unbound).data()["ponds"].empty());
  // A role without the daily records' pages is refused.
  EXPECT_EQ(t.Get("/ponds/cards", t.LoginAs("warehouse")).status, 403);
}

}  // namespace
}  // namespace tidemarsh::api
