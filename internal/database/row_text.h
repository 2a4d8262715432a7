#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/database/sqlite.h"

namespace tidemarsh::db {

// The JSON text of a list's rows written straight from the statement, with
// no JSON value built on the way: byte for byte what serialising
// RowJson(stmt) writes for the wire (the JSON library's compact dump with
// invalid UTF-8 replaced by U+FFFD). Keys follow the column names in order;
// a name that repeats keeps its first place and takes its last column's
// value, as assigning into the row object does.
//
// One writer serves the rows of one statement: the keys are read from the
// first row it is given and kept. Not thread-safe.
class RowText {
 public:
  // Appends the current row of `s` as a JSON object.
  void Append(const Stmt& s, std::string& out);

 private:
  void Prepare(sqlite3_stmt* s);

  sqlite3_stmt* prepared_for_ = nullptr;
  // The key's text with its colon ("\"id\":") and the column it takes.
  std::vector<std::pair<std::string, int>> keys_;
};

// `text` as a JSON string, quotes included: valid UTF-8 as it is with the
// escapes the library writes; text that is not valid UTF-8 through the
// library itself.
void AppendJsonString(std::string& out, std::string_view text);
// A REAL as the library writes it (shortest round trip, "1.0" for whole
// numbers, "null" for the infinities SQLite can hold).
void AppendJsonDouble(std::string& out, double value);
// The value of column `col` of the current row, as Stmt::Value would hold it.
void AppendJsonColumn(std::string& out, const Stmt& s, int col);

}  // namespace tidemarsh::db
