#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tidemarsh {

// Containers nested deeper than this are refused by ParseJsonText.
inline constexpr int kMaxJsonDepth = 64;

// Parses JSON text without exceptions, refusing at parse time any array or
// object nested more than kMaxJsonDepth deep: such input is never built, so
// no later walk over a value (copy, dump, comparison) can follow an
// attacker's depth down the stack. Returns a discarded value for malformed or
// too deep text (check is_discarded()).
nlohmann::ordered_json ParseJsonText(std::string_view text);

}  // namespace tidemarsh
