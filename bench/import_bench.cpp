// An import of many feedings through the real server, as the page drives it:
// the CSV file sent in pieces and read, the rows staged, checked and
// committed (one transaction, after a safety backup). Side by side, the same
// feedings written one request each through POST /feeds for a sample, so the
// table shows the import's rate against the create route's.
//
//   bench_import [feedings]   (default 100000, into a fresh farm in a temporary folder)
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "internal/api/routes.h"
#include "internal/http/server.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Seconds are taken from the steady clock, so a change of the wall clock during a run does not
// distort a step's time.
double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tidemarsh;
  const long feedings = argc > 1 ? std::atol(argv[1]) : 100000;
  // The process id in the folder name keeps two runs at the same time from sharing one database.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tidemarsh-import-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Starts as failure and turns to 0 only at the very end. It is declared outside the block so
  // that client, server and store are gone before the folder under them is removed.
  int rc = 1;
  {
    auto store = db::Store::Open((dir / "farm.db").string());
    if (!store.ok()) return 1;
    http::Server srv(**store, "1.0.0", api::RegisterAll);
    // Port 0 lets the system pick a free port, which srv.port() then reports.
    if (!srv.StartOnPort(0).ok()) return 1;
    httplib::Client client("127.0.0.1", srv.port());
    client.set_read_timeout(600, 0);
    auto login = client.Post("/api/auth/login", R"({"username":"admin","password":"pearl905"})",
                             "application/json");
    const std::string token = Json::parse(login->body)["data"]["token"].get<std::string>();
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    // Returns the "data" part of an answer. No answer or a status other than 200 ends the process
    // with code 1, so callers use the result unchecked.
    auto post = [&](const std::string& path, const std::string& body) {
      auto r = client.Post(("/api" + path).c_str(), auth, body, "application/json");
      if (!r || r->status != 200) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), r ? r->body.c_str() : "no answer");
        std::exit(1);
      }
      return Json::parse(r->body)["data"];
    };
    // Polls until the import leaves its three working states and returns that last answer. Any
    // other state ends the wait, a failed one too, so the caller has to look at it. The 50 ms
    // pause can add about that much to a measured step.
    auto wait = [&](const std::string& id) {
      for (;;) {
        auto r = client.Get(("/api/imports/" + id).c_str(), auth);
        Json s = Json::parse(r->body)["data"];
        if (s["state"] != "checking" && s["state"] != "committing" && s["state"] != "backing_up")
          return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    };

    // A pond of its own with a batch in farming.
    post("/ponds", R"({"pond_no":"BENCH","name":"基准塘","area":10,"depth":1.8,)"
                   R"("water_source":"河水","type":"土塘"})");
    // The heading order matches the "columns" list sent when the import is opened.
    std::string csv = "投喂日期,塘口,饵料名称,投喂量(kg),单价\n";
    for (long i = 0; i < feedings; ++i) {
      char line[96];
      // Days stop at 28 so that each month has them. For i = 100 the line is 2025-05-17 with 21.5
      // kg; from i = 840 the lines repeat.
      std::snprintf(line, sizeof line, "2025-%02ld-%02ld,BENCH,历史饲料,%ld.5,4.2\n", i % 12 + 1,
                    i % 28 + 1, i % 40 + 1);
      csv += line;
    }

    auto t0 = Clock::now();
    // 8 MiB, cut by bytes, so a line or a character may be split between pieces. The default
    // 100000 lines of under 40 bytes fit in one piece.
    const size_t piece = 8 << 20;
    for (size_t at = 0; at < csv.size(); at += piece)
      client.Post(("/api/imports/file?offset=" + std::to_string(at)).c_str(), auth,
                  csv.substr(at, piece), "application/octet-stream");
    Json sheets = post("/imports/file/read", "{}")["sheets"];
    const double read_s = Since(t0);

    t0 = Clock::now();
    Json open = {{"take_stock", false},
                 {"sheets",
                  {{{"kind", "feed"},
                    {"name", "投喂记录"},
                    {"columns", {"log_date", "pond", "feed_name", "qty", "unit_price"}}}}}};
    const std::string id = post("/imports", open.dump())["id"];
    const Json& rows = sheets[0]["rows"];
    // Row 0 is the heading, so staging starts at 1. The default run has 100001 rows and sends 20
    // batches.
    for (size_t at = 1; at < rows.size(); at += 5000) {
      Json batch = Json::array();
      for (size_t r = at; r < std::min(rows.size(), at + 5000); ++r)
        batch.push_back(Json{{"line", r + 1}, {"cells", rows[r]}});
      post("/imports/" + id + "/rows", Json{{"sheet", 0}, {"rows", batch}}.dump());
    }
    const double stage_s = Since(t0);

    t0 = Clock::now();
    post("/imports/" + id + "/check", "{}");
    // Waiting here keeps the commit from being requested while the check still runs.
    Json checked = wait(id);
    const double check_s = Since(t0);
    t0 = Clock::now();
    post("/imports/" + id + "/commit", "{}");
    Json done = wait(id);
    const double commit_s = Since(t0);

    // The create route, one feeding a request.
    const long sample = 2000;
    // The create route takes the pond's id, while the CSV named the pond by its number.
    const int64_t pond = *(*store)->QueryInt("SELECT id FROM pond WHERE pond_no = 'BENCH'");
    const std::string feeding = Json{
        {"log_date", "2025-06-01"},
        {"pond_id", pond},
        {"feed_name", "自配料"},
        {"qty", 5}}.dump();
    t0 = Clock::now();
    for (long i = 0; i < sample; ++i) post("/feeds", feeding);
    const double route_s = Since(t0);

    std::printf("feedings imported: %ld (%s; %s)\n", feedings,
                done["state"].get<std::string>().c_str(),
                done["message"].get<std::string>().c_str());
    std::printf("%-34s %9s %12s\n", "step", "seconds", "rows/s");
    auto line = [&](const char* what, double s, long n) {
      std::printf("%-34s %9.2f %12.0f\n", what, s, n / s);
    };
    line("send and read the CSV", read_s, feedings);
    line("stage the rows", stage_s, feedings);
    line("check (rolled back)", check_s, feedings);
    line("commit (backup + one transaction)", commit_s, feedings);
    line("POST /feeds, one a request", route_s, sample);
    // Both sides are rates per second, so the smaller sample still compares: 25000/s against
    // 1000/s would print 25.0.
    std::printf("commit rate / create-route rate: %.1f\n",
                (feedings / commit_s) / (sample / route_s));
    // The table is printed either way; success needs both a clean check and a finished commit.
    rc = checked["clean"] == true && done["state"] == "done" ? 0 : 1;
    srv.Close();
  }
  std::filesystem::remove_all(dir);
  return rc;
}
