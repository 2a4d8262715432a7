#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/store.h"
#include "internal/server/http_listener.h"
#include "internal/server/http_message.h"
#include "internal/server/login_guard.h"
#include "internal/server/router.h"
#include "internal/server/sessions.h"

namespace tidemarsh::server {

// A compiled-in UI file served in headless mode.
struct StaticFile {
  std::string_view data;
  std::string_view mime;
};
using StaticLookup = std::function<std::optional<StaticFile>(std::string_view path)>;

// The API server: the loopback HTTP listener, the route table, the
// in-memory session table and the sign-in guard.
class Server {
 public:
  Server(db::Store& store, std::string version);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1 and ::1 on one port (from TIDEMARSH_PORT, else one
  // the system picks) and serves on background threads. Where this machine
  // has no IPv6 loopback, 127.0.0.1 alone, and [::1] is then no allowed
  // host or origin. Returns the base URL "http://127.0.0.1:PORT".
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
  LoginGuard& login_guard() { return login_guard_; }
  int port() const { return port_; }
  // True when the listener also holds [::1] on the port.
  bool ListensOnIPv6() const { return ipv6_; }
  // The limits the listener is started with; tests shorten them before Start.
  HttpLimits& limits() { return limits_; }

 private:
  // Before the body is read: Host and Origin checks, CORS headers, OPTIONS.
  bool Screen(const HttpRequest& req, HttpResponse& res);
  bool CheckOrigin(const HttpRequest& req, HttpResponse& res);
  void Dispatch(HttpRequest& req, HttpResponse& res);
  void ServeStatic(const HttpRequest& req, HttpResponse& res);

  db::Store& store_;
  std::string version_;
  SessionTable sessions_;
  LoginGuard login_guard_;
  Router router_;
  StaticLookup static_;
  HttpLimits limits_;
  std::unique_ptr<HttpListener> http_;
  std::string base_url_;
  int port_ = 0;
  bool ipv6_ = false;
  // The Host and Origin values this listener accepts, set before it serves.
  std::vector<std::string> hosts_;
  std::vector<std::string> origins_;
};

}  // namespace tidemarsh::server
