// Each endpoint through the real server (HTTP on loopback, keep-alive client)
// against the same SQL run directly on SQLite, on the large farm.
//
//   bench_endpoints [database file]    (built on first use; default large_farm.db)
//
// Prints, per case, the median time of one request and of one direct run of
// its statements, and their ratio.
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/large_farm.h"
#include "internal/base/text.h"
#include "internal/server/server.h"

namespace {

using namespace tidemarsh;
using Clock = std::chrono::steady_clock;

struct Case {
  std::string name;
  std::string path;               // below /api
  std::vector<std::string> sql;   // what the handler runs, parameters inlined
};

// The cases. Each names the request and the statements its handler runs.
std::vector<Case> Cases() {
  return {
      {"public info", "/public/info", {"SELECT name FROM sys_farm WHERE id = 1"}},
      {"logs page 1", "/logs?page=1",
       {"SELECT COUNT(*) FROM sys_log WHERE 1=1",
        "SELECT id, log_time, username, user_id, module, action, target, before_val, after_val, "
        "detail, ip FROM sys_log WHERE 1=1 ORDER BY id DESC LIMIT 20 OFFSET 0"}},
      {"logs module+keyword", "/logs?module=%E6%8A%95%E5%96%82%E7%AE%A1%E7%90%86&keyword=99",
       {"SELECT COUNT(*) FROM sys_log WHERE 1=1 AND module = '投喂管理' AND (target LIKE '%99%' OR "
        "detail LIKE '%99%' OR action LIKE '%99%')",
        "SELECT id, log_time, username, user_id, module, action, target, before_val, after_val, "
        "detail, ip FROM sys_log WHERE 1=1 AND module = '投喂管理' AND (target LIKE '%99%' OR detail "
        "LIKE '%99%' OR action LIKE '%99%') ORDER BY id DESC LIMIT 20 OFFSET 0"}},
      {"logs date range", "/logs?date_from=2020-01-01&date_to=2020-01-31",
       {"SELECT COUNT(*) FROM sys_log WHERE 1=1 AND log_time >= '2020-01-01' AND log_time <= "
        "'2020-01-31 23:59:59'",
        "SELECT id, log_time, username, user_id, module, action, target, before_val, after_val, "
        "detail, ip FROM sys_log WHERE 1=1 AND log_time >= '2020-01-01' AND log_time <= '2020-01-31 "
        "23:59:59' ORDER BY id DESC LIMIT 20 OFFSET 0"}},
  };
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
  if (fresh) {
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
  sqlite3_open_v2(path.c_str(), &direct, SQLITE_OPEN_READONLY, nullptr);

  const int kRuns = 30;
  std::printf("%-28s %12s %12s %8s\n", "case", "server µs", "direct µs", "ratio");
  for (const Case& c : Cases()) {
    std::vector<double> http_t, sql_t;
    size_t bytes = 0;
    for (int i = 0; i < kRuns + 3; ++i) {
      double t = TimeOnce([&] {
        auto r = client.Get("/api" + c.path, auth);
        if (!r || r->status != 200) {
          std::fprintf(stderr, "%s: %d %s\n", c.path.c_str(), r ? r->status : -1,
                       r ? r->body.substr(0, 200).c_str() : "");
          std::exit(1);
        }
        bytes = r->body.size();
      });
      if (i >= 3) http_t.push_back(t);
      t = TimeOnce([&] {
        for (const std::string& sql : c.sql) {
          sqlite3_stmt* st = nullptr;
          sqlite3_prepare_v2(direct, sql.c_str(), -1, &st, nullptr);
          while (sqlite3_step(st) == SQLITE_ROW) {
            for (int k = 0; k < sqlite3_column_count(st); ++k) (void)sqlite3_column_text(st, k);
          }
          sqlite3_finalize(st);
        }
      });
      if (i >= 3) sql_t.push_back(t);
    }
    double h = Median(http_t), s = Median(sql_t);
    std::printf("%-28s %12.1f %12.1f %8.2f   (%zu bytes)\n", c.name.c_str(), h, s, h / s, bytes);
  }
  sqlite3_close(direct);
  srv.Close();
  return 0;
}
