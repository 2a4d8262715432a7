/*
 * Sets up farm records through the HTTP API, as a client would, and reads the store directly for
 * ids, totals and whole tables. A pond has to exist before MakeBatch and an item before Receive,
 * since both take an id made earlier. The helpers use EXPECT, which records a failure and carries
 * on, so after a failed step the value-returning ones give a fallback such as 0 or -1 and the test
 * keeps running.
 */
#pragma once

// Fixtures shared by the API tests of ponds, batches, stock and feeding.
#include <gtest/gtest.h>

#include <string>

#include "tests/testing/api_client.h"

namespace tidemarsh::api::records_testing {

using testing::Answer;
using testing::Json;
using testing::TestServer;

// An empty name is derived from the number: PondBody("T01") is named "T01号塘".
inline Json PondBody(const std::string& no, const std::string& name = "") {
  return Json{{"pond_no", no},
              {"name", name.empty() ? no + "号塘" : name},
              {"area", 5},
              {"depth", 1.8},
              {"water_source", "河水"},
              {"type", "土塘"}};
}

// Creates a pond through the API and returns its id.
inline int64_t MakePond(TestServer& t, const std::string& token, const std::string& no) {
  // The id is looked up by pond_no and not taken from the answer, so each pond in a test needs its
  // own number.
  Answer a = t.Post("/ponds", PondBody(no).dump(), token);
  EXPECT_EQ(a.status, 200) << a.raw;
  auto id = t.store().QueryInt("SELECT id FROM pond WHERE pond_no = ?", {no});
  EXPECT_TRUE(id.ok());
  return id.ok() ? *id : 0;
}

// Creates a batch and returns its id.
inline int64_t MakeBatch(TestServer& t, const std::string& token, int64_t pond, double qty = 10000,
                         const std::string& size = "50 g", double price = 0,
                         const std::string& date = "2031-03-08") {
  // Unlike MakePond, this takes the id from the answer, and only after a 200, because a refusal
  // need not carry one.
  Json b = {{"pond_id", pond}, {"species", "草鱼"}, {"stock_date", date},
            {"qty", qty},      {"size", size},      {"unit_price", price}};
  Answer a = t.Post("/batches", b.dump(), token);
  EXPECT_EQ(a.status, 200) << a.raw;
  return a.status == 200 ? a.data()["id"].get<int64_t>() : 0;
}

// Creates a stock item (code generated) and returns its id.
inline int64_t MakeItem(TestServer& t, const std::string& token, const std::string& name,
                        const std::string& category = "饵料", double safety = 0) {
  Json b = {{"name", name}, {"category", category}, {"unit", "kg"}, {"safety_stock", safety}};
  Answer a = t.Post("/stocks", b.dump(), token);
  EXPECT_EQ(a.status, 200) << a.raw;
  // Names may repeat, so the newest id comes first and a second item of the same name yields its
  // own id.
  auto id = t.store().QueryInt("SELECT id FROM stock_item WHERE name = ? ORDER BY id DESC", {name});
  EXPECT_TRUE(id.ok());
  return id.ok() ? *id : 0;
}

// Books `qty` of the item into stock at `price`. Nothing is returned; StockQty shows the effect.
inline void Receive(TestServer& t, const std::string& token, int64_t item, double qty,
                    double price) {
  Answer a = t.Post("/stocks/" + std::to_string(item) + "/in",
                    Json{{"qty", qty}, {"price", price}}.dump(), token);
  EXPECT_EQ(a.status, 200) << a.raw;
}

// A failed read gives -1, which cannot be mistaken for an empty stock of 0.
inline double StockQty(TestServer& t, int64_t item) {
  auto v = t.store().QueryFloat("SELECT stock_qty FROM stock_item WHERE id = ?", {item});
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : -1;
}

// `sql` must select a single integer, and `p` fills its placeholders in order. A failed query
// gives -1, distinct from a count of 0.
inline int64_t Count(TestServer& t, const std::string& sql, const db::Params& p = {}) {
  auto v = t.store().QueryInt(sql, p);
  EXPECT_TRUE(v.ok()) << v.message();
  return v.ok() ? *v : -1;
}

// Every row of the tables these routes write, as text: equal snapshots mean
// that nothing stored changed.
inline std::string Snapshot(TestServer& t) {
  // Ordering by rowid keeps the text the same between two calls on unchanged tables. A new table
  // written by these routes must be added to the list, or changes to it go unnoticed.
  std::string out;
  for (const char* table : {"pond", "batch", "growth_sample", "stock_item", "stock_flow",
                            "feed_log", "feed_link", "cost_alloc", "sys_log"}) {
    auto rows = t.store().Query(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    EXPECT_TRUE(rows.ok());
    out += std::string(table) + ":" + (rows.ok() ? rows->dump() : "?") + "\n";
  }
  return out;
}

}  // namespace tidemarsh::api::records_testing
