/*
 * Makes the trigram keyword tables and the triggers that follow their record tables, all driven by
 * one static list of tables and columns. CreateSearchIndexes runs one script per entry and then
 * calls RebuildSearchIndexes, because the triggers see only later writes and rows already present
 * must be read in from the records.
 */
#include "internal/database/search_index.h"

namespace tidemarsh::db {

const std::vector<SearchTable>& SearchTables() {
  static const std::vector<SearchTable> kTables = {
      {kFeedSearch, "feed_log", {"feed_name", "operator"}},
      {kWaterSearch, "water_log", {"operator"}},
      {kHarvestSearch, "harvest", {"order_no"}},
      {kLogSearch, "sys_log", {"target", "detail", "action"}},
  };
  return kTables;
}

namespace {

// "a, b" with each column prefixed by `prefix` ("new.").
std::string Columns(const SearchTable& t, std::string_view prefix) {
  std::string out;
  for (std::string_view c : t.columns) {
    // The comma is written only once something precedes it: feed_log with "old." gives
    // "old.feed_name, old.operator".
    if (!out.empty()) out += ", ";
    out += std::string(prefix) + std::string(c);
  }
  return out;
}

}  // namespace

Status CreateSearchIndexes(Querier& q) {
  for (const SearchTable& t : SearchTables()) {
    const std::string name(t.name), records(t.records);
    const std::string cols = Columns(t, ""), added = Columns(t, "new."), gone = Columns(t, "old.");
    // Names are fixed text of this file; no value enters the statements.
    std::string sql = "CREATE VIRTUAL TABLE " + name + " USING fts5(" + cols + ", content='" +
                      records + "', content_rowid='id', tokenize='trigram');";
    sql += "CREATE TRIGGER " + name + "_insert AFTER INSERT ON " + records + " BEGIN INSERT INTO " +
           name + "(rowid, " + cols + ") VALUES (new.id, " + added + "); END;";
    // The index keeps no copy of the text, so FTS5's 'delete' command must be given the old values
    // to find the entries to remove.
    sql += "CREATE TRIGGER " + name + "_delete AFTER DELETE ON " + records + " BEGIN INSERT INTO " +
           name + "(" + name + ", rowid, " + cols + ") VALUES ('delete', old.id, " + gone +
           "); END;";
    // The old entry goes out before the new one enters under its rowid. An update that sets none
    // of the listed columns does not fire this.
    sql += "CREATE TRIGGER " + name + "_update AFTER UPDATE OF " + cols + " ON " + records +
           " BEGIN INSERT INTO " + name + "(" + name + ", rowid, " + cols +
           ") VALUES ('delete', old.id, " + gone + "); INSERT INTO " + name + "(rowid, " + cols +
           ") VALUES (new.id, " + added + "); END;";
    TM_RETURN_IF_ERROR(q.ExecScript(sql));
  }
  return RebuildSearchIndexes(q);
}

Status RebuildSearchIndexes(Querier& q) {
  for (const SearchTable& t : SearchTables()) {
    const std::string name(t.name);
    TM_RETURN_IF_ERROR(
        q.Exec("INSERT INTO " + name + "(" + name + ") VALUES ('rebuild')").status());
  }
  return Status::OK();
}

}  // namespace tidemarsh::db
