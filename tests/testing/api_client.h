#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "internal/database/store.h"
#include "internal/http/server.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::testing {

using Json = nlohmann::ordered_json;

// An answer as the UI would read it.
struct Answer {
  int status = 0;
  Json body;  // null when the body is not JSON
  std::string raw;
  const Json& data() const { return body["data"]; }
  std::string code() const {
    return body.is_object() && body.contains("code") ? body["code"].dump() : "";
  }
  std::string message() const {
    return body.is_object() && body["message"].is_string() ? body["message"].get<std::string>()
                                                           : "";
  }
};

// A real store in a temporary folder and a real server on an ephemeral port,
// driven through a real HTTP client.
class TestServer {
 public:
  TestServer();
  ~TestServer();

  db::Store& store() { return *store_; }
  http::Server& server() { return *server_; }
  const std::string& data_dir() const { return dir_.path(); }

  // Signs in and returns the token (fails the test when sign-in fails).
  std::string Login(const std::string& username = "admin",
                    const std::string& password = "pearl905");
  // Creates an account with the role and ponds through the API and signs it in.
  std::string LoginAs(const std::string& role, const std::string& pond_ids_json = "[]");

  Answer Get(const std::string& path, const std::string& token = "");
  Answer Post(const std::string& path, const std::string& body, const std::string& token = "");
  Answer Put(const std::string& path, const std::string& body, const std::string& token = "");
  Answer Delete(const std::string& path, const std::string& token = "");
  Answer Send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& token, const httplib::Headers& extra = {});

  httplib::Client& client() { return *client_; }

 private:
  TempDir dir_;
  std::unique_ptr<db::Store> store_;
  std::unique_ptr<http::Server> server_;
  std::unique_ptr<httplib::Client> client_;
  int accounts_ = 0;
};

}  // namespace tidemarsh::testing
