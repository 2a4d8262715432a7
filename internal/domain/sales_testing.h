#pragma once

// Records the batch and sales service tests start from, made through the
// services themselves and committed, and the snapshot that shows a refusal
// wrote nothing.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "internal/database/store.h"
#include "internal/domain/batch.h"
#include "internal/domain/customer.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain::sales_testing {

inline constexpr const char* kNow = "2031-05-06 07:08:09";

// Runs `fn` in a transaction and commits it whatever `fn` returned, so a
// refusal that wrote anything before refusing would show.
inline Status CommitAfter(db::Store& s, const std::function<Status(db::Store::Tx&)>& fn) {
  auto tx = s.Begin();
  if (!tx.ok()) return tx.status();
  Status st = fn(*tx);
  Status committed = tx->Commit();
  EXPECT_TRUE(committed.ok()) << committed.message();
  return st;
}

inline int64_t MakePond(db::Store& s, const std::string& pond_no) {
  PondInput in;
  in.pond_no = pond_no;
  in.name = pond_no + "号塘";
  in.area = 5;
  in.depth = 1.5;
  in.water_source = "河水";
  in.type = "土塘";
  int64_t id = 0;
  Status st = CommitAfter(s, [&](db::Store::Tx& tx) {
    auto p = CreatePond(tx, in, kNow);
    if (p.ok()) id = p->id;
    return p.status();
  });
  EXPECT_TRUE(st.ok()) << st.message();
  return id;
}

inline BatchInput Stocking(int64_t pond_id, double qty = 10000, const std::string& size = "50 g",
                           double unit_price = 0, const std::string& date = "2031-03-08") {
  BatchInput in;
  in.pond_id = pond_id;
  in.species = "草鱼";
  in.stock_date = date;
  in.qty = qty;
  in.size = size;
  in.unit_price = unit_price;
  return in;
}

inline int64_t MakeBatch(db::Store& s, const BatchInput& in) {
  int64_t id = 0;
  Status st = CommitAfter(s, [&](db::Store::Tx& tx) {
    auto b = CreateBatch(tx, in, kNow);
    if (b.ok()) id = b->id;
    return b.status();
  });
  EXPECT_TRUE(st.ok()) << st.message();
  return id;
}

inline int64_t MakeCustomer(db::Store& s, const std::string& name) {
  int64_t id = 0;
  Status st = CommitAfter(s, [&](db::Store::Tx& tx) {
    CustomerInput in;
    in.name = name;
    auto c = CreateCustomer(tx, in, kNow);
    if (c.ok()) id = c->id;
    return c.status();
  });
  EXPECT_TRUE(st.ok()) << st.message();
  return id;
}

// Every row of the tables, as text: equal snapshots mean nothing changed.
inline std::string Snapshot(db::Store& s, std::initializer_list<const char*> tables = {
                                              "pond", "batch", "growth_sample", "cost_alloc",
                                              "harvest", "payment", "customer"}) {
  std::string out;
  for (const char* t : tables) {
    auto rows = s.Query(std::string("SELECT * FROM ") + t + " ORDER BY id");
    EXPECT_TRUE(rows.ok()) << rows.message();
    if (rows.ok()) out += rows->dump();
  }
  return out;
}

}  // namespace tidemarsh::domain::sales_testing
