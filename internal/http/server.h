#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/store.h"
#include "internal/http/idempotency.h"
#include "internal/http/listener.h"
#include "internal/http/login_guard.h"
#include "internal/http/message.h"
#include "internal/http/router.h"
#include "internal/http/sessions.h"

namespace tidemarsh::http {

// A compiled-in UI file served in headless mode.
struct StaticFile {
  std::string_view data;
  std::string_view mime;
};
using StaticLookup = std::function<std::optional<StaticFile>(std::string_view path)>;

// What the LAN listener serves on: its addresses and port, the machine's
// names it also answers to, and its certificate chain and key (PEM).
struct LanListen {
  std::vector<std::string> addresses;
  int port = 0;  // 0: any free port
  std::vector<std::string> names;
  std::string cert_pem;
  std::string key_pem;
};

// The LAN listener as started: nothing when it is off.
struct LanState {
  bool on = false;
  int port = 0;
  std::vector<std::string> addresses;  // as bound
  std::vector<std::string> names;
  std::string error;  // why server mode, asked for, is not running
};

// The API server: the loopback HTTP listener, in server mode the LAN
// listener (TLS only) beside it, the route table, the in-memory session
// table and the sign-in guards.
class Server {
 public:
  // `routes` fills the route table (paths below "/api") before serving.
  Server(db::Store& store, std::string version, const RouteSetup& routes);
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
  // Server mode, after Start: listens with TLS on `lan`'s addresses and
  // port. Requests through it (HttpRequest::lan) are allowed only the Host
  // values address:port and name:port and the origins https://those, sign
  // in under a guard of their own that also counts client addresses, and
  // their sessions are LAN sessions (SessionTable). Returns the port.
  Result<int> StartLan(const LanListen& lan);
  const LanState& lan() const { return lan_; }
  // Before serving: server mode was asked for and could not start.
  void SetLanError(std::string why) { lan_.error = std::move(why); }
  // Closes the listeners and every connection; returns when serving has ended.
  void Close();

  // Files served for GET paths outside /api (headless mode shows the UI).
  void SetStaticFiles(StaticLookup lookup) { static_ = std::move(lookup); }

  db::Store& store() { return store_; }
  // The route table; tests add routes of their own before Start.
  Router& router() { return router_; }
  const std::string& version() const { return version_; }
  SessionTable& sessions() { return sessions_; }
  LoginGuard& login_guard() { return login_guard_; }
  // POSTs sent again under the same Idempotency-Key answered once.
  IdempotencyTable& idempotency() { return idempotency_; }
  // The guard of sign-ins through the LAN listener, apart from the loopback
  // one, so that failures on the network never lock this machine's desk.
  LoginGuard& lan_login_guard() { return lan_login_guard_; }
  int port() const { return port_; }
  // True when the listener also holds [::1] on the port.
  bool ListensOnIPv6() const { return ipv6_; }
  // The limits the listener is started with; tests shorten them before Start.
  HttpLimits& limits() { return limits_; }
  // State a resource keeps for the server's life (a work queue, a cache):
  // one T per server, made from the store on first use, destroyed before the
  // rest of the server once serving has ended. The frame knows nothing of T.
  template <class T>
  T& State() {
    std::lock_guard lock(state_mu_);
    std::shared_ptr<void>& slot = state_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>(store_);
    return *static_cast<T*>(slot.get());
  }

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
  IdempotencyTable idempotency_;
  LoginGuard lan_login_guard_{true};
  Router router_;
  StaticLookup static_;
  HttpLimits limits_;
  std::unique_ptr<HttpListener> http_;
  std::unique_ptr<HttpListener> lan_http_;
  LanState lan_;
  std::string base_url_;
  int port_ = 0;
  bool ipv6_ = false;
  // The Host and Origin values this listener accepts, set before it serves.
  std::vector<std::string> hosts_;
  std::vector<std::string> origins_;
  std::vector<std::string> lan_hosts_;
  std::vector<std::string> lan_origins_;
  std::mutex state_mu_;
  // Last, so that a state's own threads stop before anything else goes.
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace tidemarsh::http
