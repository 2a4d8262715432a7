/*
 * Gives each test its own server and admin login, plus helpers that reach the store without going
 * through the API. The SQL helpers turn a failed statement into a test failure that prints the
 * SQL. The Add helpers build on them: they insert a row and read its id back by the name or number
 * just written, so those values must be unique within a test. Snapshot reads through the same
 * helpers, so tests can compare the data before and after their requests.
 */
#pragma once

// Shared set-up of the water, disease and medication API tests: a running
// server on a fresh store, with ponds, batches and stock written directly.

#include <gtest/gtest.h>

#include <string>

#include "internal/base/dates.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {

class HealthApi : public ::testing::Test {
 protected:
  using Json = testing::Json;
  using Answer = testing::Answer;

  void SetUp() override { admin_ = srv_.Login(); }

  void Exec(const std::string& sql, const db::Params& p = {}) {
    auto r = srv_.store().Exec(sql, p);
    // ASSERT_TRUE leaves only Exec, which has to return void for it; a caller such as AddPond
    // still goes on to its id lookup.
    ASSERT_TRUE(r.ok()) << r.message() << " in " << sql;
  }
  int64_t Int(const std::string& sql, const db::Params& p = {}) {
    auto r = srv_.store().QueryInt(sql, p);
    EXPECT_TRUE(r.ok()) << r.message() << " in " << sql;
    // A reader has to return a value, so it uses EXPECT: the test is marked failed but runs on
    // with -1.
    return r.ok() ? *r : -1;
  }
  std::string Text(const std::string& sql, const db::Params& p = {}) {
    auto r = srv_.store().QueryText(sql, p);
    EXPECT_TRUE(r.ok()) << r.message() << " in " << sql;
    return r.ok() ? *r : "";
  }
  Json Rows(const std::string& sql, const db::Params& p = {}) {
    auto r = srv_.store().Query(sql, p);
    EXPECT_TRUE(r.ok()) << r.message() << " in " << sql;
    return r.ok() ? *r : Json::array();
  }

  int64_t AddPond(const std::string& name, const std::string& status = "养殖中",
                  double ph_min = 6.5, double ph_max = 8.8, double do_min = 4.0,
                  double nh3_max = 0.5) {
    // The pond_no is built from the name, so "一号" is stored as "T-一号".
    Exec(
        "INSERT INTO pond(pond_no, name, ph_min, ph_max, do_min, nh3_max, status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {"T-" + name, name, ph_min, ph_max, do_min, nh3_max, status});
    return Int("SELECT id FROM pond WHERE name = ?", {name});
  }
  int64_t AddBatch(const std::string& no, int64_t pond, const std::string& species,
                   const std::string& status = "养殖中", int deleted = 0) {
    Exec(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, status, is_deleted) "
        "VALUES (?, ?, ?, '2025-01-01', 10000, ?, ?)",
        {no, pond, species, status, static_cast<int64_t>(deleted)});
    return Int("SELECT id FROM batch WHERE batch_no = ?", {no});
  }
  int64_t AddStock(const std::string& name, double qty, double price) {
    Exec(
        "INSERT INTO stock_item(code, name, category, unit, stock_qty, avg_price) "
        "VALUES (?, ?, '渔药', '瓶', ?, ?)",
        {"TST-" + name, name, qty, price});
    return Int("SELECT id FROM stock_item WHERE name = ?", {name});
  }
  std::string PondStatus(int64_t pond) {
    return Text("SELECT status FROM pond WHERE id = ?", {pond});
  }
  int64_t LogRows(const std::string& module) {
    return Int("SELECT COUNT(*) FROM sys_log WHERE module = ?", {module});
  }
  // A worker bound to `ponds` whose role also holds the edit and delete actions.
  std::string Worker(const std::string& ponds_json) {
    Json perm = {{"menus", {"dashboard", "pond", "feed", "water", "disease", "about"}},
                 {"actions",
                  {"water:add", "water:edit", "water:delete", "disease:add", "disease:edit",
                   "disease:delete"}}};
    // The role is changed before the login below, and the change is made with admin_, so SetUp
    // must have run.
    Answer a = srv_.Put("/roles/worker", perm.dump(), admin_);
    EXPECT_EQ(a.status, 200) << a.raw;
    return srv_.LoginAs("worker", ponds_json);
  }
  // Every row of the tables these routes touch, to show that a refusal changed nothing.
  std::string Snapshot() {
    std::string out;
    // ORDER BY id fixes the row order, so unchanged rows give an equal string. With sys_log in the
    // list, a refused request that still writes a log row shows up as a change.
    for (const char* t : {"water_log", "disease", "medication", "stock_item", "stock_flow",
                          "cost_alloc", "pond", "batch", "sys_log"})
      out += std::string(t) + Rows(std::string("SELECT * FROM ") + t + " ORDER BY id").dump();
    return out;
  }

  testing::TestServer srv_;
  std::string admin_;
};

}  // namespace tidemarsh::api
