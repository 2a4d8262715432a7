#pragma once

#include <string>
#include <string_view>

namespace tidemarsh::server {

// The LIKE pattern "%<text>%" for a "contains" filter, with "%", "_" and the
// escape character itself escaped, so a keyword matches only as typed. Use it
// with `LIKE ? ESCAPE '\'`.
inline std::string likeContains(std::string_view text) {
  std::string p = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') p.push_back('\\');
    p.push_back(ch);
  }
  p.push_back('%');
  return p;
}

}  // namespace tidemarsh::server
