// Row-map encoding of 100k rows: reading them into ordered JSON objects and
// serialising the envelope; each row read into an object and serialised as
// it is stepped; each row written as JSON text straight from the statement;
// against stepping the same rows with no JSON.
#include <benchmark/benchmark.h>

#include "internal/database/row_text.h"
#include "internal/database/store.h"
#include "internal/database/typed_rows.h"
#include "internal/http/context.h"
#include "tests/testing/temp_dir.h"

namespace {

using tidemarsh::db::Store;

// The store is filled once, on the first call, and shared by the benchmarks, which call this
// before their timed loops. `dir` is declared before `store`, so at exit the store is destroyed
// first, while the directory object still exists.
Store& BenchStore() {
  static tidemarsh::testing::TempDir dir;
  static std::unique_ptr<Store> store = [] {
    auto s = Store::Open(dir.Join("data/bench.db"));
    if (!s.ok()) std::abort();
    // One transaction around the 100,000 inserts keeps the set-up from paying for a commit per
    // row.
    auto tx = (*s)->Begin();
    for (int i = 0; i < 100000; ++i) {
      (void)tx->Exec(
          "INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, times, method, "
          "operator, unit_price, amount, feed_coef, status, remark, created_at, updated_at) "
          "VALUES ('2025-03-01', ?, ?, '草鱼成鱼料 2#', ?, 3, '投料机', '投喂员', 6.5, ?, 1.45, "
          "'正常', '', '2025-03-01 08:00:00', '2025-03-01 08:00:00')",
          {int64_t(i % 200 + 1), int64_t(i % 200 + 1), 50.0 + i % 10, 6.5 * (50 + i % 10)});
    }
    (void)tx->Commit();
    return std::move(*s);
  }();
  return *store;
}

constexpr const char* kSql = "SELECT * FROM feed_log WHERE id > 15 LIMIT 100000";

// The floor for the other figures: it steps the rows and touches each column, but builds no JSON.
void BM_StepOnly(benchmark::State& state) {
  Store& s = BenchStore();
  for (auto _ : state) {
    int64_t n = 0;
    auto conn = s.Acquire();
    (void)conn.Each(kSql, {}, [&](const tidemarsh::db::Stmt& st) {
      for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
        // The type is asked before the text, because SQLite leaves the reported type undefined
        // once a column has been converted.
        benchmark::DoNotOptimize(sqlite3_column_type(st.get(), i));
        benchmark::DoNotOptimize(sqlite3_column_text(st.get(), i));
      }
      ++n;
      return true;
    });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_StepOnly)->Unit(benchmark::kMillisecond);

void BM_RowMaps(benchmark::State& state) {
  Store& s = BenchStore();
  for (auto _ : state) {
    auto rows = s.Query(kSql);
    benchmark::DoNotOptimize(rows->size());
  }
}
BENCHMARK(BM_RowMaps)->Unit(benchmark::kMillisecond);

// Holds the whole result as a tree before any text exists, so its cost over BM_RowMaps is the
// envelope and the dump.
void BM_RowMapsToWire(benchmark::State& state) {
  Store& s = BenchStore();
  for (auto _ : state) {
    auto rows = s.Query(kSql);
    tidemarsh::db::Json env = tidemarsh::db::Json::object();
    env["code"] = 0;
    env["message"] = "ok";
    // Moved, so that the copying of a 100,000-row tree is not measured as well.
    env["data"] = std::move(*rows);
    std::string wire = tidemarsh::http::DumpJson(env);
    benchmark::DoNotOptimize(wire.size());
  }
}
BENCHMARK(BM_RowMapsToWire)->Unit(benchmark::kMillisecond);

// Each row's object lives only for its callback and just `wire` grows; set against
// BM_RowMapsToWire, this shows what keeping the full tree costs.
void BM_RowMapPerRowToWire(benchmark::State& state) {
  Store& s = BenchStore();
  for (auto _ : state) {
    std::string wire;
    auto conn = s.Acquire();
    (void)conn.Each(kSql, {}, [&](const tidemarsh::db::Stmt& st) {
      tidemarsh::http::DumpJsonTo(wire, tidemarsh::db::RowJson(st));
      wire += ',';
      return true;
    });
    benchmark::DoNotOptimize(wire.size());
  }
}
BENCHMARK(BM_RowMapPerRowToWire)->Unit(benchmark::kMillisecond);

void BM_RowTextToWire(benchmark::State& state) {
  Store& s = BenchStore();
  for (auto _ : state) {
    std::string wire;
    // One RowText serves all rows of an iteration, so constructing it is not paid per row.
    tidemarsh::db::RowText text;
    auto conn = s.Acquire();
    (void)conn.Each(kSql, {}, [&](const tidemarsh::db::Stmt& st) {
      text.Append(st, wire);
      wire += ',';
      return true;
    });
    benchmark::DoNotOptimize(wire.size());
  }
}
BENCHMARK(BM_RowTextToWire)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
