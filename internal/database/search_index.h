#pragma once

#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::db {

// The keyword indexes of the long lists: trigram FTS5 tables over text
// columns of a record table, with the record's id as rowid and the record
// table as their content. Triggers on the record table keep each in step
// with every insert, delete and change of its columns, whoever writes, so a
// service never updates one by hand. Rows marked deleted stay indexed; the
// lists leave them out.
struct SearchTable {
  std::string_view name;     // the FTS5 table
  std::string_view records;  // the table it indexes
  std::vector<std::string_view> columns;
};

// Every keyword index, in the order they are made.
const std::vector<SearchTable>& SearchTables();

inline constexpr std::string_view kFeedSearch = "feed_log_search";
inline constexpr std::string_view kWaterSearch = "water_log_search";
inline constexpr std::string_view kHarvestSearch = "harvest_search";
inline constexpr std::string_view kLogSearch = "sys_log_search";

// Creates the indexes and their triggers and fills them from the records
// (the migration of an existing farm's file).
Status CreateSearchIndexes(Querier& q);

// Fills every index again from its records: for a file whose records were
// changed with the triggers absent.
Status RebuildSearchIndexes(Querier& q);

}  // namespace tidemarsh::db
