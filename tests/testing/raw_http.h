#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tidemarsh::testing {

// One raw client connection to 127.0.0.1 (or ::1), for what an HTTP client
// library would not send or would hide.
class Raw {
 public:
  explicit Raw(int port, bool v6 = false);
  ~Raw();
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool ok() const { return ok_; }
  // False once the server has closed or reset the connection.
  bool Send(std::string_view data);
  // True when the server has sent something (or closed) within `ms`.
  bool Readable(int ms);
  // Everything until the server closes (or 10 s of silence).
  std::string ReadAll();

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// The first answer in `raw`: its status, its head, and its body as JSON
// (a Content-Length body, else the rest of `raw`; null when not JSON).
struct Reply {
  int status = 0;
  std::string head;
  nlohmann::ordered_json body;
};
Reply Parse(const std::string& raw);

// The body of a chunked answer (`raw` from its first chunk line on), and
// whether it ended with the last (empty) chunk.
std::string Dechunk(std::string_view raw, bool* complete);

}  // namespace tidemarsh::testing
