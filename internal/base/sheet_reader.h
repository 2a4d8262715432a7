#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"

namespace tidemarsh {

// The cells of one worksheet as text. `rows[i]` is the sheet's row i + 1
// (blank rows kept, so a row's index names its line); `rows[i][j]` its
// column j + 1, trailing blank cells dropped.
struct SheetTable {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};

struct SheetReadLimits {
  size_t max_rows = 200000;  // below each sheet's first row, over all sheets
  size_t max_columns = 64;   // the rightmost cell of a sheet
};

// Reads an .xlsx workbook (by liborcus) or a CSV file (UTF-8, with or
// without a byte-order mark, else GB18030) into tables of text, as a person
// reads the cells: numbers in plain notation with at most 15 significant
// digits ("0.3", not "0.30000000000000004"), cells formatted as dates
// "YYYY-MM-DD" (with " HH:MM:SS" when they hold a time of day), formulas as
// their saved result, text as written. Which of the two a file is comes from
// its first bytes (an .xlsx is a zip archive), not from its name.
// kInvalidInput with a message a person can act on when the file is neither,
// is damaged, or is over the limits.
Result<std::vector<SheetTable>> ReadSheets(std::string_view bytes,
                                           const SheetReadLimits& limits = {});

}  // namespace tidemarsh
