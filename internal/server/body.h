#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/database/sqlite.h"

namespace tidemarsh::server {

using Json = nlohmann::ordered_json;

struct Ctx;

// A request body read strictly into typed fields.
//
// The body must be a JSON object (malformed JSON, an empty body, invalid UTF-8
// or another JSON type is unreadable). Unknown keys are ignored; an absent key
// or null reads as the zero value. A present value of the wrong JSON type (text
// for a number, a fraction or an out-of-range number for an integer) marks the
// body bad: callers check ok() after reading their fields and refuse the
// request as unreadable.
class Body {
 public:
  static std::optional<Body> Parse(std::string_view text);

  std::string Text(const char* key);
  int64_t Int(const char* key);
  double Float(const char* key);
  bool Bool(const char* key);
  std::vector<int64_t> IntList(const char* key);
  std::vector<std::string> TextList(const char* key);
  // The key's value when it is present and not null.
  const Json* Raw(const char* key) const;
  bool Has(const char* key) const { return Raw(key) != nullptr; }

  bool ok() const { return ok_; }
  const Json& json() const { return j_; }

 private:
  explicit Body(Json j) : j_(std::move(j)) {}
  Json j_;
  bool ok_ = true;
};

// Body::Parse of the request's body.
std::optional<Body> readBody(const Ctx& c);

}  // namespace tidemarsh::server
