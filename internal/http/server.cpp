/*
 * Takes a request from the loopback or the LAN listener to its answer. Screen judges Host, Origin
 * and OPTIONS first; what passes goes to Dispatch, which serves a file or finds a route, turns the
 * bearer token into an account and runs the handler through the idempotency table. Both listeners
 * share the routes and the session table, and req.lan picks the allowed names. Each start binds
 * first, because the accepted Host and Origin values contain the port, and begins serving last,
 * because requests read those lists without a lock.
 */
#include "internal/http/server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "internal/base/app_origin.h"
#include "internal/base/text.h"
#include "internal/http/context.h"

namespace tidemarsh::http {

namespace {
constexpr const char* kJson = "application/json; charset=utf-8";

void SetCorsHeaders(HttpResponse& res, const std::string* origin) {
  if (origin) {
    res.add_header("Access-Control-Allow-Origin", *origin);
    res.add_header("Vary", "Origin");
  }
  res.add_header("Access-Control-Allow-Methods", "GET,POST,PUT,DELETE,OPTIONS");
  res.add_header("Access-Control-Allow-Headers", "Content-Type,Authorization,Idempotency-Key");
}

void Answer(HttpResponse& res, int status, const char* code, const char* message) {
  res.status = status;
  res.set_content(HttpListener::Envelope(code, message), kJson);
}

bool OneOf(const std::vector<std::string>& allowed, const std::string& value) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}
}  // namespace

Server::Server(db::Store& store, std::string version, const RouteSetup& routes)
    : store_(store), version_(std::move(version)) {
  routes(router_);
}

// The listeners' callbacks hold this, so serving must end before the members they use are
// destroyed.
Server::~Server() { Close(); }

bool Server::CheckOrigin(const HttpRequest& req, HttpResponse& res) {
  // DNS rebinding: only the names of this very listener.
  const std::vector<std::string>& hosts = req.lan ? lan_hosts_ : hosts_;
  const std::vector<std::string>& origins = req.lan ? lan_origins_ : origins_;
  const std::string* host = req.find_header("Host");
  // A missing Host is refused like a wrong one, and this check comes first so that requests
  // without an Origin are held to it too.
  if (!host || !OneOf(hosts, *host)) {
    Answer(res, 403, "FORBIDDEN", "非法的请求地址");
    return false;
  }
  const std::string* origin = req.find_header("Origin");
  if (!origin) {
    SetCorsHeaders(res, nullptr);
    return true;  // scripts and tools; the token check still applies
  }
  if (!OneOf(origins, *origin)) {
    Answer(res, 403, "FORBIDDEN", "非法的请求来源");
    return false;
  }
  SetCorsHeaders(res, origin);
  return true;
}

// True means the answer is complete and Dispatch is not wanted, the opposite sense of CheckOrigin.
// A browser's preflight OPTIONS carries no token, so it has to be answered before Dispatch asks
// for one.
bool Server::Screen(const HttpRequest& req, HttpResponse& res) {
  if (!CheckOrigin(req, res)) return true;
  if (req.method == "OPTIONS") {
    res.status = 204;
    return true;
  }
  return false;
}

void Server::Dispatch(HttpRequest& req, HttpResponse& res) {
  std::string_view path = req.path;
  if (!path.starts_with("/api/")) {
    ServeStatic(req, res);
    return;
  }
  // HEAD is answered as GET; the listener leaves out the body.
  const std::string_view method = req.method == "HEAD" ? std::string_view("GET") : req.method;
  // "/api/ponds" is looked up as "/ponds": dropping four characters leaves the slash in place.
  auto match = router_.Find(method, path.substr(4));
  if (!match) {
    std::string allowed = router_.AllowedMethods(path.substr(4));
    if (allowed.empty()) return Answer(res, 404, "NOT_FOUND", "接口不存在");
    res.set_header("Allow", allowed + ",OPTIONS");
    return Answer(res, 405, "METHOD_NOT_ALLOWED", "不支持的请求方法");
  }
  Ctx c{*this, req, res, std::move(match->params), nullptr, ""};
  if (match->route->access == Router::Access::kSignedIn) {
    const std::string* header = req.find_header("Authorization");
    std::string_view h = header ? std::string_view(*header) : std::string_view();
    // "Bearer abc" leaves " abc", which Trim reduces to "abc"; a header without the prefix is
    // taken as the token itself.
    if (h.starts_with("Bearer")) h.remove_prefix(6);
    c.token = Trim(h);
    std::optional<Session> s;
    if (!c.token.empty()) s = sessions_.Find(c.token, req.lan);
    // An account limited to this machine since its LAN sign-in.
    if (s && req.lan && !s->user->lan_allowed) s.reset();
    if (!s) {
      if (auto ended = c.token.empty() ? std::nullopt : sessions_.EndedBy(c.token))
        fail(c, 401, ended->code, ended->message);
      else
        fail(c, 401, "UNAUTHORIZED", "登录已过期，请重新登录");
      return;
    }
    c.user = s->user;
  }
  // A GET request only reads: the store hands its handler read-only
  // connections that run beside the writer, and a write attempted there
  // throws (answered 500 by the listener). Other methods use the writer.
  db::Store::ReadOnlyScope reads(req.method == "GET");
  // Requests without an account run under id 0. The lambda refers to locals of this call, so Run
  // must not keep it beyond its return.
  idempotency_.Run(c.user ? c.user->id : 0, req, res, [&] { match->route->handler(c); });
}

void Server::ServeStatic(const HttpRequest& req, HttpResponse& res) {
  std::string_view path = req.path;
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET,HEAD");
    return Answer(res, 405, "METHOD_NOT_ALLOWED", "不支持的请求方法");
  }
  if (static_) {
    std::string_view rel = path.substr(1);
    if (rel.empty()) rel = "index.html";
    if (auto f = static_(rel)) {
      res.status = 200;
      // Sent straight from the compiled-in bytes. Compressing megabytes per
      // request costs more than it saves on the loopback interface.
      res.set_static_content(f->data, f->mime);
      // Files under assets/ may be reused for 31536000 s (365 days) without asking, so changed
      // content there needs a new name; other files, index.html among them, are revalidated before
      // reuse.
      if (rel.starts_with("assets/"))
        res.set_header("Cache-Control", "public, max-age=31536000, immutable");
      else
        res.set_header("Cache-Control", "no-cache");
      // The UI holds the session token: no other page may frame it.
      res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
      res.set_header("X-Frame-Options", "DENY");
      return;
    }
  }
  Answer(res, 404, "NOT_FOUND", "页面不存在");
}

Result<std::string> Server::Start() {
  std::string text = Getenv("TIDEMARSH_PORT");
  if (text.empty()) return StartOnPort(0);
  auto port = ParseInt64(text);
  // The range is checked on the 64-bit value: 4294967376 cast to int first would typically pass as
  // port 80. 0 is refused; an empty variable asks for a free port.
  if (!port || *port < 1 || *port > 65535)
    return Status::Error("listen tcp: invalid port \"" + text + "\"");
  return StartOnPort(static_cast<int>(*port));
}

Result<std::string> Server::StartOnPort(int port) {
  http_ = std::make_unique<HttpListener>(
      limits_, [this](const HttpRequest& req, HttpResponse& res) { return Screen(req, res); },
      [this](HttpRequest& req, HttpResponse& res) { Dispatch(req, res); });
  std::vector<std::string> bound;
  auto chosen = http_->Bind({"127.0.0.1", "::1"}, port, &bound);
  if (!chosen.ok()) {
    http_.reset();
    return chosen.status();
  }
  port_ = *chosen;
  ipv6_ = bound.size() > 1;
  const std::string p = std::to_string(port_);
  hosts_ = {"127.0.0.1:" + p, "localhost:" + p};
  origins_ = {kWindowOrigin, "http://127.0.0.1:" + p, "http://localhost:" + p};
  if (ipv6_) {
    hosts_.push_back("[::1]:" + p);
    origins_.push_back("http://[::1]:" + p);
  }
  base_url_ = "http://127.0.0.1:" + std::to_string(port_);
  http_->Start();
  return base_url_;
}

// Works on locals until the certificate is accepted and the port bound, so a failure leaves the
// LAN lists and lan_ as they were. TLS comes first: a bad certificate then fails before any port
// is taken.
Result<int> Server::StartLan(const LanListen& lan) {
  auto listener = std::make_unique<HttpListener>(
      limits_, [this](const HttpRequest& req, HttpResponse& res) { return Screen(req, res); },
      [this](HttpRequest& req, HttpResponse& res) { Dispatch(req, res); });
  TM_RETURN_IF_ERROR(listener->UseTls(lan.cert_pem, lan.key_pem));
  std::vector<std::string> bound;
  TM_ASSIGN_OR_RETURN(int port, listener->Bind(lan.addresses, lan.port, &bound));
  const std::string p = ":" + std::to_string(port);
  std::vector<std::string> hosts, origins;
  auto allow = [&](const std::string& name) {
    const std::string h = name.find(':') != std::string::npos ? "[" + name + "]" : name;
    hosts.push_back(h + p);
    origins.push_back("https://" + h + p);
    // Browsers leave out the default HTTPS port, so on 443 the bare name must match as well.
    if (port == 443) {
      hosts.push_back(h);
      origins.push_back("https://" + h);
    }
  };
  for (const std::string& a : bound) allow(a);
  // Each name is copied, so lan.names keeps its spelling for lan_ below.
  for (std::string n : lan.names) {
    // Browsers send host names in lower case.
    for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    allow(n);
  }
  lan_hosts_ = std::move(hosts);
  lan_origins_ = std::move(origins);
  lan_ = LanState{true, port, bound, lan.names, ""};
  lan_http_ = std::move(listener);
  lan_http_->Start();
  return port;
}

// The destructor calls this again after an explicit Close, so a listener must bear being closed
// twice.
void Server::Close() {
  if (lan_http_) lan_http_->Close();
  if (http_) http_->Close();
}

}  // namespace tidemarsh::http
