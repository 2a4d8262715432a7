#include "internal/server/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <exception>

#include "internal/base/app_origin.h"
#include "internal/base/text.h"
#include "internal/server/context.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {
constexpr size_t kMaxBody = 16 * 1024 * 1024;
constexpr int kWorkers = 16;

void SetCorsHeaders(httplib::Response& res, const std::string& origin) {
  if (!origin.empty()) {
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }
  res.set_header("Access-Control-Allow-Methods", "GET,POST,PUT,DELETE,OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Content-Type,Authorization");
}

void Refuse(httplib::Response& res, const char* message) {
  res.status = 403;
  Json env = Json::object();
  env["code"] = "FORBIDDEN";
  env["message"] = message;
  res.set_content(DumpJson(env), "application/json; charset=utf-8");
}
}  // namespace

Server::Server(db::Store& store, std::string version)
    : store_(store), version_(std::move(version)) {
  RegisterRoutes(router_);
}

Server::~Server() { Close(); }

bool Server::CheckOrigin(const httplib::Request& req, httplib::Response& res) {
  const std::string port = std::to_string(port_);
  // DNS rebinding: only loopback names of this very listener.
  const std::string host = req.get_header_value("Host");
  if (host != "127.0.0.1:" + port && host != "localhost:" + port && host != "[::1]:" + port) {
    Refuse(res, "非法的请求地址");
    return false;
  }
  if (!req.has_header("Origin")) {
    SetCorsHeaders(res, "");
    return true;  // scripts and tools; the token check still applies
  }
  const std::string origin = req.get_header_value("Origin");
  if (origin != kWindowOrigin && origin != "http://127.0.0.1:" + port &&
      origin != "http://localhost:" + port && origin != "http://[::1]:" + port) {
    Refuse(res, "非法的请求来源");
    return false;
  }
  SetCorsHeaders(res, origin);
  return true;
}

void Server::Configure() {
  http_ = std::make_unique<httplib::Server>();
  httplib::Server& s = *http_;
  s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // SO_REUSEADDR only: a port already taken by another process must fail.
  s.set_socket_options([this](socket_t sock) {
    listen_sock_ = sock;
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(1000);
  s.set_keep_alive_timeout(2);
  s.set_read_timeout(10, 0);
  s.set_write_timeout(10, 0);
  s.set_payload_max_length(kMaxBody);

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!CheckOrigin(req, res)) return httplib::Server::HandlerResponse::Handled;
    if (req.method == "OPTIONS") {
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    Dispatch(req, res);
  };
  s.Get(".*", dispatch);
  s.Post(".*", dispatch);
  s.Put(".*", dispatch);
  s.Delete(".*", dispatch);
  s.Patch(".*", dispatch);
  s.set_exception_handler([](const httplib::Request& req, httplib::Response& res,
                             std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "panic in %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "panic in %s %s\n", req.method.c_str(), req.path.c_str());
    }
    res.status = 500;
    res.body.clear();
  });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 413 && res.body.empty()) {
      Json env = Json::object();
      env["code"] = "INVALID_INPUT";
      env["message"] = "请求内容过大";
      res.set_content(DumpJson(env), "application/json; charset=utf-8");
    }
  });
}

void Server::Dispatch(const httplib::Request& req, httplib::Response& res) {
  std::string_view path = req.path;
  if (!path.starts_with("/api/")) {
    ServeStatic(req, res);
    return;
  }
  auto match = router_.Find(req.method, path.substr(4));
  if (!match) {
    res.status = 404;
    res.set_content("404 page not found", "text/plain; charset=utf-8");
    return;
  }
  Ctx c{*this, req, res, std::move(match->params), nullptr, ""};
  if (match->route->access == Router::Access::kSignedIn) {
    std::string header = req.get_header_value("Authorization");
    std::string_view h = header;
    if (h.starts_with("Bearer")) h.remove_prefix(6);
    c.token = Trim(h);
    std::optional<Session> s;
    if (!c.token.empty()) s = sessions_.Find(c.token);
    if (!s) {
      fail(c, 401, "UNAUTHORIZED", "登录已过期，请重新登录");
      return;
    }
    c.user = s->user;
  }
  // A GET request only reads: the store hands its handler read-only
  // connections that run beside the writer, and a write attempted there
  // throws (answered 500 below). Other methods use the writer.
  db::Store::ReadOnlyScope reads(req.method == "GET");
  try {
    match->route->handler(c);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panic in %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    res.status = 500;
    res.body.clear();
    res.headers.erase("Content-Type");
  }
}

void Server::ServeStatic(const httplib::Request& req, httplib::Response& res) {
  std::string_view path = req.path;
  if (req.method == "GET" && static_) {
    std::string_view rel = path.substr(1);
    if (rel.empty()) rel = "index.html";
    if (auto f = static_(rel)) {
      res.status = 200;
      // Served straight from the compiled-in bytes. A sized provider is sent
      // as is: compressing megabytes per request costs seconds and saves
      // nothing on the loopback interface.
      std::string_view data = f->data;
      res.set_content_provider(data.size(), std::string(f->mime),
                               [data](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(data.data() + offset, length);
                               });
      if (rel.starts_with("assets/"))
        res.set_header("Cache-Control", "public, max-age=31536000, immutable");
      else
        res.set_header("Cache-Control", "no-cache");
      return;
    }
  }
  res.status = 404;
  res.set_content("404 page not found", "text/plain; charset=utf-8");
}

Result<std::string> Server::Start() {
  std::string text = Getenv("TIDEMARSH_PORT");
  if (text.empty()) return StartOnPort(0);
  auto port = ParseInt64(text);
  if (!port || *port < 1 || *port > 65535)
    return Status::Error("listen tcp: invalid port \"" + text + "\"");
  return StartOnPort(static_cast<int>(*port));
}

Result<std::string> Server::StartOnPort(int port) {
  Configure();
  if (port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) return Status::Error("listen tcp 127.0.0.1:0: bind failed");
  } else {
    if (!http_->bind_to_port("127.0.0.1", port))
      return Status::Error("listen tcp 127.0.0.1:" + std::to_string(port) +
                           ": bind: address already in use");
    port_ = port;
  }
  // The library listens with a backlog of 5; a burst of new connections (a
  // page opening several requests at once) would overflow it and see resets.
  // Listening again on the bound socket only raises the backlog.
  if (listen_sock_ >= 0) ::listen(listen_sock_, SOMAXCONN);
  base_url_ = "http://127.0.0.1:" + std::to_string(port_);
  serving_ended_ = false;
  thread_ = std::thread([this] {
    http_->listen_after_bind();
    serving_ended_ = true;
  });
  return base_url_;
}

void Server::Close() {
  // The library's stop() does nothing before its serving loop has begun; a
  // close right after the start waits for that, or the loop would never end.
  while (thread_.joinable() && !http_->is_running() && !serving_ended_) std::this_thread::yield();
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tidemarsh::server
