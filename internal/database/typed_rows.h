#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::db {

// Typed reads. A row the code reasons about is read into a struct by a
// reader `T read(const Stmt&)` that takes the columns by position, in the
// order of the statement's SELECT list; the repository keeps that list and
// its reader side by side. (Rows that go to an answer unchanged stay JSON row
// maps from Querier::Query, which keep each value's storage class.)

// The current row as a JSON object keyed by column name, each value with its
// storage class, as Querier::Query gives it: for a row that an answer sends
// on while the reader takes a few of its columns by position.
inline Json RowJson(const Stmt& s) {
  Json row = Json::object();
  const int n = sqlite3_column_count(s.get());
  for (int i = 0; i < n; ++i) row[sqlite3_column_name(s.get(), i)] = s.Value(i);
  return row;
}

// Every row of the statement, read through `read`.
template <typename Read>
auto QueryAll(Querier& q, std::string_view sql, const Params& params, Read read)
    -> Result<std::vector<decltype(read(std::declval<const Stmt&>()))>> {
  std::vector<decltype(read(std::declval<const Stmt&>()))> out;
  TM_RETURN_IF_ERROR(q.Each(sql, params, [&](const Stmt& s) {
    out.push_back(read(s));
    return true;
  }));
  return out;
}

// The first row read through `read`, or nullopt when the statement has none.
template <typename Read>
auto QueryFirst(Querier& q, std::string_view sql, const Params& params, Read read)
    -> Result<std::optional<decltype(read(std::declval<const Stmt&>()))>> {
  std::optional<decltype(read(std::declval<const Stmt&>()))> out;
  TM_RETURN_IF_ERROR(q.Each(sql, params, [&](const Stmt& s) {
    out.emplace(read(s));
    return false;
  }));
  return out;
}

}  // namespace tidemarsh::db
