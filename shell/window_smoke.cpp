// Opens the desktop window on the fixture UI against a small stand-in API,
// for the window test (scripts/test-window.sh --smoke). The stand-in answers
// cross-origin requests from the window origin only, like the real server,
// and reports in its sign-in answer which Origin it saw and whether a
// preflight came first.

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "internal/base/app_origin.h"
#include "internal/webui/assets.h"
#include "shell/app.h"
#include "shell/window_host.h"

using nlohmann::json;

int main() {
  const char* data_dir = std::getenv("TIDEMARSH_DATA_DIR");
  if (data_dir == nullptr || *data_dir == '\0') {
    std::fprintf(stderr, "TIDEMARSH_DATA_DIR must name a folder\n");
    return 2;
  }

  httplib::Server api;
  api.set_tcp_nodelay(true);
  api.set_keep_alive_timeout(1);
  std::atomic<bool> preflight_seen{false};

  api.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    if (origin == tidemarsh::kWindowOrigin) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    if (req.method == "OPTIONS") {
      if (origin == tidemarsh::kWindowOrigin) preflight_seen = true;
      res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  api.Post("/api/auth/login", [&](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    bool ok = body.is_object() && body.value("username", "") == "admin" &&
              body.value("password", "") == "pearl905";
    json answer = ok ? json{{"code", 0},
                            {"message", "ok"},
                            {"data",
                             {{"token", "smoke-token"},
                              {"origin", req.get_header_value("Origin")},
                              {"preflight", preflight_seen.load()}}}}
                     : json{{"code", "LOGIN_FAILED"}, {"message", "账号或密码错误"}};
    res.status = ok ? 200 : 400;
    res.set_content(answer.dump(), "application/json; charset=utf-8");
  });

  int port = api.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fprintf(stderr, "本地服务启动失败: cannot bind 127.0.0.1\n");
    return 1;
  }
  std::thread serving([&] { api.listen_after_bind(); });

  tidemarsh::shell::App app("http://127.0.0.1:" + std::to_string(port), data_dir);
  tidemarsh::Status st =
      tidemarsh::shell::RunWindow(app, tidemarsh::webui::FindAsset, [&] { api.stop(); });
  if (!st.ok()) api.stop();
  serving.join();
  if (!st.ok()) {
    std::fprintf(stderr, "程序启动失败: %s\n", st.message().c_str());
    return 1;
  }
  return 0;
}
