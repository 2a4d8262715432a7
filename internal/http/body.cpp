/*
 * Reads typed values out of a JSON request body. Parse accepts only an object, and the getters
 * look members up through Raw, which treats a missing key and an explicit null alike. Both give
 * zero, false or empty without complaint, while a wrong type gives the same default and clears
 * ok_. No getter sets ok_ back, so a caller can read several fields and test ok() once afterwards.
 */
#include "internal/http/body.h"

#include <cmath>

#include "internal/base/json_text.h"
#include "internal/http/context.h"

namespace tidemarsh::http {

std::optional<Body> Body::Parse(std::string_view text) {
  Json j = ParseJsonText(text);
  // Valid JSON that is not an object, such as [1,2] or 5, is turned away here as well.
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return Body(std::move(j));
}

std::optional<Body> readBody(const Ctx& c) { return Body::Parse(c.req.body); }

const Json* Body::Raw(const char* key) const {
  auto it = j_.find(key);
  if (it == j_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Body::Text(const char* key) {
  const Json* v = Raw(key);
  if (!v) return {};
  if (!v->is_string()) {
    ok_ = false;
    return {};
  }
  return v->get<std::string>();
}

namespace {
// Unsigned must be tested first, because is_number_integer() is also true for unsigned values.
// 9223372036854775808 is refused as too large, and 1.0 because it is stored as a float.
bool ReadInt(const Json& v, int64_t* out) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    *out = static_cast<int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    *out = v.get<int64_t>();
    return true;
  }
  return false;
}
}  // namespace

int64_t Body::Int(const char* key) {
  const Json* v = Raw(key);
  if (!v) return 0;
  int64_t out = 0;
  if (!ReadInt(*v, &out)) {
    ok_ = false;
    return 0;
  }
  return out;
}

double Body::Float(const char* key) {
  const Json* v = Raw(key);
  if (!v) return 0;
  if (!v->is_number()) {
    ok_ = false;
    return 0;
  }
  double d = v->get<double>();
  if (!std::isfinite(d)) {
    ok_ = false;
    return 0;
  }
  return d;
}

bool Body::Bool(const char* key) {
  const Json* v = Raw(key);
  if (!v) return false;
  if (!v->is_boolean()) {
    ok_ = false;
    return false;
  }
  return v->get<bool>();
}

std::vector<int64_t> Body::IntList(const char* key) {
  std::vector<int64_t> out;
  const Json* v = Raw(key);
  if (!v) return out;
  if (!v->is_array()) {
    ok_ = false;
    return out;
  }
  for (const auto& e : *v) {
    int64_t x = 0;
    if (!ReadInt(e, &x)) {
      ok_ = false;
      // One bad element drops the whole list: [1,"2",3] gives an empty list, not {1}.
      return {};
    }
    out.push_back(x);
  }
  return out;
}

std::vector<std::string> Body::TextList(const char* key) {
  std::vector<std::string> out;
  const Json* v = Raw(key);
  if (!v) return out;
  if (!v->is_array()) {
    ok_ = false;
    return out;
  }
  for (const auto& e : *v) {
    if (!e.is_string()) {
      ok_ = false;
      return {};
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace tidemarsh::http
