#pragma once

#include <string>
#include <string_view>

namespace tidemarsh::server {

// A LIKE pattern that matches any text containing `needle` literally: "%",
// "_" and "\" in the needle are escaped with "\", so the statement must say
// ESCAPE '\'.
std::string LikeContains(std::string_view needle);

}  // namespace tidemarsh::server
