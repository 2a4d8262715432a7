#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "internal/base/status.h"
#include "internal/database/store.h"
#include "internal/server/router.h"
#include "internal/server/sessions.h"

namespace tidemarsh::server {

// A compiled-in UI file served in headless mode.
struct StaticFile {
  std::string_view data;
  std::string_view mime;
};
using StaticLookup = std::function<std::optional<StaticFile>(std::string_view path)>;

// The API server: the loopback HTTP listener, the route table and the
// in-memory session table.
class Server {
 public:
  Server(db::Store& store, std::string version);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1 (port from TIDEMARSH_PORT, else one the system picks)
  // and serves on background threads. Returns the base URL "http://127.0.0.1:PORT".
  Result<std::string> Start();
  // Same, on an explicit port (0: any free port).
  Result<std::string> StartOnPort(int port);
  const std::string& BaseURL() const { return base_url_; }
  // Closes the listener and every connection; returns when serving has ended.
  void Close();

  // Files served for GET paths outside /api (headless mode shows the UI).
  void SetStaticFiles(StaticLookup lookup) { static_ = std::move(lookup); }

  db::Store& store() { return store_; }
  // The route table; tests add routes of their own before Start.
  Router& router() { return router_; }
  const std::string& version() const { return version_; }
  SessionTable& sessions() { return sessions_; }
  int port() const { return port_; }

 private:
  void Configure();
  bool CheckOrigin(const httplib::Request& req, httplib::Response& res);
  void Dispatch(const httplib::Request& req, httplib::Response& res);
  void ServeStatic(const httplib::Request& req, httplib::Response& res);

  db::Store& store_;
  std::string version_;
  SessionTable sessions_;
  Router router_;
  StaticLookup static_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  std::atomic<bool> serving_ended_{false};
  std::string base_url_;
  int port_ = 0;
  int listen_sock_ = -1;  // the listening socket, as the library opened it
};

}  // namespace tidemarsh::server
