#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::domain {

// Numbers the server hands out in the form prefix + a decimal of at least
// three digits ("SB-%03d" gives SB-001, SB-042, SB-1000).

// The number `text` carries when it is exactly of that automatic form
// (prefix, then digits as "%03d" writes them); nullopt for anything else,
// such as "SB-7", "SB-0042" or "SB-12a", which "%03d" never produces.
std::optional<long long> AutoNumberOf(std::string_view prefix, std::string_view text);

// The next automatic number after every one among `used`: prefix + "%03d" of
// one more than the highest, or of 1 when none is automatic. An error when
// the highest leaves no room.
Result<std::string> NextAutoNumber(std::string_view prefix, const std::vector<std::string>& used);

// NextAutoNumber over the values of `column` in `table`, deleted rows
// included, so a number never comes back. Run it inside the transaction that
// inserts the new row. `table` and `column` are fixed names chosen by the
// caller, never request text.
Result<std::string> AllocateAutoNumber(db::Querier& q, std::string_view table,
                                       std::string_view column, std::string_view prefix);

}  // namespace tidemarsh::domain
