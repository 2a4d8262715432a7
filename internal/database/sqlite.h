#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "internal/base/status.h"

namespace tidemarsh::db {

using Json = nlohmann::ordered_json;

// A bound SQL parameter. Every value that reaches SQL goes through one of these.
using Param = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Params = std::vector<Param>;

// The error text of a query that had to return a row and found none (kind
// kNotFound).
inline constexpr const char* kNoRows = "sql: no rows in result set";

// The connection's last error with its kind: a UNIQUE or PRIMARY KEY
// violation is kConflict (read from the extended result code, never from the
// text), anything else kInternal. The message is the engine's text.
Status EngineError(sqlite3* db);

class StmtCache;

// Owns one prepared statement; finalizes it on destruction, or resets it and
// hands it back when it came from a connection's StmtCache.
class Stmt {
 public:
  Stmt() = default;
  explicit Stmt(sqlite3_stmt* s, StmtCache* home = nullptr) : s_(s), home_(home) {}
  Stmt(Stmt&& o) noexcept : s_(o.s_), home_(o.home_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  sqlite3_stmt* get() const { return s_; }
  // Column values of the current row.
  int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
  double Float(int col) const { return sqlite3_column_double(s_, col); }
  std::string Text(int col) const;
  bool IsNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  // The value with its storage class kept (INTEGER, REAL, TEXT, BLOB as text, NULL).
  Json Value(int col) const;

 private:
  void Release();
  sqlite3_stmt* s_ = nullptr;
  StmtCache* home_ = nullptr;
};

// The prepared statements of one connection, kept by their SQL text so that
// a statement a request runs again is bound and stepped without being
// compiled again. Holds at most `capacity` statements; the one used longest
// ago makes room. A statement handed out is reset (its read or write lock
// released) and its bindings cleared when it comes back, so a kept statement
// never holds a transaction open. A text asked for while its statement is
// out (a nested loop over the same query) gets a statement of its own that is
// finalized after use.
//
// Not thread-safe: it belongs to its connection and is used only by the
// thread holding that connection. Clear() before closing the connection.
class StmtCache {
 public:
  explicit StmtCache(size_t capacity = 64) : capacity_(capacity) {}
  ~StmtCache() { Clear(); }
  StmtCache(const StmtCache&) = delete;
  StmtCache& operator=(const StmtCache&) = delete;

  // Compiles or reuses the statement for `sql` on `db`; returns the SQLite
  // result code. `*out` is null for a text of only comments or white space.
  int Take(sqlite3* db, std::string_view sql, Stmt* out);
  // Finalizes every kept statement. REQUIRES: none is handed out.
  void Clear();
  size_t size() const { return by_sql_.size(); }

 private:
  friend class Stmt;
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool out = false;
    uint64_t used = 0;
  };
  void Give(sqlite3_stmt* s);

  size_t capacity_;
  uint64_t clock_ = 0;
  std::unordered_map<std::string, Entry> by_sql_;
  std::unordered_map<sqlite3_stmt*, Entry*> by_stmt_;
};

// Counts a read-only connection keeps for the state of the database it
// read them in: `version` is that state's PRAGMA data_version, which changes
// whenever another connection (of this program or any other) has committed
// since. Belongs to its connection, like its StmtCache.
struct CountMemo {
  static constexpr size_t kMaxEntries = 256;
  int64_t version = -1;
  std::unordered_map<std::string, int64_t> counts;  // by statement and parameters
};

// The statements a connection and a transaction share (the "querier").
// Not thread-safe: it is only handed out while its connection is held.
// Errors carry the kinds of EngineError. A statement given a number of
// parameters other than its placeholders is a programming error: the call
// throws std::logic_error.
//
// With a cache, statements are kept and reused per SQL text. A read-only
// querier refuses, by throwing std::logic_error, any statement that could
// write: a write on a connection handed out for reading is a programming
// error, failed at once instead of being lost.
class Querier {
 public:
  explicit Querier(sqlite3* db, StmtCache* cache = nullptr, bool read_only = false,
                   CountMemo* counts = nullptr)
      : db_(db), cache_(cache), read_only_(read_only), counts_(counts) {}

  // Runs a statement; returns the number of rows it changed.
  Result<int64_t> Exec(std::string_view sql, const Params& params = {});
  // All rows as JSON objects keyed by column name, column order kept; [] when none.
  Result<Json> Query(std::string_view sql, const Params& params = {});
  // The first row, or the error kNoRows.
  Result<Json> QueryOne(std::string_view sql, const Params& params = {});
  // The first column of the first row; an error for no row or NULL.
  Result<int64_t> QueryInt(std::string_view sql, const Params& params = {});
  Result<double> QueryFloat(std::string_view sql, const Params& params = {});
  Result<std::string> QueryText(std::string_view sql, const Params& params = {});
  // QueryInt of a count. With a CountMemo (a reader inside its read
  // transaction, which never writes) the answer is kept, and given again
  // while the database is unchanged since (checked by PRAGMA data_version,
  // which also starts the transaction's snapshot when it has none yet). So
  // the statement's answer must follow from the database and its
  // parameters alone (no 'now', no random()).
  Result<int64_t> QueryCount(std::string_view sql, const Params& params = {});
  // Steps through the rows, calling `row` for each; `row` returns false to stop.
  Status Each(std::string_view sql, const Params& params,
              const std::function<bool(const Stmt&)>& row);
  // Runs a script of several statements without parameters.
  Status ExecScript(const std::string& sql);

  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  sqlite3* handle() const { return db_; }

  Result<Stmt> Prepare(std::string_view sql, const Params& params);

 private:
  sqlite3* db_;
  StmtCache* cache_;
  bool read_only_;
  CountMemo* counts_;
};

// Reads rows of a stepped statement into JSON objects.
Result<Json> ReadRows(sqlite3* db, const Stmt& stmt);

}  // namespace tidemarsh::db
