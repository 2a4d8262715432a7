#include "internal/server/text_match.h"

namespace tidemarsh::server {

std::string LikeContains(std::string_view needle) {
  std::string out = "%";
  for (char ch : needle) {
    if (ch == '%' || ch == '_' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  out.push_back('%');
  return out;
}

}  // namespace tidemarsh::server
