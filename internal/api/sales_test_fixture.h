/*
 * Supplies the pond, batch, medication and customer behind a sale, the JSON of the order itself,
 * and queries to inspect the outcome. Ponds, batches and medications are inserted by SQL and so
 * skip the API's checks, while a customer is created through the API and needs a signed-in token.
 * Create the pond first, since batches, medications and orders refer to its id. New ids are read
 * as MAX(id) straight after the insert, which holds as long as nothing else inserts in between.
 */
#pragma once

// Records the sales tests need around an order, written straight into the
// store so each test states exactly the farm it runs on.
#include <gtest/gtest.h>

#include <string>

#include "tests/testing/api_client.h"

namespace tidemarsh::api::sales_testing {

using testing::Answer;
using testing::Json;
using testing::TestServer;

// SQLite keeps this value per connection, so it is meaningful only on the connection that made the
// insert, and before another insert there.
inline int64_t LastId(TestServer& t) { return *t.store().QueryInt("SELECT last_insert_rowid()"); }

// A pond without batches or medications.
inline int64_t AddPond(TestServer& t, const std::string& name) {
  // The counter lives as long as the process, so numbers differ even for equal names: "A" twice
  // gives T1A, then T2A.
  static int n = 0;
  auto r = t.store().Exec("INSERT INTO pond(pond_no, name, status) VALUES (?, ?, '养殖中')",
                          {"T" + std::to_string(++n) + name, name});
  EXPECT_TRUE(r.ok()) << r.message();
  return *t.store().QueryInt("SELECT MAX(id) FROM pond");
}

// qty is derived so that count and weight agree: an est_weight of 500 is stored as 500000 fish of
// 1 g, which is 500 kg.
inline int64_t AddBatch(TestServer& t, int64_t pond, const std::string& species, double est_weight,
                        const char* status = "养殖中") {
  static int n = 0;
  auto r = t.store().Exec(
      "INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, size, est_weight, status) "
      "VALUES (?, ?, ?, '2026-01-01', ?, '1 g', ?, ?)",
      {"TB-" + std::to_string(++n), pond, species, est_weight * 1000, est_weight,
       std::string(status)});
  EXPECT_TRUE(r.ok()) << r.message();
  return *t.store().QueryInt("SELECT MAX(id) FROM batch");
}

// batch 0: a medication given to the pond as a whole.
inline void Medicate(TestServer& t, int64_t pond, int64_t batch, const std::string& until) {
  // A batch of 0 or less is stored as NULL. The start date is fixed, so `until` decides the case:
  // 2026-03-10 lies after Order's default harvest date of 2026-03-05, and 2026-03-04 before it.
  auto r = t.store().Exec(
      "INSERT INTO medication(disease_id, pond_id, batch_id, drug_name, start_date, "
      "withdraw_until) VALUES (1, ?, ?, '氟苯尼考粉', '2026-03-01', ?)",
      {pond, batch > 0 ? db::Param(batch) : db::Param(nullptr), until});
  EXPECT_TRUE(r.ok()) << r.message();
}

inline int64_t AddCustomer(TestServer& t, const std::string& admin, const std::string& name) {
  Answer a = t.Post("/customers", Json{{"name", name}}.dump(), admin);
  EXPECT_EQ(a.status, 200) << a.raw;
  return *t.store().QueryInt("SELECT MAX(id) FROM customer");
}

// Only builds the request body; the test posts it. The default date falls after AddBatch's stock
// date of 2026-01-01.
inline Json Order(int64_t pond, int64_t customer, double net, double price,
                  const std::string& date = "2026-03-05") {
  return {{"pond_id", pond},
          {"customer_id", customer},
          {"net", net},
          {"price", price},
          {"harvest_date", date}};
}

// A failed query is reported with its SQL and yields a null Json.
inline Json Row(TestServer& t, const std::string& sql, const db::Params& params = {}) {
  auto r = t.store().QueryOne(sql, params);
  EXPECT_TRUE(r.ok()) << r.message() << " " << sql;
  return r.ok() ? *r : Json();
}

inline int64_t Count(TestServer& t, const std::string& sql, const db::Params& params = {}) {
  return *t.store().QueryInt(sql, params);
}

// Everything a refused sale or payment must leave untouched.
inline std::string SalesSnapshot(TestServer& t) {
  // Of batch only the weight and update time are compared, and of sys_log only the row count, so
  // changes to other batch columns do not show here.
  std::string out;
  for (const char* q : {"SELECT * FROM harvest ORDER BY id", "SELECT * FROM payment ORDER BY id",
                        "SELECT id, est_weight, updated_at FROM batch ORDER BY id",
                        "SELECT * FROM customer ORDER BY id", "SELECT COUNT(*) FROM sys_log"})
    out += t.store().Query(q)->dump();
  return out;
}

}  // namespace tidemarsh::api::sales_testing
