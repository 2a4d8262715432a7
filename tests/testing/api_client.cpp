#include "tests/testing/api_client.h"

#include <gtest/gtest.h>

#include "internal/api/routes.h"

namespace tidemarsh::testing {

TestServer::TestServer() {
  auto store = db::Store::Open(dir_.Join("data/tidemarsh.db"));
  if (!store.ok()) throw std::runtime_error("open store: " + store.message());
  store_ = std::move(*store);
  server_ = std::make_unique<http::Server>(*store_, "1.0.0", api::RegisterAll);
  auto base = server_->StartOnPort(0);
  if (!base.ok()) throw std::runtime_error("start server: " + base.message());
  client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  client_->set_read_timeout(30, 0);
}

TestServer::~TestServer() {
  client_.reset();
  server_->Close();
}

Answer TestServer::Send(const std::string& method, const std::string& path, const std::string& body,
                        const std::string& token, const httplib::Headers& extra) {
  httplib::Headers headers = extra;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  httplib::Result r{nullptr, httplib::Error::Unknown};
  const std::string full = path.rfind("/api", 0) == 0 ? path : "/api" + path;
  if (method == "GET") {
    r = client_->Get(full, headers);
  } else if (method == "POST") {
    r = client_->Post(full, headers, body, "application/json");
  } else if (method == "PUT") {
    r = client_->Put(full, headers, body, "application/json");
  } else if (method == "DELETE") {
    r = client_->Delete(full, headers);
  } else if (method == "OPTIONS") {
    r = client_->Options(full, headers);
  }
  Answer a;
  if (!r) {
    ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(r.error());
    return a;
  }
  a.status = r->status;
  a.raw = r->body;
  a.body = Json::parse(r->body, nullptr, false);
  if (a.body.is_discarded()) a.body = nullptr;
  return a;
}

Answer TestServer::Get(const std::string& path, const std::string& token) {
  return Send("GET", path, "", token);
}
Answer TestServer::Post(const std::string& path, const std::string& body,
                        const std::string& token) {
  return Send("POST", path, body, token);
}
Answer TestServer::Put(const std::string& path, const std::string& body, const std::string& token) {
  return Send("PUT", path, body, token);
}
Answer TestServer::Delete(const std::string& path, const std::string& token) {
  return Send("DELETE", path, "", token);
}

std::string TestServer::Login(const std::string& username, const std::string& password) {
  Json body = {{"username", username}, {"password", password}};
  Answer a = Post("/auth/login", body.dump());
  EXPECT_EQ(a.status, 200) << a.raw;
  if (a.status != 200) return "";
  return a.data()["token"].get<std::string>();
}

std::string TestServer::LoginAs(const std::string& role, const std::string& pond_ids_json) {
  static const std::string kAdminPassword = "pearl905";
  std::string admin = Login();
  std::string username = "u_" + role + "_" + std::to_string(++accounts_);
  const Json ponds = Json::parse(pond_ids_json);
  // The program refuses a worker without ponds; an account of an older file
  // may still have none, so such a one is made with a pond and then emptied.
  const bool bare_worker = role == "worker" && ponds.empty();
  Json body = {{"username", username},
               {"password", "secret1"},
               {"name", "测试" + role},
               {"role_code", role},
               {"pond_ids", bare_worker ? Json::array({1}) : ponds}};
  Answer a = Post("/users", body.dump(), admin);
  EXPECT_EQ(a.status, 200) << a.raw;
  if (bare_worker) {
    auto emptied =
        store().Exec("UPDATE sys_user SET pond_ids = '[]' WHERE username = ?", {username});
    EXPECT_TRUE(emptied.ok()) << emptied.message();
  }
  return Login(username, "secret1");
}

}  // namespace tidemarsh::testing
