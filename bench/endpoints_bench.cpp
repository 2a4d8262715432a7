// The program on large farms of 1, 3 and 10 years, side by side, each figure
// beside its reference measured in the same run:
//
//   lists     every list's first page with and without each filter and a
//             keyword, page 500, every report for one year and for all
//             dates, the dashboard and the costing: the median time of one
//             request through the real server (HTTP on loopback, keep-alive)
//             against the same statements run directly on SQLite
//   reads     requests per second at 1, 8 and 64 clients (wrk)
//   info      GET /api/public/info while the heaviest report runs, against idle
//   feedings  feedings per second at 1, 8 and 50 clients, against the same
//             statements prepared once and run in a loop in this process
//   memory    the server's resident memory idle, after 10,000 requests and
//             after the largest answer (a server process of its own)
//   restore   backup and restore through the server, against the sqlite3
//             shell's .backup and .restore
//
//   bench_endpoints [--dir DIR] [--years 1,3,10] [--runs N] [--only a,b,...]
//
// The farms are built on first use as DIR/farm-<N>y.db (default DIR:
// bench-data) and never changed afterwards: every run works on fresh copies
// in DIR/run-<N>y/, so builds of different versions measure the same files.
// The statements of a request are captured from the server's own connections
// with a trace callback installed on every connection SQLite opens.
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/large_farm.h"
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/http/server.h"

namespace {

using namespace tidemarsh;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Ms keeps the fraction, so callers that want seconds divide by 1000: 2.5 s comes back as 2500.0.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The vector is taken by value, so sorting leaves the caller's samples in the order they were
// measured. With an even count the upper of the two middle values is returned: ten samples give
// index 5, the sixth smallest. No samples give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---- statement capture -------------------------------------------------

// While set, every statement any connection starts is appended (with its
// parameters inlined), so the direct run repeats exactly them.
std::mutex g_trace_mu;
// Null means capture is off. Otherwise it points to a local vector of the section that is
// capturing, so it must be set back to null before that vector goes out of scope. Read and written
// under g_trace_mu.
std::vector<std::string>* g_trace = nullptr;
// Guarded by g_trace_mu too. Lists leaves it false, so its captured statements are replayed
// without the request's transaction around them; Feedings turns it on for the one request it
// captures.
bool g_trace_tx = false;  // keep BEGIN/COMMIT (writes replay as transactions)

// SQLite calls this on whichever thread starts the statement, which may be a server thread, hence
// the lock. While nothing is captured it returns at once, a small cost that the server's
// connections and the direct one both pay.
int TraceStatement(unsigned, void*, void* p, void*) {
  std::lock_guard lock(g_trace_mu);
  if (!g_trace) return 0;
  // The text is allocated by SQLite and has to go back through sqlite3_free, which also accepts
  // null. Null comes back when memory runs out or the expanded text is too long, and the statement
  // is then left out of the capture.
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
  if (sql) {
    std::string text = sql;
    // rfind with position 0 is a prefix test, so BEGIN IMMEDIATE matches as well. The comparison
    // is case-sensitive.
    const bool tx = text.rfind("BEGIN", 0) == 0 || text.rfind("COMMIT", 0) == 0 ||
                    text.rfind("ROLLBACK", 0) == 0;
    if (!tx || g_trace_tx) g_trace->push_back(std::move(text));
  }
  sqlite3_free(sql);
  return 0;
}

// Has the shape of an extension entry point, because SQLite runs it through sqlite3_auto_extension
// on each newly opened connection. Any result other than SQLITE_OK would make that open fail.
int InstallTrace(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, TraceStatement, nullptr);
  return SQLITE_OK;
}

// ---- one farm ----------------------------------------------------------

struct FarmIds {
  int64_t pond = 0, batch = 0, item = 0, device = 0;
  // The last row of page 499 (20 rows a page) of the feedings, the water
  // records and the log: page 500 is the page after it.
  int64_t feed_499 = 0, water_499 = 0, log_499 = 0;
  // month is the first seven characters of today's date, such as 2024-05, so a day has to be
  // appended before it can serve as a date. year_from and year_to are both inside the range they
  // describe.
  std::string month, year_from, year_to, day, feed_name;
};

// One run copy with everything opened on it. The server is built over *store, so the store has to
// outlive it; both the order of these members and CloseFarm see to that. OpenFarm fills the struct
// once years and path are set.
struct Farm {
  int years = 0;
  std::string path;  // the run's copy
  std::unique_ptr<db::Store> store;
  std::unique_ptr<http::Server> srv;
  std::unique_ptr<httplib::Client> client;
  httplib::Headers auth;
  // A raw handle owned by the farm and closed in CloseFarm. It is a second connection to the same
  // file that the server is using.
  sqlite3* direct = nullptr;
  FarmIds ids;
  double open_ms = 0;
};

std::string Pristine(const std::string& dir, int years) {
  return dir + "/farm-" + std::to_string(years) + "y.db";
}

// The farm is built under a temporary name and renamed as the last step. main decides by the
// file's existence whether to build, so an interrupted build must not leave anything under the
// final name.
bool BuildPristine(const std::string& path, int years) {
  std::fprintf(stderr, "building the %d-year farm in %s ...\n", years, path.c_str());
  const std::string tmp = path + ".building";
  // Clears what an interrupted build left behind; a missing file is no error here.
  fs::remove(tmp);
  auto t0 = Clock::now();
  {
    // The store lives in its own block so that it is closed before the side files are removed and
    // the database is renamed.
    auto store = db::Store::Open(tmp);
    if (!store.ok()) {
      std::fprintf(stderr, "open: %s\n", store.message().c_str());
      return false;
    }
    Status st = bench::BuildLargeFarm(**store, years);
    if (!st.ok()) {
      std::fprintf(stderr, "build: %s\n", st.message().c_str());
      return false;
    }
    (void)(*store)->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Only the main file gets the final name, so the write-ahead log has to be folded into it first,
  // which is what the TRUNCATE checkpoint above is for.
  for (const char* ext : {"-wal", "-shm"}) fs::remove(tmp + ext);
  fs::rename(tmp, path);
  std::fprintf(stderr, "  built in %.1f s, %.0f MiB\n", Ms(Clock::now() - t0) / 1000,
               fs::file_size(path) / 1048576.0);
  return true;
}

// Removes the whole run folder, not just the database. A -wal file left from an earlier run would
// otherwise sit beside the fresh copy and could be taken for its log. It also keeps copy_file from
// failing on an existing target.
std::string RunCopy(const std::string& dir, int years) {
  const std::string run = dir + "/run-" + std::to_string(years) + "y";
  fs::remove_all(run);
  fs::create_directories(run + "/data");
  const std::string path = run + "/data/tidemarsh.db";
  fs::copy_file(Pristine(dir, years), path);
  return path;
}

// Ends the process on failure, since nearly all the measured requests need the token.
std::string Login(httplib::Client& client) {
  auto r = client.Post("/api/auth/login", R"({"username":"admin","password":"pearl905"})",
                       "application/json");
  if (!r || r->status != 200) {
    std::fprintf(stderr, "login failed\n");
    std::exit(1);
  }
  return nlohmann::json::parse(r->body)["data"]["token"].get<std::string>();
}

// Each thread that sends requests gets a client of its own, so that requests run in parallel on
// separate connections instead of queueing on one. The long read timeout leaves room for a restore
// or a report over all dates on the largest farm.
std::unique_ptr<httplib::Client> NewClient(int port) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
  c->set_keep_alive(true);
  c->set_tcp_nodelay(true);  // else a POST waits for the delayed ACK (~40 ms)
  c->set_read_timeout(600, 0);
  return c;
}

// Must run after main has registered InstallTrace, or the connections opened here could not be
// captured. The lookups dereference their results, so the farm has to contain pond L017 with a
// current batch, item LF-001, device SB-017 and at least 9980 rows in each of the three paged
// tables.
bool OpenFarm(Farm& f) {
  auto t0 = Clock::now();
  auto store = db::Store::Open(f.path);
  if (!store.ok()) {
    std::fprintf(stderr, "open %s: %s\n", f.path.c_str(), store.message().c_str());
    return false;
  }
  // Covers Store::Open alone; starting the server and logging in are not part of the figure.
  f.open_ms = Ms(Clock::now() - t0);
  f.store = std::move(*store);
  f.srv = std::make_unique<http::Server>(*f.store, "1.0.0", api::RegisterAll);
  // Port 0 lets the system choose a free port, so several farms can be served at the same time.
  // The real number is known only after the start, which is why the client is made afterwards.
  if (!f.srv->StartOnPort(0).ok()) return false;
  f.client = NewClient(f.srv->port());
  f.auth = {{"Authorization", "Bearer " + Login(*f.client)}};
  // The direct connection with the program's own settings.
  sqlite3_open_v2(f.path.c_str(), &f.direct, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(f.direct,
               "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000; "
               "PRAGMA synchronous = NORMAL",
               nullptr, nullptr, nullptr);

  db::Store& s = *f.store;
  f.ids.pond = *s.QueryInt("SELECT id FROM pond WHERE pond_no = 'L017'");
  // The pond's current batch is the one with the highest id among those in status 养殖中. FeedBody
  // picks its batch by the same rule.
  f.ids.batch = *s.QueryInt(
      "SELECT id FROM batch WHERE pond_id = ? AND status = '养殖中' ORDER BY id DESC LIMIT 1",
      {f.ids.pond});
  f.ids.item = *s.QueryInt("SELECT id FROM stock_item WHERE code = 'LF-001'");
  f.ids.feed_name = *s.QueryText("SELECT name FROM stock_item WHERE code = 'LF-001'");
  f.ids.device = *s.QueryInt("SELECT id FROM device WHERE code = 'SB-017'");
  // OFFSET 9979 skips 9979 rows and returns row 9980, which is 499 pages of 20. The order, with id
  // breaking ties between equal dates, has to agree with the list's own, or after_id would point
  // into a different page.
  f.ids.feed_499 = *s.QueryInt(
      "SELECT id FROM feed_log WHERE is_deleted = 0 ORDER BY log_date DESC, id DESC "
      "LIMIT 1 OFFSET 9979");
  f.ids.water_499 = *s.QueryInt(
      "SELECT id FROM water_log WHERE is_deleted = 0 ORDER BY log_time DESC, id DESC "
      "LIMIT 1 OFFSET 9979");
  f.ids.log_499 = *s.QueryInt("SELECT id FROM sys_log ORDER BY id DESC LIMIT 1 OFFSET 9979");
  const std::string today = Today();
  f.ids.month = today.substr(0, 7);
  f.ids.day = *AddDays(today, -100);
  // 364 days back with today counted as well makes a range of 365 days.
  f.ids.year_from = *AddDays(today, -364);
  f.ids.year_to = today;
  return true;
}

// Goes from the outside in: the direct connection and the client let go first, then the server
// stops, and only then is the store it works on destroyed.
void CloseFarm(Farm& f) {
  if (f.direct) sqlite3_close_v2(f.direct);
  f.direct = nullptr;
  f.client.reset();
  if (f.srv) f.srv->Close();
  f.srv.reset();
  f.store.reset();
}

// Empty parts are dropped, so "1,,3" gives 1 and 3, and a trailing comma adds nothing.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ','))
    if (!part.empty()) out.push_back(part);
  return out;
}

// ---- lists -------------------------------------------------------------

struct Case {
  // The default method lets a table row give just a name and a path; only the payroll case names
  // POST.
  Case(std::string n, std::function<std::string(const FarmIds&)> p, std::string m = "GET")
      : name(std::move(n)), path(std::move(p)), method(std::move(m)) {}
  std::string name;
  // A function rather than a string, because the ids differ from farm to farm. Lists calls it once
  // per farm, before any timing starts.
  std::function<std::string(const FarmIds&)> path;  // below /api
  std::string method;
};

// Filter values are percent-encoded UTF-8, three bytes to a Chinese character. In the feeds,
// "keyword" therefore searches for one character and "keyword 3" for three. The names are what
// BENCH_CASES and BENCH_DETAIL match against.
std::vector<Case> Cases() {
  using I = const FarmIds&;
  // The returned function keeps its own copy of the path, since it is called long after this one
  // has returned.
  auto fixed = [](std::string p) { return [p](I) { return p; }; };
  auto range = [](I i) { return "date_from=" + i.year_from + "&date_to=" + i.year_to; };
  // From the first of the current month to today, so on the first of a month the range is a single
  // day.
  auto month = [](I i) { return "date_from=" + i.month + "-01&date_to=" + i.year_to; };
  auto pond = [](I i) { return "pond_id=" + std::to_string(i.pond); };
  // The rows that use pond or month capture them by copy with [=]; references to these locals
  // would dangle once the table is returned.
  std::vector<Case> c = {
      {"public info", fixed("/public/info")},
      {"auth me", fixed("/auth/me")},
      {"ponds", fixed("/ponds?page=1")},
      {"ponds status", fixed("/ponds?status=%E5%85%BB%E6%AE%96%E4%B8%AD")},
      {"ponds species", fixed("/ponds?species=%E8%8D%89%E9%B1%BC")},
      {"ponds keyword", fixed("/ponds?keyword=%E5%A4%A71")},
      {"pond options", fixed("/ponds/options")},
      {"batches", fixed("/batches?page=1")},
      {"batches pond", [=](I i) { return "/batches?" + pond(i); }},
      {"batches status", fixed("/batches?status=%E5%85%BB%E6%AE%96%E4%B8%AD")},
      {"batches species", fixed("/batches?species=%E8%8D%89%E9%B1%BC")},
      {"batches keyword", fixed("/batches?keyword=L1-01")},
      {"batch options", fixed("/batches/options")},
      {"batch samples", [](I i) { return "/batches/" + std::to_string(i.batch) + "/samples"; }},
      {"feeds", fixed("/feeds?page=1")},
      {"feeds pond", [=](I i) { return "/feeds?" + pond(i); }},
      {"feeds date", [](I i) { return "/feeds?date=" + i.day; }},
      {"feeds month", [=](I i) { return "/feeds?" + month(i); }},
      {"feeds keyword", fixed("/feeds?keyword=%E9%B2%88")},
      {"feeds keyword 3", fixed("/feeds?keyword=%E5%8A%A0%E5%B7%9E%E9%B2%88")},
      {"feeds keyword none", fixed("/feeds?keyword=%E6%97%A0%E6%AD%A4%E9%A5%B2%E6%96%99")},
      {"feeds pond keyword", [=](I i) { return "/feeds?" + pond(i) + "&keyword=%E9%B2%88"; }},
      {"feeds page 500", fixed("/feeds?page=500")},
      {"feeds page 500 from a row",
       [](I i) { return "/feeds?page=500&after_id=" + std::to_string(i.feed_499); }},
      {"waters", fixed("/waters?page=1")},
      {"waters pond", [=](I i) { return "/waters?" + pond(i); }},
      {"waters date", [](I i) { return "/waters?date=" + i.day; }},
      {"waters month", [=](I i) { return "/waters?" + month(i); }},
      {"waters result", fixed("/waters?result=%E9%A2%84%E8%AD%A6")},
      {"waters keyword", fixed("/waters?keyword=%E5%A4%A71")},
      {"waters keyword 3", fixed("/waters?keyword=%E6%8A%80%E6%9C%AF%E5%91%98")},
      {"waters page 500", fixed("/waters?page=500")},
      {"waters page 500 from a row",
       [](I i) { return "/waters?page=500&after_id=" + std::to_string(i.water_499); }},
      {"diseases", fixed("/diseases?page=1")},
      {"diseases pond", [=](I i) { return "/diseases?" + pond(i); }},
      {"diseases status", fixed("/diseases?status=%E5%B7%B2%E5%A4%84%E7%90%86")},
      {"diseases keyword", fixed("/diseases?keyword=%E6%91%84%E9%A3%9F")},
      {"diseases page 500", fixed("/diseases?page=500")},
      {"medications", fixed("/medications")},
      {"medications pond", [=](I i) { return "/medications?" + pond(i); }},
      {"stocks", fixed("/stocks?page=1")},
      {"stocks category", fixed("/stocks?category=%E9%A5%B5%E6%96%99")},
      {"stocks warning", fixed("/stocks?warning=1")},
      {"stocks keyword", fixed("/stocks?keyword=%E5%A4%A7%E5%A1%98")},
      {"stock flows", [](I i) { return "/stocks/" + std::to_string(i.item) + "/flows?page=1"; }},
      {"stock flows page 500",
       [](I i) { return "/stocks/" + std::to_string(i.item) + "/flows?page=500"; }},
      {"harvests", fixed("/harvests?page=1")},
      {"harvests pond", [=](I i) { return "/harvests?" + pond(i); }},
      {"harvests settle", fixed("/harvests?settle_status=%E5%BE%85%E5%9B%9E%E6%AC%BE")},
      {"harvests keyword", fixed("/harvests?keyword=%E5%AE%A2%E6%88%B7001")},
      {"harvests page 500", fixed("/harvests?page=500")},
      {"customers", fixed("/customers?page=1")},
      {"customers keyword", fixed("/customers?keyword=%E5%AE%A2%E6%88%B701")},
      {"devices", fixed("/devices?page=1")},
      {"devices pond", [=](I i) { return "/devices?" + pond(i); }},
      {"devices status", fixed("/devices?status=%E7%BB%B4%E4%BF%AE%E4%B8%AD")},
      {"devices type", fixed("/devices?type=%E6%B0%B4%E6%B3%B5")},
      {"devices keyword", fixed("/devices?keyword=%E5%A2%9E%E6%B0%A7")},
      {"device services", [](I i) { return "/devices/" + std::to_string(i.device) + "/services"; }},
      {"staffs", fixed("/staffs?page=1")},
      {"staffs post", fixed("/staffs?post=%E5%85%BB%E6%AE%96%E5%B7%A5")},
      {"staffs keyword", fixed("/staffs?keyword=%E5%91%98%E5%B7%A501")},
      {"attendances month", [](I i) { return "/attendances?month=" + i.month; }},
      {"payrolls month", [](I i) { return "/payrolls?month=" + i.month; }},
      {"users", fixed("/users")},
      {"roles", fixed("/roles")},
      {"dicts", fixed("/dicts")},
      {"configs", fixed("/configs")},
      {"farm", fixed("/farm")},
      {"backups", fixed("/backups")},
      {"logs", fixed("/logs?page=1")},
      {"logs module", fixed("/logs?module=%E6%8A%95%E5%96%82%E7%AE%A1%E7%90%86")},
      {"logs user", fixed("/logs?username=admin")},
      {"logs range", [=](I i) { return "/logs?" + month(i); }},
      {"logs keyword", fixed("/logs?keyword=99")},
      {"logs keyword 3", fixed("/logs?keyword=%E8%AE%B0%E5%BD%95%EF%BC%9A99-")},
      {"logs page 500", fixed("/logs?page=500")},
      {"logs page 500 from a row",
       [](I i) { return "/logs?page=500&after_id=" + std::to_string(i.log_499); }},
      {"dashboard", fixed("/dashboard")},
      {"costs", fixed("/costs")},
      {"costs pond", [=](I i) { return "/costs?" + pond(i); }},
      {"costs batch", [](I i) { return "/costs?batch_id=" + std::to_string(i.batch); }},
  };
  // Eight types with two ranges each add sixteen cases. The type is copied into t so that each
  // stored function holds its own string.
  for (const char* type : {"pond", "feed", "water", "disease", "stock", "sales", "cost", "labor"}) {
    const std::string t = type;
    c.push_back({"report " + t + " year", [=](I i) { return "/reports/" + t + "?" + range(i); }});
    // Both dates are sent but empty, which is how the bench asks a report for all dates.
    c.push_back({"report " + t + " all", fixed("/reports/" + t + "?date_from=&date_to=")});
  }
  // Kept last: it is the case that writes, so it cannot shift the figures of the reads before it.
  c.push_back({"payroll generate", fixed("/payrolls/generate"), "POST"});
  return c;
}

// Takes the finished path as an argument, so that building it stays out of the timed part. Without
// a client of its own the request goes over the farm's keep-alive connection.
httplib::Result Send(Farm& f, const Case& c, const std::string& path,
                     httplib::Client* cl = nullptr) {
  httplib::Client& client = cl ? *cl : *f.client;
  const std::string body = "{\"month\":\"" + f.ids.month + "\"}";  // the one POST
  return c.method == "GET" ? client.Get(("/api" + path).c_str(), f.auth)
                           : client.Post(("/api" + path).c_str(), f.auth, body, "application/json");
}

// Prepares each statement afresh, so parsing and planning are part of the direct figure. If a
// statement does not prepare, st stays null, the step returns an error instead of a row and the
// loop moves on.
void RunDirect(sqlite3* db, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Reading the columns makes SQLite fetch and convert the values, as a real reader would;
      // stepping alone could leave long values unread.
      for (int k = 0; k < sqlite3_column_count(st); ++k) (void)sqlite3_column_text(st, k);
    }
    sqlite3_finalize(st);
  }
}

// For each case and farm, one untimed request is sent first. It records the statements and also
// warms the caches, and the timed pairs follow. Cells are printed as they are ready, one row per
// case.
void Lists(std::vector<Farm>& farms, int runs) {
  std::printf("\n## Lists, reports, dashboard, costing: median ms (server / direct)\n\n");
  std::printf("| case |");
  for (Farm& f : farms) std::printf(" %dy server | %dy direct |", f.years, f.years);
  std::printf(" 10y/1y |\n|---|");
  for (size_t i = 0; i < farms.size(); ++i) std::printf("---:|---:|");
  std::printf("---:|\n");
  // BENCH_CASES=a,b keeps the cases whose names contain one of the words;
  // BENCH_DETAIL=<case name> prints the time of each of its statements.
  const char* detail = std::getenv("BENCH_DETAIL");
  const char* keep = std::getenv("BENCH_CASES");
  for (const Case& c : Cases()) {
    if (keep) {
      bool hit = false;
      // A case is kept when any of the words occurs in its name, so "pond" keeps "ponds" and
      // "feeds pond" alike.
      for (const std::string& w : Split(keep)) hit = hit || c.name.find(w) != std::string::npos;
      if (!hit) continue;
    }
    std::printf("| %s |", c.name.c_str());
    std::vector<double> server_ms;
    for (Farm& f : farms) {
      const std::string path = c.path(f.ids);
      std::vector<std::string> statements;
      {
        std::lock_guard lock(g_trace_mu);
        // Capture covers the whole process, the other farms' servers included, so this request
        // must be the only one running until it is switched off again.
        g_trace = &statements;
      }
      auto r = Send(f, c, path);
      {
        std::lock_guard lock(g_trace_mu);
        // Has to happen before RunDirect: the direct connection is traced as well and would append
        // to the very vector being replayed.
        g_trace = nullptr;
      }
      // A result without a response tests false and is shown as status -1. The run stops here,
      // because the statements of a failed request are no reference for anything.
      if (!r || r->status != 200) {
        std::fprintf(stderr, "%s %s: %d %s\n", c.method.c_str(), path.c_str(), r ? r->status : -1,
                     r ? r->body.substr(0, 300).c_str() : "");
        std::exit(1);
      }
      std::vector<double> http_t, sql_t;
      auto spent = Clock::now();
      // Does at most `runs` pairs, and after the third starts another only while less than 3 s
      // have been spent. With ten runs and 700 ms a pair, the fifth starts at 2800 ms and the
      // sixth, due at 3500 ms, does not.
      for (int i = 0; i < runs && (i < 3 || Ms(Clock::now() - spent) < 3000); ++i) {
        auto t0 = Clock::now();
        (void)Send(f, c, path);
        http_t.push_back(Ms(Clock::now() - t0));
        // Server and direct runs alternate, so a slow spell of the machine touches both medians
        // rather than one.
        t0 = Clock::now();
        RunDirect(f.direct, statements);
        sql_t.push_back(Ms(Clock::now() - t0));
      }
      // Needs the full case name, unlike BENCH_CASES. Each statement is run once more on its own,
      // and the times go to stderr to keep the table on stdout intact.
      if (detail && c.name == detail) {
        for (const std::string& sql : statements) {
          auto t0 = Clock::now();
          RunDirect(f.direct, {sql});
          std::fprintf(stderr, "  %dy %9.2f ms  %s\n", f.years, Ms(Clock::now() - t0),
                       sql.substr(0, 300).c_str());
        }
      }
      server_ms.push_back(Median(http_t));
      std::printf(" %.2f | %.2f |", Median(http_t), Median(sql_t));
      std::fflush(stdout);
    }
    // The last farm against the first, in the order of --years. With the default years, 40 ms on
    // the 10-year farm and 8 ms on the 1-year farm print 5.0.
    const double ratio = server_ms.front() > 0 ? server_ms.back() / server_ms.front() : 0;
    std::printf(" %.1f |\n", ratio);
  }
}

// ---- reads at several clients -----------------------------------------

double Wrk(int port, const std::string& token, const std::string& path, int clients) {
  // wrk does not accept fewer connections than threads, so one client gets one thread, while 8 and
  // 64 clients get four.
  const int threads = std::min(clients, 4);
  // The single quotes keep the shell from interpreting the ? and & of a query, so neither the path
  // nor the token may contain a single quote.
  std::string cmd = Format(
      "wrk -t%d -c%d -d3s -H 'Authorization: Bearer %s' "
      "'http://127.0.0.1:%d/api%s' 2>/dev/null",
      threads, clients, token.c_str(), port, path.c_str());
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[512];
  // Stays 0 when wrk prints no rate line, for instance because it could not connect.
  double rate = 0;
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "Requests/sec: %lf", &rate) == 1) break;
  // Reads the rest of the output so that wrk can finish writing before the pipe is closed.
  while (std::fgets(line, sizeof line, p)) {
  }
  ::pclose(p);
  return rate;
}

void Reads(std::vector<Farm>& farms) {
  // The shell's own lookup tells whether wrk is installed; without it this section prints a note
  // and the others still run.
  if (std::system("command -v wrk >/dev/null") != 0) {
    std::printf("\n(reads: wrk is not installed)\n");
    return;
  }
  std::printf("\n## Reads: requests per second at 1, 8 and 64 clients (wrk, 3 s each)\n\n");
  std::printf("| request |");
  for (Farm& f : farms)
    std::printf(" %dy c1 | %dy c8 | %dy c64 | c8/c1 |", f.years, f.years, f.years);
  std::printf("\n|---|");
  for (size_t i = 0; i < farms.size(); ++i) std::printf("---:|---:|---:|---:|");
  std::printf("\n");
  for (const char* path : {"/ponds?page=1", "/feeds?page=1", "/public/info"}) {
    std::printf("| GET %s |", path);
    for (Farm& f : farms) {
      // auth holds a single header whose value is "Bearer " and the token; the seven characters of
      // the prefix are cut off because Wrk adds its own.
      const std::string token = f.auth.begin()->second.substr(7);
      double r1 = Wrk(f.srv->port(), token, path, 1);
      double r8 = Wrk(f.srv->port(), token, path, 8);
      double r64 = Wrk(f.srv->port(), token, path, 64);
      std::printf(" %.0f | %.0f | %.0f | %.1f |", r1, r8, r64, r1 > 0 ? r8 / r1 : 0);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
}

// ---- public info while the heaviest report runs -----------------------

void InfoDuringReport(std::vector<Farm>& farms) {
  // Shows how long a light request waits behind a heavy one. The probe and the report use separate
  // clients, so any delay comes from the server's side and not from sharing a connection.
  std::printf("\n## GET /api/public/info while the water report over all dates runs (ms)\n\n");
  std::printf("| farm | report ms | info idle median | info during: median | max |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  const std::string report = "/api/reports/water?date_from=&date_to=";
  for (Farm& f : farms) {
    auto probe = NewClient(f.srv->port());
    std::vector<double> idle;
    for (int i = 0; i < 50; ++i) {
      auto t0 = Clock::now();
      (void)probe->Get("/api/public/info");
      idle.push_back(Ms(Clock::now() - t0));
    }
    auto heavy = NewClient(f.srv->port());
    std::atomic<bool> stop{false};
    // Filled by the runner thread alone and read only after join, so it needs no lock.
    std::vector<double> report_ms;
    std::thread runner([&] {
      // The flag is looked at between reports, so join waits for the report in progress to finish.
      while (!stop) {
        auto t0 = Clock::now();
        (void)heavy->Get(report.c_str(), f.auth);
        report_ms.push_back(Ms(Clock::now() - t0));
      }
    });
    // A head start, so that the first probe meets a report already under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<double> during;
    auto start = Clock::now();
    // Goes on until both 4 s have passed and 20 samples are in, so slow answers still give a
    // usable median and max_element below has something to point to.
    while (Ms(Clock::now() - start) < 4000 || during.size() < 20) {
      auto t0 = Clock::now();
      (void)probe->Get("/api/public/info");
      during.push_back(Ms(Clock::now() - t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    runner.join();
    std::printf("| %dy | %.0f | %.2f | %.2f | %.2f |\n", f.years, Median(report_ms), Median(idle),
                Median(during), *std::max_element(during.begin(), during.end()));
    std::fflush(stdout);
  }
}

// ---- feedings per second ----------------------------------------------

std::string FeedBody(const Farm& f, int client) {
  // Each client feeds its own pond's current batch.
  auto pond = f.store->QueryInt("SELECT id FROM pond WHERE pond_no = ?",
                                {Format("L%03d", client % 200 + 1)});
  // The pond number wraps after 200: clients 0, 49 and 200 feed L001, L050 and L001 again. With at
  // most 50 clients, no two share a pond.
  auto batch = f.store->QueryInt(
      "SELECT id FROM batch WHERE pond_id = ? AND status = '养殖中' ORDER BY id DESC LIMIT 1",
      {*pond});
  nlohmann::json b = {{"log_date", Today()},          {"pond_id", *pond},    {"batch_id", *batch},
                      {"feed_name", f.ids.feed_name}, {"qty", 1.5},          {"times", 1},
                      {"method", "投料机"},           {"operator", "投喂员"}};
  return b.dump();
}

// Measures three loads through the server, then captures the statements of one more feeding and
// replays them on the direct connection. The feedings stay in the run copy, so later sections see
// a slightly larger farm.
void Feedings(std::vector<Farm>& farms) {
  std::printf("\n## Feedings per second (POST /api/feeds, 3 s each)\n\n");
  std::printf(
      "| farm | 1 client | 8 clients | 50 clients | direct, prepared once | "
      "8 clients / direct |\n|---|---:|---:|---:|---:|---:|\n");
  for (Farm& f : farms) {
    std::vector<double> rates;
    for (int n : {1, 8, 50}) {
      std::vector<std::string> bodies;
      // Built before the clock starts, so the lookups in FeedBody do not count. The threads only
      // read them.
      for (int i = 0; i < n; ++i) bodies.push_back(FeedBody(f, i));
      // Kept apart so that the rate counts feedings answered with 200 and nothing else.
      std::atomic<int64_t> done{0}, failed{0};
      std::atomic<bool> stop{false};
      std::vector<std::thread> threads;
      auto t0 = Clock::now();
      // The index is captured by value, because the loop moves on while the threads are running.
      for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
          auto cl = NewClient(f.srv->port());
          while (!stop) {
            auto r = cl->Post("/api/feeds", f.auth, bodies[i], "application/json");
            (r && r->status == 200 ? done : failed)++;
          }
        });
      std::this_thread::sleep_for(std::chrono::seconds(3));
      stop = true;
      for (auto& t : threads) t.join();
      if (failed) std::fprintf(stderr, "%dy: %lld feedings failed\n", f.years, (long long)failed);
      // Divides by the time up to the last join, since requests in flight when stop is set still
      // count: 3000 feedings in 3.05 s are 984 a second.
      rates.push_back(done / (Ms(Clock::now() - t0) / 1000));
    }
    // The statements of one feeding, transaction included, prepared once.
    std::vector<std::string> statements;
    {
      std::lock_guard lock(g_trace_mu);
      g_trace = &statements;
      // The transaction statements are kept here because the commit is a large part of what a
      // write costs.
      g_trace_tx = true;
    }
    // Sent only after the load threads have been joined; otherwise their statements would land in
    // the capture too.
    auto r = f.client->Post("/api/feeds", f.auth, FeedBody(f, 0), "application/json");
    {
      std::lock_guard lock(g_trace_mu);
      g_trace = nullptr;
      g_trace_tx = false;
    }
    if (!r || r->status != 200) {
      std::fprintf(stderr, "feeding failed\n");
      std::exit(1);
    }
    std::vector<sqlite3_stmt*> prepared;
    for (const std::string& sql : statements) {
      sqlite3_stmt* st = nullptr;
      // SQLite reports success with a null statement for text that holds only blanks or a comment,
      // hence the second test.
      if (sqlite3_prepare_v2(f.direct, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && st)
        prepared.push_back(st);
    }
    int64_t n = 0;
    auto t0 = Clock::now();
    // The time is checked between whole passes, so a captured transaction is never cut off between
    // its BEGIN and its COMMIT.
    while (Ms(Clock::now() - t0) < 3000) {
      for (sqlite3_stmt* st : prepared) {
        while (sqlite3_step(st) == SQLITE_ROW) {
        }
        // A statement has to be reset before it can be stepped from the start again, and until
        // then it may hold its transaction open.
        sqlite3_reset(st);
      }
      ++n;
    }
    const double direct = n / (Ms(Clock::now() - t0) / 1000);
    for (sqlite3_stmt* st : prepared) sqlite3_finalize(st);
    std::printf("| %dy | %.0f | %.0f | %.0f | %.0f | %.2f |\n", f.years, rates[0], rates[1],
                rates[2], direct, rates[1] / direct);
    std::fflush(stdout);
  }
}

// ---- resident memory of a server process of its own --------------------

long RssKiB(pid_t pid) {
  // The number follows the six characters of "VmRSS:"; atol skips the blanks before it and stops
  // at the unit, so "VmRSS:  20480 kB" gives 20480. A process that is gone gives 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The child: serves `path` and prints its port, until its standard input closes.
int Serve(const std::string& path) {
  // main comes here before it registers the trace hook, so this server runs without it.
  auto store = db::Store::Open(path);
  if (!store.ok()) return 1;
  http::Server srv(**store, "1.0.0", api::RegisterAll);
  if (!srv.StartOnPort(0).ok()) return 1;
  // Memory reads the port from the first thing written to standard output, so nothing may be
  // printed before it.
  std::printf("%d\n", srv.port());
  // Standard output is a pipe here and therefore buffered in blocks; without the flush the parent
  // would wait for the port forever.
  std::fflush(stdout);
  char buf[16];
  // Returns 0 once the parent closes its end or dies, so the child does not outlive the bench.
  while (::read(0, buf, sizeof buf) > 0) {
  }
  srv.Close();
  return 0;
}

// Runs this same program again with --serve on each farm's copy, because the bench's own memory
// would drown the server's. The farm's server in this process stays open on the same file
// meanwhile.
void Memory(std::vector<Farm>& farms) {
  std::printf("\n## Resident memory of the server process (MiB)\n\n");
  std::printf("| farm | idle | after 10k requests | after feeds?pageSize=10000 (bytes) |\n");
  std::printf("|---|---:|---:|---:|\n");
  for (Farm& f : farms) {
    // to_child carries no data: closing it is the signal to stop. from_child brings the port back.
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    // Worked out before the fork. Server threads are already running, so between fork and exec the
    // child may only make simple system calls and must not allocate memory.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execl(self.c_str(), self.c_str(), "--serve", f.path.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    char line[32] = {0};
    // Blocks until the child prints its port. If the child dies first, the read returns 0, since
    // the parent has closed its own copy of the write end, and the port becomes 0.
    ssize_t got = ::read(from_child[0], line, sizeof line - 1);
    const int port = got > 0 ? std::atoi(line) : 0;
    if (port <= 0) {
      std::fprintf(stderr, "memory: the server did not start\n");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken before the login, so the child has not answered a single request yet.
    const long idle = RssKiB(pid);
    auto cl = NewClient(port);
    httplib::Headers auth = {{"Authorization", "Bearer " + Login(*cl)}};
    // Requests of every kind but light, so that the figure shows what
    // serving leaves behind rather than how long the heavy lists take.
    const std::vector<std::string> paths = {
        "/api/ponds?page=1",     "/api/ponds/options", "/api/stocks?page=1", "/api/devices?page=1",
        "/api/customers?page=1", "/api/staffs?page=1", "/api/dicts",         "/api/configs",
        "/api/public/info",      "/api/auth/me"};
    // Cycles through the ten paths, so each is requested 1000 times over one connection.
    for (int i = 0; i < 10000; ++i) (void)cl->Get(paths[i % paths.size()].c_str(), auth);
    const long after = RssKiB(pid);
    // The answer's size is printed beside the memory figure so that the two can be compared. The
    // body is held by this process and does not count towards the child's memory.
    auto big = cl->Get("/api/feeds?pageSize=10000", auth);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long large = RssKiB(pid);
    std::printf("| %dy | %.1f | %.1f | %.1f (%zu) |\n", f.years, idle / 1024.0, after / 1024.0,
                large / 1024.0, big ? big->body.size() : 0);
    std::fflush(stdout);
    // The connection is dropped before the child is told to stop, so its Close does not find this
    // client still attached. Waiting for the child then reaps it before the next farm starts.
    cl.reset();
    ::close(to_child[1]);
    ::close(from_child[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

// ---- backup and restore -------------------------------------------------

double TimeShell(const std::string& cmd) {
  // Returns seconds, the start of the shell and of the program included. A failing command is
  // reported on stderr, but its time is returned all the same.
  auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  return Ms(Clock::now() - t0) / 1000;
}

// Both restores read the same backup file, the one the server has just made, so their times can be
// set against each other. The shell restores into a scratch copy and the server into the farm
// itself.
void Restore(std::vector<Farm>& farms) {
  std::printf("\n## Backup and restore (s)\n\n");
  std::printf(
      "| farm | MiB | backup/create | sqlite3 .backup | backup/restore | "
      "sqlite3 .restore | restore / .restore |\n|---|---:|---:|---:|---:|---:|---:|\n");
  for (Farm& f : farms) {
    const double mib = fs::file_size(f.path) / 1048576.0;
    auto t0 = Clock::now();
    auto created = f.client->Post("/api/backup/create", f.auth, "", "application/json");
    const double create_s = Ms(Clock::now() - t0) / 1000;
    if (!created || created->status != 200) {
      std::fprintf(stderr, "backup: %s\n", created ? created->body.c_str() : "no answer");
      return;
    }
    auto list = f.client->Get("/api/backups", f.auth);
    // Takes the first entry as the backup just made, which relies on the list starting with the
    // newest.
    auto row = nlohmann::json::parse(list->body)["data"]["list"][0];
    const int64_t id = row["id"].get<int64_t>();
    const std::string file = row["file_path"].get<std::string>();
    const std::string scratch = fs::path(f.path).parent_path().string() + "/shell";
    fs::create_directories(scratch);
    // The outer double quotes hand the whole dot command to sqlite3 as one argument; the inner
    // single quotes belong to the command and hold the path together.
    const double shell_backup =
        TimeShell("sqlite3 '" + f.path + "' \".backup '" + scratch + "/copy.db'\"");
    // .restore into a copy of the live file, in WAL mode like the live one.
    (void)TimeShell("sqlite3 '" + scratch + "/copy.db' 'PRAGMA journal_mode=WAL' >/dev/null");
    const double shell_restore =
        TimeShell("sqlite3 '" + scratch + "/copy.db' \".restore '" + file + "'\"");
    t0 = Clock::now();
    auto restored = f.client->Post("/api/backup/restore", f.auth,
                                   "{\"id\":" + std::to_string(id) + ",\"password\":\"pearl905\"}",
                                   "application/json");
    const double restore_s = Ms(Clock::now() - t0) / 1000;
    if (!restored || restored->status != 200)
      std::fprintf(stderr, "restore: %s\n", restored ? restored->body.c_str() : "no answer");
    // The scratch copy is as large as the farm, so it is removed before the next one is handled.
    fs::remove_all(scratch);
    std::printf("| %dy | %.0f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", f.years, mib, create_s,
                shell_backup, restore_s, shell_restore, restore_s / shell_restore);
    std::fflush(stdout);
    // The old token came from before the restore replaced the database, so a fresh one is stored
    // for whatever uses the farm next.
    f.auth = {{"Authorization", "Bearer " + Login(*f.client)}};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before anything else, so the child neither parses options nor touches the farm files
  // of the run.
  if (argc == 3 && std::string(argv[1]) == "--serve") return Serve(argv[2]);
  std::string dir = "bench-data";
  std::vector<int> years = {1, 3, 10};
  std::vector<std::string> only;
  int runs = 10;
  // Options come in pairs of name and value, hence the step of two and the test that a value
  // follows.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--dir") {
      dir = v;
    } else if (a == "--years") {
      years.clear();
      // The order given is kept: it sets the order of the columns and decides which farms the
      // growth ratio in Lists compares.
      for (const std::string& y : Split(v)) years.push_back(std::stoi(y));
    } else if (a == "--runs") {
      // At least one run, so that Lists always has a sample for its medians.
      runs = std::max(1, std::stoi(v));
    } else if (a == "--only") {
      only = Split(v);
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // An empty --only list means every section.
  auto wanted = [&](const char* s) {
    return only.empty() || std::find(only.begin(), only.end(), s) != only.end();
  };
  ::signal(SIGPIPE, SIG_IGN);
  fs::create_directories(dir);
  // Building comes before the trace hook is registered, so the many statements of a build do not
  // pass through it.
  for (int y : years)
    if (!fs::exists(Pristine(dir, y)) && !BuildPristine(Pristine(dir, y), y)) return 1;

  // Every connection opened from here on, the servers' readers included.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallTrace));

  std::vector<Farm> farms(years.size());
  std::printf(
      "# Large farms\n\n| farm | MiB | feedings | water records | open ms |\n"
      "|---|---:|---:|---:|---:|\n");
  // All farms are opened up front and stay open to the end, so each section can go through them
  // side by side.
  for (size_t i = 0; i < years.size(); ++i) {
    farms[i].years = years[i];
    farms[i].path = RunCopy(dir, years[i]);
    if (!OpenFarm(farms[i])) return 1;
    // Size is that of the untouched master file; the row counts come from the run copy.
    std::printf("| %dy | %.0f | %lld | %lld | %.0f |\n", years[i],
                fs::file_size(Pristine(dir, years[i])) / 1048576.0,
                (long long)*farms[i].store->QueryInt("SELECT COUNT(*) FROM feed_log"),
                (long long)*farms[i].store->QueryInt("SELECT COUNT(*) FROM water_log"),
                farms[i].open_ms);
  }
  std::fflush(stdout);
  // The order is fixed, whatever the order in --only. Feedings and the restore come last because
  // they change the farms on which the reads are measured.
  if (wanted("memory")) Memory(farms);
  if (wanted("lists")) Lists(farms, runs);
  if (wanted("reads")) Reads(farms);
  if (wanted("info")) InfoDuringReport(farms);
  if (wanted("feedings")) Feedings(farms);
  if (wanted("restore")) Restore(farms);
  for (Farm& f : farms) CloseFarm(f);
  return 0;
}
