// Backup and restore of the large farm through the real server: wall time and
// the process's peak resident memory before and after each (the digest and
// the copy stream, so the peak must not grow with the database's size).
//
//   bench_backup [database file]   (a copy of a farm bench_endpoints built, such as
//                                   bench-data/farm-10y.db: the bench restores into it)
#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "internal/server/server.h"

namespace {
long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace tidemarsh;
  const std::string path = argc > 1 ? argv[1] : "large_farm.db";
  if (!std::filesystem::exists(path)) {
    std::fprintf(stderr, "%s: build it first with bench_endpoints\n", path.c_str());
    return 1;
  }
  std::printf("database: %.0f MiB\n", std::filesystem::file_size(path) / 1048576.0);
  auto store = db::Store::Open(path);
  if (!store.ok()) return 1;
  server::Server srv(**store, "1.0.0");
  if (!srv.StartOnPort(0).ok()) return 1;
  httplib::Client client("127.0.0.1", srv.port());
  client.set_read_timeout(600, 0);
  auto login = client.Post("/api/auth/login", R"({"username":"admin","password":"pearl905"})",
                           "application/json");
  auto token = nlohmann::json::parse(login->body)["data"]["token"].get<std::string>();
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};

  auto timed = [&](const char* what, auto call) {
    long before = PeakKiB();
    auto t0 = std::chrono::steady_clock::now();
    auto r = call();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-18s %8.2f s   status %d   peak RSS %ld MiB -> %ld MiB\n", what, s,
                r ? r->status : -1, before / 1024, PeakKiB() / 1024);
    return r;
  };
  auto created = timed("backup/create", [&] {
    return client.Post("/api/backup/create", auth, "", "application/json");
  });
  if (!created || created->status != 200) {
    std::fprintf(stderr, "%s\n", created ? created->body.c_str() : "no answer");
    return 1;
  }
  auto list = client.Get("/api/backups", auth);
  int64_t id = nlohmann::json::parse(list->body)["data"]["list"][0]["id"].get<int64_t>();
  std::string body = "{\"id\":" + std::to_string(id) + ",\"password\":\"pearl905\"}";
  auto restored = timed("backup/restore", [&] {
    return client.Post("/api/backup/restore", auth, body, "application/json");
  });
  if (restored && restored->status != 200) std::fprintf(stderr, "%s\n", restored->body.c_str());
  srv.Close();
  // The bench leaves its backups behind in the database's folder.
  return 0;
}
