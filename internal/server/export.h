#pragma once

#include <string>
#include <string_view>

namespace tidemarsh::server {

// The file name an export answers with: trimmed; each of \ / : * ? " < > |
// replaced by "_"; leading and trailing dots and blanks stripped;
// "潮田宝导出数据" when nothing is left; ".xlsx" appended unless it already
// ends so (in any case).
std::string SanitizeFileName(std::string_view name);

// Spreadsheet column letters of a 1-based column number (1 → A, 27 → AA,
// 16384 → XFD); "A" for a number outside 1 to 16384.
std::string ColumnLetters(int col);

}  // namespace tidemarsh::server
