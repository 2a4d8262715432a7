// Many devices on one farm: 50 devices, each signed in as a worker of its
// own, each recording a feeding every second, over the LAN listener (HTTPS)
// and, side by side in the same run, over the loopback listener (plain
// HTTP). Then the ceiling: the same 50 devices recording as fast as answers
// come back, on each side.
//
//   bench_lan [--devices N] [--seconds S] [--quick]
//
// Defaults: 50 devices for 60 s a side; --quick: 10 s. Reports per side the
// feedings sent, answered 200 and found in the file afterwards (nothing may
// be lost), the answer times (p50, p99, max) and the LAN/loopback ratios.
// The LAN listener binds 127.0.0.1 on a port of its own with a certificate
// made for the run; the clients check it as a phone would.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/database/store.h"
#include "internal/domain/tls_certificate.h"
#include "internal/http/server.h"

namespace {

using namespace tidemarsh;
using Json = nlohmann::ordered_json;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Ends the whole process with code 1, from worker threads as well, so code after a failed test can
// rely on the result. Code 2 is kept for lost rows.
[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_lan: %s\n", why.c_str());
  std::exit(1);
}

std::unique_ptr<httplib::Client> Plain(int port) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
  c->set_read_timeout(30, 0);
  c->set_keep_alive(true);
  return c;
}

// PUT is the one method told apart; any other name is sent as POST. Without a token no
// Authorization header goes out, which the sign-in relies on. Returns the "data" part of the
// answer and dies on anything but status 200.
Json Call(httplib::Client& c, const std::string& method, const std::string& path, const Json& body,
          const std::string& token = "") {
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  auto r = method == "PUT" ? c.Put(("/api" + path).c_str(), h, body.dump(), "application/json")
                           : c.Post(("/api" + path).c_str(), h, body.dump(), "application/json");
  if (!r) Die(method + " " + path + ": " + httplib::to_string(r.error()));
  // Parsed without exceptions, so an error body that is not JSON still reaches the status check
  // below and is printed as it came.
  Json j = Json::parse(r->body, nullptr, false);
  if (r->status != 200) Die(method + " " + path + ": " + r->body);
  return j["data"];
}

struct Device {
  std::string user;
  // Serialized once before the runs, so building the JSON is not part of the answer times.
  std::string body;  // its feeding
};

// The counts and answer times come from the paced run alone; only per_second comes from the
// ceiling run.
struct Side {
  std::string name;
  int64_t sent = 0, ok = 0, rows = 0;
  std::vector<double> ms;  // answer times
  double per_second = 0;   // the ceiling run's feedings a second
};

// Takes a copy because it sorts. The index is q times the size, held to the last element: with
// 3000 times, 0.99 picks index 2970 and 1.0 picks 2999, the maximum. An empty list gives 0.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// Measures one side in a fixed order: sign in, count rows, paced run, count again, ceiling run.
// The factory make is called from all device threads at once, so it must not change shared state.
template <class MakeClient>
void Run(Side& side, db::Store& store, const std::vector<Device>& devices, int seconds,
         MakeClient make) {
  // Sign-ins first, each device on its own connection, as a phone keeps it.
  std::vector<std::unique_ptr<httplib::ClientImpl>> clients;
  std::vector<std::string> tokens(devices.size());
  {
    std::vector<std::thread> ts;
    // Sized before the threads start: each thread then writes only its own slot in clients and
    // tokens, so neither needs a lock and no growth can move the elements.
    clients.resize(devices.size());
    // The index is captured by value because the loop changes i while the threads run.
    for (size_t i = 0; i < devices.size(); ++i)
      ts.emplace_back([&, i] {
        clients[i] = make();
        httplib::Headers h;
        auto r =
            clients[i]->Post("/api/auth/login", h,
                             Json{{"username", devices[i].user}, {"password", "device88"}}.dump(),
                             "application/json");
        if (!r || r->status != 200) Die("sign-in " + devices[i].user);
        tokens[i] = Json::parse(r->body)["data"]["token"];
      });
    for (auto& t : ts) t.join();
  }
  // Counts in the store itself rather than through the API, so an answer of 200 alone does not
  // prove a row.
  auto count = [&] {
    return *store.QueryInt("SELECT COUNT(*) FROM feed_log WHERE is_deleted = 0");
  };
  // Needed because the second side starts with the first side's rows, its ceiling run included,
  // already in the table.
  const int64_t before = count();

  // Paced: device i sends at i/N of each second, for `seconds` seconds.
  std::mutex mu;
  std::atomic<int64_t> sent{0}, ok{0};
  // The start lies 200 ms ahead to give the threads time to come up before the first slot; all of
  // them share it as their time base.
  const auto start = Steady::now() + std::chrono::milliseconds(200);
  const int n = static_cast<int>(devices.size());
  {
    std::vector<std::thread> ts;
    for (int i = 0; i < n; ++i)
      ts.emplace_back([&, i] {
        // Each thread gathers its own times and merges them once at the end, so the lock does not
        // disturb the measured requests.
        std::vector<double> mine;
        httplib::Headers h{{"Authorization", "Bearer " + tokens[i]}};
        for (int k = 0; k < seconds; ++k) {
          // With 50 devices the slots are 20 ms apart; device 25 in second 3 sends at 3500 ms.
          // Slots are counted from the common start, so a late answer does not shift later ones; a
          // slot already past is sent at once.
          std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * k + 1000 * i / n));
          const auto t0 = Steady::now();
          auto r = clients[i]->Post("/api/feeds", h, devices[i].body, "application/json");
          mine.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
          // Counted whatever the answer was, so a failed request appears as sent but not ok, and
          // its time stays in the statistics.
          ++sent;
          if (r && r->status == 200) ++ok;
        }
        std::lock_guard lock(mu);
        side.ms.insert(side.ms.end(), mine.begin(), mine.end());
      });
    for (auto& t : ts) t.join();
  }
  side.sent = sent;
  side.ok = ok;
  // Must be counted before the ceiling run, whose rows would otherwise hide losses of the paced
  // run.
  side.rows = count() - before;

  // The ceiling: every device as fast as its answers come, for 3 s.
  std::atomic<bool> stop{false};
  std::atomic<int64_t> done{0};
  const auto t0 = Steady::now();
  {
    std::vector<std::thread> ts;
    for (int i = 0; i < n; ++i)
      ts.emplace_back([&, i] {
        httplib::Headers h{{"Authorization", "Bearer " + tokens[i]}};
        // The flag is looked at between requests, so each device finishes the request it has under
        // way.
        while (!stop) {
          auto r = clients[i]->Post("/api/feeds", h, devices[i].body, "application/json");
          if (r && r->status == 200) ++done;
        }
      });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (auto& t : ts) t.join();
  }
  // The time is taken after the joins and so includes those last answers, which done also counts.
  side.per_second =
      static_cast<double>(done) / std::chrono::duration<double>(Steady::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int n = 50, seconds = 60;
  // --quick and --seconds set the same variable, so the later one wins. An option without its
  // value falls through to the usage message.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") {
      seconds = 10;
    } else if (a == "--devices" && i + 1 < argc) {
      n = std::atoi(argv[++i]);
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      Die("usage: bench_lan [--devices N] [--seconds S] [--quick]");
    }
  }
  // atoi gives 0 for text that is no number, so this catches such values too. Run divides by the
  // device count, and the pond count below must be at least 1.
  if (n < 1 || seconds < 1) Die("devices and seconds must be positive");

  const fs::path dir = fs::temp_directory_path() / ("bench-lan-" + std::to_string(::getpid()));
  fs::create_directories(dir / "data");
  auto opened = db::Store::Open((dir / "data/tidemarsh.db").string());
  if (!opened.ok()) Die(opened.message());
  db::Store& store = **opened;
  http::Server srv(store, "bench", api::RegisterAll);
  auto base = srv.StartOnPort(0);
  if (!base.ok()) Die(base.message());
  auto id =
      domain::MakeSelfSignedCertificate({{"127.0.0.1"}, {}}, std::chrono::system_clock::now());
  if (!id.ok()) Die(id.message());
  const std::string ca = (dir / "ca.pem").string();
  // The certificate is self-signed, so it serves as its own authority file. The temporary stream
  // closes at the end of the statement, so the file is complete before a client reads it.
  std::ofstream(ca) << id->cert_pem;
  auto lan_port = srv.StartLan({{"127.0.0.1"}, 0, {}, id->cert_pem, id->key_pem});
  if (!lan_port.ok()) Die(lan_port.message());

  // The farm: ten ponds with a batch each, one feed with stock enough, and a
  // worker account per device bound to its pond.
  auto desk = Plain(srv.port());
  const std::string admin = Call(*desk, "POST", "/auth/login",
                                 {{"username", "admin"}, {"password", "pearl905"}})["token"];
  const int ponds = std::min(n, 10);
  std::vector<int64_t> pond_ids, batch_ids;
  for (int p = 0; p < ponds; ++p) {
    const std::string no = "B" + std::to_string(p + 1);
    Call(*desk, "POST", "/ponds",
         {{"pond_no", no},
          {"name", no + "号塘"},
          {"area", 5},
          {"depth", 1.8},
          {"water_source", "河水"},
          {"type", "土塘"}},
         admin);
    pond_ids.push_back(*store.QueryInt("SELECT id FROM pond WHERE pond_no = ?", {no}));
    // Batch ids are kept at the same positions as pond ids. The stocking date lies 30 days back so
    // that today's feedings fall after it.
    batch_ids.push_back(Call(*desk, "POST", "/batches",
                             Json{{"pond_id", pond_ids.back()},
                                  {"species", "草鱼"},
                                  {"stock_date", AddDays(Today(), -30).value_or(Today())},
                                  {"qty", 10000},
                                  {"size", "50 g"},
                                  {"unit_price", 0}},
                             admin)["id"]);
  }
  Call(*desk, "POST", "/stocks",
       {{"name", "膨化料"}, {"category", "饵料"}, {"unit", "kg"}, {"safety_stock", 0}}, admin);
  const int64_t item = *store.QueryInt("SELECT id FROM stock_item WHERE name = '膨化料'");
  // Ten million kg at 0.5 kg a feeding is enough for 20 million feedings; the default paced runs
  // take 6000, or 3000 kg.
  Call(*desk, "POST", "/stocks/" + std::to_string(item) + "/in", {{"qty", 1e7}, {"price", 4}},
       admin);
  std::vector<Device> devices;
  for (int i = 0; i < n; ++i) {
    const std::string user = "device" + std::to_string(i + 1);
    // Devices share the ponds in turn: with ten ponds device11 gets the first one again. The
    // account and its feeding must use the same p, since the worker is bound to that pond.
    const int p = i % ponds;
    Call(*desk, "POST", "/users",
         {{"username", user},
          {"password", "device88"},
          {"name", user},
          {"role_code", "worker"},
          {"pond_ids", Json::array({pond_ids[p]})}},
         admin);
    devices.push_back({user, Json{{"log_date", Today()},
                                  {"pond_id", pond_ids[p]},
                                  {"batch_id", batch_ids[p]},
                                  {"feed_name", "膨化料"},
                                  {"qty", 0.5},
                                  {"times", 1}}
                                 .dump()});
  }

  Side loop, lan;
  loop.name = "本机 HTTP";
  lan.name = "局域网 HTTPS";
  std::fprintf(stderr, "%d devices, %d s a side...\n", n, seconds);
  // ClientImpl is used because it is the base of SSLClient, so Run can hold both kinds of
  // connection in one vector.
  Run(loop, store, devices, seconds, [&] {
    auto c = std::make_unique<httplib::ClientImpl>("127.0.0.1", srv.port());
    c->set_read_timeout(30, 0);
    c->set_keep_alive(true);
    return c;
  });
  // The connection is opened at sign-in, so the TLS handshake stays out of the answer times as
  // long as the connection is kept.
  Run(lan, store, devices, seconds, [&] {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", *lan_port);
    c->set_ca_cert_path(ca.c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(30, 0);
    c->set_keep_alive(true);
    return std::unique_ptr<httplib::ClientImpl>(std::move(c));
  });

  std::printf("\n## %d devices, one feeding a second each, %d s (POST /api/feeds)\n\n", n, seconds);
  std::printf(
      "| side | sent | answered 200 | rows added | lost | p50 ms | p99 ms | max ms | "
      "ceiling feedings/s |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Side* s : {&loop, &lan})
    std::printf("| %s | %lld | %lld | %lld | %lld | %.1f | %.1f | %.1f | %.0f |\n", s->name.c_str(),
                static_cast<long long>(s->sent), static_cast<long long>(s->ok),
                static_cast<long long>(s->rows), static_cast<long long>(s->sent - s->rows),
                Quantile(s->ms, 0.5), Quantile(s->ms, 0.99), Quantile(s->ms, 1.0), s->per_second);
  // The floor of 0.001 avoids a division by zero when the loopback side has no times or no
  // feedings.
  std::printf("\nLAN / loopback: p50 %.2f×, p99 %.2f×, ceiling %.2f×\n",
              Quantile(lan.ms, 0.5) / std::max(0.001, Quantile(loop.ms, 0.5)),
              Quantile(lan.ms, 0.99) / std::max(0.001, Quantile(loop.ms, 0.99)),
              lan.per_second / std::max(0.001, loop.per_second));
  srv.Close();
  // Compared with sent, not with ok, so a feeding that was refused or got no answer also counts as
  // lost. The ceiling run is not part of this test.
  const bool lost = loop.rows != loop.sent || lan.rows != lan.sent;
  std::error_code ec;
  // The overload with an error code does not throw, so a folder that cannot be removed leaves the
  // result unchanged.
  fs::remove_all(dir, ec);
  return lost ? 2 : 0;
}
