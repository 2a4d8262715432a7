#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tidemarsh::testing {

// The members of a zip archive (an .xlsx file) by name, inflated; nullopt
// when the bytes are not a readable archive of stored or deflated members.
std::optional<std::map<std::string, std::string>> ReadZip(std::string_view bytes);

}  // namespace tidemarsh::testing
