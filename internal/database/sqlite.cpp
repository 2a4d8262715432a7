/*
 * Wraps the SQLite C interface: compiles SQL, binds parameters, steps through rows and turns
 * engine errors into Status. The Querier calls that take parameters get their statement from
 * Prepare, which asks the StmtCache when the connection has one; destroying the Stmt gives a
 * cached statement back or finalizes its own. ExecScript goes straight to the engine instead, past
 * the cache and the read-only check. Errors are read from the connection, so EngineError must run
 * before another call on it replaces them.
 */
#include "internal/database/sqlite.h"

#include <stdexcept>

#include "internal/base/decimal.h"

namespace tidemarsh::db {

Status EngineError(sqlite3* db) {
  // Copied at once, because the engine owns the text and a later call may overwrite it.
  std::string msg = sqlite3_errmsg(db);
  switch (sqlite3_extended_errcode(db)) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return Status::Conflict(std::move(msg));
    // Other constraint failures, such as NOT NULL or a foreign key, land here too.
    default:
      return Status::Internal(std::move(msg));
  }
}

namespace {
// A statement given the wrong number of parameters is a fault in the code
// that wrote it, not in the request: fail loudly (the server answers 500
// and a transaction in progress rolls back as the stack unwinds).
[[noreturn]] void WrongParameterCount(std::string_view sql, size_t given) {
  throw std::logic_error("statement given " + std::to_string(given) +
                         " parameters: " + std::string(sql));
}
}  // namespace

// `home_` decides between giving back and finalizing. Clearing `s_` makes a second call do
// nothing, and a moved-from Stmt is skipped the same way.
void Stmt::Release() {
  if (!s_) return;
  if (home_)
    home_->Give(s_);
  else
    sqlite3_finalize(s_);
  s_ = nullptr;
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  // Without this test, moving a statement onto itself would release it and then lose it.
  if (this != &o) {
    Release();
    s_ = o.s_;
    home_ = o.home_;
    o.s_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() { Release(); }

// Reuses the kept statement when it is free, otherwise compiles one and keeps it if there is room.
// `clock_` goes up at each hand-out of a kept statement, so the smallest `used` marks the one
// taken longest ago.
int StmtCache::Take(sqlite3* db, std::string_view sql, Stmt* out) {
  auto it = by_sql_.find(std::string(sql));
  if (it != by_sql_.end() && !it->second.out) {
    it->second.out = true;
    it->second.used = ++clock_;
    *out = Stmt(it->second.stmt, this);
    return SQLITE_OK;
  }
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  if (rc != SQLITE_OK || !raw || it != by_sql_.end()) {
    *out = Stmt(raw);  // not kept: an error, an empty text, or the kept one is out
    return rc;
  }
  // At capacity, the least recently taken statement that is not out is dropped. One that is out
  // must stay, since its Stmt still points to it.
  if (by_sql_.size() >= capacity_) {
    auto oldest = by_sql_.end();
    for (auto e = by_sql_.begin(); e != by_sql_.end(); ++e)
      if (!e->second.out && (oldest == by_sql_.end() || e->second.used < oldest->second.used))
        oldest = e;
    if (oldest == by_sql_.end()) {
      *out = Stmt(raw);  // every kept statement is out
      return rc;
    }
    // The pointer entry goes as well: a later statement could get the same address and be mistaken
    // for this one.
    by_stmt_.erase(oldest->second.stmt);
    sqlite3_finalize(oldest->second.stmt);
    by_sql_.erase(oldest);
  }
  Entry& e = by_sql_[std::string(sql)];
  e = Entry{raw, true, ++clock_};
  // The pointer into by_sql_ stays valid as the map grows, because unordered_map does not move its
  // elements when it rehashes.
  by_stmt_[raw] = &e;
  *out = Stmt(raw, this);
  return rc;
}

void StmtCache::Give(sqlite3_stmt* s) {
  // Ends a run that was left partway, as when Each is stopped by its callback. The result is
  // ignored because it only repeats the error of the last step.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  auto it = by_stmt_.find(s);
  if (it == by_stmt_.end()) {
    sqlite3_finalize(s);  // dropped by Clear() while out
    return;
  }
  it->second->out = false;
}

void StmtCache::Clear() {
  for (auto& [sql, e] : by_sql_) sqlite3_finalize(e.stmt);
  by_sql_.clear();
  by_stmt_.clear();
}

// NULL becomes an empty string. The length is asked for after the text, so it counts the bytes of
// the converted UTF-8, and zero bytes inside the value are kept.
std::string Stmt::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(s_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(s_, col)));
}

Json Stmt::Value(int col) const {
  switch (sqlite3_column_type(s_, col)) {
    case SQLITE_INTEGER:
      return Json(static_cast<int64_t>(sqlite3_column_int64(s_, col)));
    case SQLITE_FLOAT:
      // Sums and products of stored decimals carry binary remainders
      // (2.4000000000000004); no answer or export shows them.
      return Json(DropFloatNoise(sqlite3_column_double(s_, col)));
    case SQLITE_TEXT:
      return Json(Text(col));
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(s_, col);
      int n = sqlite3_column_bytes(s_, col);
      // SQLite gives a null pointer for a blob of length zero.
      return Json(p ? std::string(static_cast<const char*>(p), n) : std::string());
    }
    default:
      return Json(nullptr);
  }
}

// Returns a statement bound and ready to step. A text of only comments or white space gives a Stmt
// holding null, which succeeds only without parameters.
Result<Stmt> Querier::Prepare(std::string_view sql, const Params& params) {
  Stmt stmt;
  int rc;
  if (cache_) {
    rc = cache_->Take(db_, sql, &stmt);
  } else {
    sqlite3_stmt* fresh = nullptr;
    rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &fresh, nullptr);
    stmt = Stmt(fresh);
  }
  sqlite3_stmt* raw = stmt.get();
  if (rc != SQLITE_OK) return EngineError(db_);
  if (!raw) {
    if (!params.empty()) WrongParameterCount(sql, params.size());
    return stmt;
  }
  // Tested before anything is bound or stepped, so a refused statement has had no effect.
  if (read_only_ && !sqlite3_stmt_readonly(raw))
    throw std::logic_error("write on a read-only connection: " + std::string(sql.substr(0, 200)));
  if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(raw))
    WrongParameterCount(sql, params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1: params[0] is bound at index 1.
    int idx = static_cast<int>(i) + 1;
    const Param& p = params[i];
    if (std::holds_alternative<std::nullptr_t>(p)) {
      rc = sqlite3_bind_null(raw, idx);
    } else if (auto* v = std::get_if<int64_t>(&p)) {
      rc = sqlite3_bind_int64(raw, idx, *v);
    } else if (auto* d = std::get_if<double>(&p)) {
      rc = sqlite3_bind_double(raw, idx, *d);
    } else {
      const std::string& s = std::get<std::string>(p);
      // SQLITE_TRANSIENT makes the engine copy the text, since `params` may be gone before the
      // statement is stepped.
      rc = sqlite3_bind_text(raw, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return EngineError(db_);
  }
  return stmt;
}

Result<int64_t> Querier::Exec(std::string_view sql, const Params& params) {
  auto stmt = Prepare(sql, params);
  if (!stmt.ok()) return stmt.status();
  if (!stmt->get()) return int64_t{0};  // only comments or white space
  int rc;
  // Rows are discarded, but stepping goes on to the end so that the statement completes.
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return EngineError(db_);
  // Rows changed by triggers are not in this number.
  return static_cast<int64_t>(sqlite3_changes64(db_));
}

Result<Json> ReadRows(sqlite3* db, const Stmt& stmt) {
  Json rows = Json::array();
  sqlite3_stmt* s = stmt.get();
  // The columns are read after the first step: a kept statement compiled
  // before a change of the schema is compiled again by that step.
  int ncol = -1;
  std::vector<std::string> names;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (ncol < 0) {
      ncol = sqlite3_column_count(s);
      names.resize(ncol);
      for (int i = 0; i < ncol; ++i) names[i] = sqlite3_column_name(s, i);
    }
    Json row = Json::object();
    // Columns are keyed by name, so when two share a name the later value replaces the earlier;
    // give them aliases in a join.
    for (int i = 0; i < ncol; ++i) row[names[i]] = stmt.Value(i);
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return EngineError(db);
  return rows;
}

Result<Json> Querier::Query(std::string_view sql, const Params& params) {
  auto stmt = Prepare(sql, params);
  if (!stmt.ok()) return stmt.status();
  return ReadRows(db_, *stmt);
}

Result<Json> Querier::QueryOne(std::string_view sql, const Params& params) {
  auto rows = Query(sql, params);
  if (!rows.ok()) return rows.status();
  if (rows->empty()) return Status::NotFound(kNoRows);
  // Query has read the whole result by now, so a statement that may match many rows should carry
  // its own LIMIT.
  return std::move((*rows)[0]);
}

Status Querier::Each(std::string_view sql, const Params& params,
                     const std::function<bool(const Stmt&)>& row) {
  auto stmt = Prepare(sql, params);
  if (!stmt.ok()) return stmt.status();
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    if (!row(*stmt)) return Status::OK();
  }
  if (rc != SQLITE_DONE) return EngineError(db_);
  return Status::OK();
}

namespace {
// Steps once and reads column 0; further rows are ignored. No row is kNotFound while a NULL is
// kInternal, so SUM over no rows, which yields one NULL row, is an error unless the statement
// wraps it in COALESCE.
template <typename T, typename Read>
Result<T> ScalarQuery(Querier& q, std::string_view sql, const Params& params, Read read) {
  auto stmt = q.Prepare(sql, params);
  if (!stmt.ok()) return stmt.status();
  int rc = sqlite3_step(stmt->get());
  if (rc == SQLITE_ROW) {
    if (stmt->IsNull(0)) return Status::Internal("converting NULL to a value is unsupported");
    return read(*stmt);
  }
  if (rc == SQLITE_DONE) return Status::NotFound(kNoRows);
  return EngineError(q.handle());
}
}  // namespace

Result<int64_t> Querier::QueryInt(std::string_view sql, const Params& params) {
  return ScalarQuery<int64_t>(*this, sql, params, [](const Stmt& s) { return s.Int(0); });
}
Result<double> Querier::QueryFloat(std::string_view sql, const Params& params) {
  return ScalarQuery<double>(*this, sql, params, [](const Stmt& s) { return s.Float(0); });
}
Result<std::string> Querier::QueryText(std::string_view sql, const Params& params) {
  return ScalarQuery<std::string>(*this, sql, params, [](const Stmt& s) { return s.Text(0); });
}

Result<int64_t> Querier::QueryCount(std::string_view sql, const Params& params) {
  if (!counts_) return QueryInt(sql, params);
  // The version is read before the memo is used, and a different one drops every kept count,
  // whatever its tables.
  TM_ASSIGN_OR_RETURN(const int64_t version, QueryInt("PRAGMA data_version"));
  if (version != counts_->version) {
    counts_->counts.clear();
    counts_->version = version;
  }
  // The statement, then each parameter with its type and length: no two
  // different sets of parameters make the same key.
  std::string key(sql);
  // The integer 5 adds a zero byte and "i5", the text "5" a zero byte and "s1:5", so the two never
  // share an entry.
  for (const Param& p : params) {
    key += '\0';
    if (auto* i = std::get_if<int64_t>(&p)) {
      key += 'i' + std::to_string(*i);
    } else if (auto* d = std::get_if<double>(&p)) {
      key += 'd';
      key.append(reinterpret_cast<const char*>(d), sizeof *d);
    } else if (auto* t = std::get_if<std::string>(&p)) {
      key += 's' + std::to_string(t->size()) + ':';
      key += *t;
    } else {
      key += 'n';
    }
  }
  if (auto it = counts_->counts.find(key); it != counts_->counts.end()) return it->second;
  // An error returns here, so only real answers are kept.
  TM_ASSIGN_OR_RETURN(const int64_t n, QueryInt(sql, params));
  // A full memo is emptied whole; no order of use is tracked.
  if (counts_->counts.size() >= CountMemo::kMaxEntries) counts_->counts.clear();
  counts_->counts.emplace(std::move(key), n);
  return n;
}

// Stops at the first statement that fails. Those before it keep their effect unless a transaction
// around the script is rolled back.
Status Querier::ExecScript(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    sqlite3_free(err);  // the same text as sqlite3_errmsg
    return EngineError(db_);
  }
  return Status::OK();
}

}  // namespace tidemarsh::db
