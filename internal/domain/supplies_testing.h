#pragma once

// Rows the stock, feeding and medication service tests build on, written
// straight into a TempStore, and the reads their checks make.
#include <gtest/gtest.h>

#include <string>

#include "internal/database/store.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain::supplies_testing {

inline constexpr const char* kNow = "2031-05-06 07:08:09";
inline constexpr const char* kToday = "2031-05-06";

class Farm {
 public:
  db::Store& store() { return t_.store(); }

  void Exec(const std::string& sql, const db::Params& p = {}) {
    auto r = store().Exec(sql, p);
    ASSERT_TRUE(r.ok()) << r.message() << " in " << sql;
  }
  int64_t Int(const std::string& sql, const db::Params& p = {}) {
    auto r = store().QueryInt(sql, p);
    EXPECT_TRUE(r.ok()) << r.message() << " in " << sql;
    return r.ok() ? *r : -1;
  }
  double Float(const std::string& sql, const db::Params& p = {}) {
    auto r = store().QueryFloat(sql, p);
    EXPECT_TRUE(r.ok()) << r.message() << " in " << sql;
    return r.ok() ? *r : -1;
  }
  std::string Text(const std::string& sql, const db::Params& p = {}) {
    auto r = store().QueryText(sql, p);
    EXPECT_TRUE(r.ok()) << r.message() << " in " << sql;
    return r.ok() ? *r : "?";
  }

  int64_t AddPond(const std::string& no, const std::string& status = "养殖中") {
    Exec("INSERT INTO pond(pond_no, name, status) VALUES (?, ?, ?)", {no, no + "号塘", status});
    return Int("SELECT id FROM pond WHERE pond_no = ?", {no});
  }
  // A batch of 10000 fish stocked at 50 g (500 kg) and estimated at `est_weight` kg.
  int64_t AddBatch(const std::string& no, int64_t pond, double est_weight = 500,
                   const std::string& status = "养殖中") {
    Exec(
        "INSERT INTO batch(batch_no, pond_id, species, stock_date, qty, size, est_weight, status) "
        "VALUES (?, ?, '草鱼', '2031-01-01', 10000, '50 g', ?, ?)",
        {no, pond, est_weight, status});
    return Int("SELECT id FROM batch WHERE batch_no = ?", {no});
  }
  int64_t AddItem(const std::string& name, double qty, double price,
                  const std::string& category = "饵料") {
    Exec(
        "INSERT INTO stock_item(code, name, category, unit, stock_qty, avg_price) "
        "VALUES (?, ?, ?, 'kg', ?, ?)",
        {"T-" + name, name, category, qty, price});
    return Int("SELECT id FROM stock_item WHERE code = ?", {"T-" + name});
  }
  double Qty(int64_t item) {
    return Float("SELECT stock_qty FROM stock_item WHERE id = ?", {item});
  }
  int64_t Flows(int64_t item) {
    return Int("SELECT COUNT(*) FROM stock_flow WHERE item_id = ?", {item});
  }
  // Every row of the tables the services write, as text: equal snapshots
  // mean that nothing stored changed.
  std::string Snapshot() {
    std::string out;
    for (const char* table : {"pond", "batch", "stock_item", "stock_flow", "feed_log", "feed_link",
                              "cost_alloc", "disease", "medication"}) {
      auto rows = store().Query(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
      EXPECT_TRUE(rows.ok());
      out += std::string(table) + ":" + (rows.ok() ? rows->dump() : "?") + "\n";
    }
    return out;
  }

 private:
  testing::TempStore t_;
};

}  // namespace tidemarsh::domain::supplies_testing
