// Each endpoint through the real server (HTTP on loopback, keep-alive client)
// against the same SQL run directly on SQLite, on the large farm.
//
//   bench_endpoints [database file [runs]]   (built on first use; default large_farm.db)
//
// The statements a request runs are captured from the server's connection with
// a trace callback, then run again directly on a second connection. Prints,
// per case, the median time of one request and of one direct run of the same
// statements, and their ratio.
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/large_farm.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/server/server.h"

namespace {

using namespace tidemarsh;
using Clock = std::chrono::steady_clock;

struct Case {
  std::string name;
  std::string method;  // GET or POST
  std::string path;    // below /api
  std::string body;
};

// The statements one request ran, captured from the server's own connection
// (with their parameters inlined), so the direct run repeats exactly them.
std::vector<std::string>* g_trace = nullptr;
int TraceStatement(unsigned, void*, void* p, void*) {
  if (!g_trace) return 0;
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
  if (sql) {
    std::string text = sql;
    // The log row of a change and the commit bookkeeping are not the read.
    if (text.rfind("BEGIN", 0) != 0 && text.rfind("COMMIT", 0) != 0 &&
        text.rfind("ROLLBACK", 0) != 0)
      g_trace->push_back(std::move(text));
  }
  sqlite3_free(sql);
  return 0;
}

std::vector<Case> Cases(const std::string& month, const std::string& year_ago) {
  const std::string range = "date_from=" + year_ago + "-01&date_to=" + year_ago + "-31";
  std::vector<Case> cases = {
      {"public info", "GET", "/public/info", ""},
      {"ponds page 1", "GET", "/ponds?page=1", ""},
      {"ponds keyword", "GET", "/ponds?keyword=%E5%A4%A71", ""},
      {"feeds page 1", "GET", "/feeds?page=1", ""},
      {"feeds keyword", "GET", "/feeds?keyword=%E9%B2%88", ""},
      {"feeds date range", "GET", "/feeds?" + range, ""},
      {"waters page 1", "GET", "/waters?page=1", ""},
      {"waters pond+range", "GET", "/waters?pond_id=17&" + range, ""},
      {"diseases page 1", "GET", "/diseases?page=1", ""},
      {"diseases pond", "GET", "/diseases?pond_id=17", ""},
      {"medications (withdrawal)", "GET", "/medications?pond_id=17", ""},
      {"harvests page 1", "GET", "/harvests?page=1", ""},
      {"harvests keyword", "GET", "/harvests?keyword=%E5%AE%A2%E6%88%B7001", ""},
      {"harvests date range", "GET", "/harvests?" + range, ""},
      {"devices page 1", "GET", "/devices?page=1", ""},
      {"devices status", "GET", "/devices?status=%E7%BB%B4%E4%BF%AE%E4%B8%AD", ""},
      {"staffs", "GET", "/staffs?page=1", ""},
      {"payrolls month", "GET", "/payrolls?month=" + month, ""},
      {"payroll generate", "POST", "/payrolls/generate", "{\"month\":\"" + month + "\"}"},
      {"dashboard", "GET", "/dashboard", ""},
      {"costs", "GET", "/costs", ""},
      {"logs page 1", "GET", "/logs?page=1", ""},
      {"logs module+keyword", "GET", "/logs?module=%E6%8A%95%E5%96%82%E7%AE%A1%E7%90%86&keyword=99",
       ""},
      {"logs date range", "GET", "/logs?" + range, ""},
  };
  for (const char* type : {"pond", "feed", "water", "disease", "stock", "sales", "cost", "labor"})
    cases.push_back({std::string("report ") + type, "GET",
                     std::string("/reports/") + type + "?date_from=" + year_ago.substr(0, 4) +
                         "-01-01&date_to=" + year_ago.substr(0, 4) + "-12-31",
                     ""});
  return cases;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double TimeOnce(F f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "large_farm.db";
  const bool fresh = !std::filesystem::exists(path);
  auto store = db::Store::Open(path);
  if (!store.ok()) {
    std::fprintf(stderr, "open: %s\n", store.message().c_str());
    return 1;
  }
  // BENCH_DEMO=1 keeps a new database at the demonstration data only.
  const bool demo = std::getenv("BENCH_DEMO") && std::string(std::getenv("BENCH_DEMO")) == "1";
  if (fresh && !demo) {
    std::fprintf(stderr, "building the large farm in %s ...\n", path.c_str());
    Status st = bench::BuildLargeFarm(**store);
    if (!st.ok()) {
      std::fprintf(stderr, "build: %s\n", st.message().c_str());
      std::filesystem::remove(path);
      return 1;
    }
  }
  server::Server srv(**store, "1.0.0");
  auto base = srv.StartOnPort(0);
  if (!base.ok()) return 1;
  httplib::Client client("127.0.0.1", srv.port());
  client.set_keep_alive(true);
  auto login = client.Post("/api/auth/login", R"({"username":"admin","password":"pearl905"})",
                           "application/json");
  if (!login || login->status != 200) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }
  auto j = nlohmann::json::parse(login->body);
  httplib::Headers auth = {{"Authorization", "Bearer " + j["data"]["token"].get<std::string>()}};

  sqlite3* direct = nullptr;
  sqlite3_open_v2(path.c_str(), &direct, SQLITE_OPEN_READWRITE, nullptr);

  (void)(*store)->WithExclusive([](sqlite3** db) {
    sqlite3_trace_v2(*db, SQLITE_TRACE_STMT, TraceStatement, nullptr);
    return Status::OK();
  });
  const std::string month = CurrentMonth();
  const std::string year_ago = AddDays(Today(), -365)->substr(0, 7);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  std::printf("%-26s %12s %12s %8s %10s\n", "case", "server ms", "direct ms", "ratio", "bytes");
  for (const Case& c : Cases(month, year_ago)) {
    auto send = [&] {
      auto r = c.method == "GET" ? client.Get("/api" + c.path, auth)
                                 : client.Post("/api" + c.path, auth, c.body, "application/json");
      if (!r || r->status != 200) {
        std::fprintf(stderr, "%s %s: %d %s\n", c.method.c_str(), c.path.c_str(), r ? r->status : -1,
                     r ? r->body.substr(0, 300).c_str() : "");
        std::exit(1);
      }
      return r->body.size();
    };
    std::vector<std::string> statements;
    g_trace = &statements;
    size_t bytes = send();
    g_trace = nullptr;
    std::vector<double> http_t, sql_t;
    for (int i = 0; i < runs; ++i) {
      http_t.push_back(TimeOnce([&] { send(); }));
      sql_t.push_back(TimeOnce([&] {
        for (const std::string& sql : statements) {
          sqlite3_stmt* st = nullptr;
          sqlite3_prepare_v2(direct, sql.c_str(), -1, &st, nullptr);
          while (sqlite3_step(st) == SQLITE_ROW) {
            for (int k = 0; k < sqlite3_column_count(st); ++k) (void)sqlite3_column_text(st, k);
          }
          sqlite3_finalize(st);
        }
      }));
    }
    // BENCH_DETAIL=<case name> prints the time of each of its statements.
    if (const char* d = std::getenv("BENCH_DETAIL"); d && c.name == d) {
      for (const std::string& sql : statements) {
        double t = TimeOnce([&] {
          sqlite3_stmt* st = nullptr;
          sqlite3_prepare_v2(direct, sql.c_str(), -1, &st, nullptr);
          while (sqlite3_step(st) == SQLITE_ROW) {
          }
          sqlite3_finalize(st);
        });
        std::printf("  %9.2f ms  %s\n", t / 1000, sql.substr(0, 400).c_str());
      }
    }
    double h = Median(http_t) / 1000, q = Median(sql_t) / 1000;
    std::printf("%-26s %12.2f %12.2f %8.2f %10zu\n", c.name.c_str(), h, q, h / q, bytes);
  }
  sqlite3_close(direct);
  srv.Close();
  return 0;
}
