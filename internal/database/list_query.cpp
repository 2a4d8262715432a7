/*
 * Gathers the conditions of a list as SQL text with bound parameters, counts the matching rows up
 * to a cap and reads one page of them. The filters append to three clauses side by side: with the
 * keyword tested by LIKE, with it looked up in the index, and without it. Which one is used is
 * settled only when the list is read, since a filter added after Search can still rule the index
 * out. Fetch runs Count first, because a capped total also turns the index off for the page;
 * PageOf then writes the statement's tail, and Read runs it. Parameters must stay in the order of
 * their placeholders throughout.
 */
#include "internal/database/list_query.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::db {

Json ListPage::ToJson() const& {
  // The page stays usable after this call: the copy is what gets emptied by the overload below.
  ListPage copy = *this;
  return std::move(copy).ToJson();
}

// Moves the rows out, so the page's list must not be read again afterwards.
Json ListPage::ToJson() && {
  Json out = Json::object();
  out["list"] = std::move(list);
  out["total"] = total;
  out["capped"] = capped;
  out["has_next"] = has_next;
  return out;
}

// With alias "w" and column "day", reverse and sorted give "ORDER BY +w.day ASC, +w.id ASC". Both
// terms turn together, so the reversed order is the exact mirror of the list's own.
std::string NewestFirst::OrderBy(bool reverse, bool sorted) const {
  const char* dir = reverse ? " ASC" : " DESC";
  const char* as_value = sorted ? "+" : "";
  std::string out = "ORDER BY ";
  if (!column.empty())
    out += as_value + std::string(alias) + "." + std::string(column) + dir + ", ";
  return out + as_value + std::string(alias) + ".id" + dir;
}

std::string FtsPhrase(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // A quote inside an FTS5 string is written twice, or it would end the string there: a"b
    // becomes "a""b".
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
  return out;
}

namespace {
// The text with "%", "_" and "\" escaped by "\", for LIKE ... ESCAPE '\'.
std::string EscapeLike(std::string_view text) {
  std::string out;
  for (char ch : text) {
    // The backslash is escaped as well; left alone, one typed by the user would act on the
    // character after it.
    if (ch == '%' || ch == '_' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

// The number of characters (code points) of UTF-8 text.
size_t CodePoints(std::string_view text) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "西塘" is six bytes but two
  // characters.
  for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
  return n;
}

// The smallest text greater than every text that starts with `prefix`
// (empty when there is none): the prefix with its last byte raised, the
// bytes 0xFF dropped first. Texts compare byte by byte (BINARY).
std::string PrefixEnd(std::string_view prefix) {
  // "2031-04" gives "2031-05"; the bytes 61 FF give 62, since FF cannot be raised and is dropped.
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}
}  // namespace

std::string LikeContains(std::string_view needle) { return "%" + EscapeLike(needle) + "%"; }

ListQuery::ListQuery(std::string_view base) {
  // Joined as written, without the brackets Where adds, so a base with an OR at its top level must
  // bring its own. It is passed as base so that it does not count as narrowing the list.
  if (!base.empty()) Add(std::string(base), {}, true);
}

void ListQuery::Add(const std::string& condition, const Params& params, bool base) {
  // The three clauses get the same condition here and so differ only in the keyword of Search,
  // which calls AddTo itself.
  AddTo(where_, params_, condition, params);
  AddTo(indexed_where_, indexed_params_, condition, params);
  AddTo(plain_where_, plain_params_, condition, params);
  if (!base) narrowed_ = true;
}

// Count cuts the leading " WHERE " off by its length, so that text must not change here alone.
void ListQuery::AddTo(std::string& where, Params& to, const std::string& condition,
                      const Params& params) {
  where += where.empty() ? " WHERE " : " AND ";
  where += condition;
  to.insert(to.end(), params.begin(), params.end());
}

ListQuery& ListQuery::Where(std::string_view condition, Params params) {
  // The brackets keep an OR inside the condition from splitting the whole clause, as AND binds
  // tighter.
  Add("(" + std::string(condition) + ")", params);
  return *this;
}

ListQuery& ListQuery::Equal(std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  Add(std::string(column) + " = ?", {value});
  return *this;
}

ListQuery& ListQuery::Equal(std::string_view column, int64_t value) {
  // No value is taken as absent here: 0 is compared like any other number.
  Add(std::string(column) + " = ?", {value});
  return *this;
}

ListQuery& ListQuery::AtLeast(std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  // Bound as text, so on a text column the order is that of the characters: "2031-04-09" comes
  // before "2031-04-10", but "9" comes after "10".
  Add(std::string(column) + " >= ?", {value});
  return *this;
}

ListQuery& ListQuery::AtMost(std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  // The limit is the value itself, not all that begins with it: as text, "2031-04-30 08:00" is
  // greater than "2031-04-30" and falls outside.
  Add(std::string(column) + " <= ?", {value});
  return *this;
}

ListQuery& ListQuery::StartsWith(std::string_view column, std::string_view prefix) {
  if (prefix.empty()) return *this;
  // A range, not LIKE 'p%': an index on the column answers it.
  const std::string end = PrefixEnd(prefix);
  Add(std::string(column) + " >= ?", {std::string(prefix)});
  // A prefix made only of FF bytes has no upper end; the lower bound then does alone.
  if (!end.empty()) Add(std::string(column) + " < ?", {end});
  return *this;
}

ListQuery& ListQuery::Within(std::string_view column,
                             const std::optional<std::vector<int64_t>>& ids) {
  if (!ids) return *this;
  // Adding nothing here would turn "no ids allowed" into "all rows shown".
  if (ids->empty()) {
    Add("1 = 0");
    return *this;
  }
  std::string in = std::string(column) + " IN (";
  Params params;
  // Placeholders and parameters grow together: ids 3 and 4 give "IN (?, ?)" with 3, then 4.
  for (size_t i = 0; i < ids->size(); ++i) {
    in += i ? ", ?" : "?";
    params.push_back((*ids)[i]);
  }
  Add(in + ")", params);
  return *this;
}

namespace {
// "(a LIKE ? ESCAPE '\' OR … OR key IN (SELECT id FROM t WHERE c LIKE ? …))"
// with one pattern per test; `first` (with its parameter) leads when given.
std::string AnyLike(std::initializer_list<std::string_view> columns,
                    std::initializer_list<ListQuery::Related> related, const std::string& like,
                    Params& params, std::string first = {}, Param first_param = {}) {
  // The opening bracket comes with the first test, so at least one is needed. The brackets keep
  // the ORs together when the result is joined to other conditions by AND.
  std::string any;
  auto add = [&](const std::string& test, Param p) {
    any += any.empty() ? "(" : " OR ";
    any += test;
    params.push_back(std::move(p));
  };
  if (!first.empty()) add(first, std::move(first_param));
  for (std::string_view col : columns) add(std::string(col) + " LIKE ? ESCAPE '\\'", like);
  for (const ListQuery::Related& r : related)
    add(std::string(r.key) + " IN (SELECT id FROM " + std::string(r.table) + " WHERE " +
            std::string(r.column) + " LIKE ? ESCAPE '\\')",
        like);
  return any + ")";
}
}  // namespace

ListQuery& ListQuery::Contains(std::initializer_list<std::string_view> columns,
                               std::string_view keyword, std::initializer_list<Related> related) {
  const std::string k = Trim(keyword);
  // Without a column or a related name, AnyLike would return a lone closing bracket.
  if (k.empty() || columns.size() + related.size() == 0) return *this;
  Params params;
  const std::string any = AnyLike(columns, related, LikeContains(k), params);
  // Goes through Add, so a keyword matched this way counts as narrowing and keeps the list off the
  // index.
  Add(any, params);
  has_keyword_ = true;
  return *this;
}

ListQuery& ListQuery::Search(const SearchIndex& index,
                             std::initializer_list<std::string_view> columns,
                             std::string_view keyword, std::initializer_list<Related> related) {
  const std::string k = Trim(keyword);
  // Only one keyword can be held for the index. A second one becomes an ordinary condition, which
  // also sends the first back to its LIKE form.
  if (CodePoints(k) < kTrigramChars || search_) return Contains(columns, k, related);
  const std::string like = LikeContains(k);
  Searched s{std::string(index.table), std::string(index.key), FtsPhrase(k), "", {}};
  for (const Related& r : related) {
    // Each part keeps its leading " OR " so that it can follow the MATCH test directly; Count
    // removes the first one where the parts stand alone.
    s.related += " OR " + std::string(r.key) + " IN (SELECT id FROM " + std::string(r.table) +
                 " WHERE " + std::string(r.column) + " LIKE ? ESCAPE '\\')";
    s.related_params.push_back(like);
  }
  Params scanned;
  // AddTo is called directly, not Add: the keyword must stay out of the plain clause and must not
  // set narrowed_, or Indexed would never be true.
  AddTo(where_, params_, AnyLike(columns, related, like, scanned), scanned);
  Params found = {s.phrase};
  found.insert(found.end(), s.related_params.begin(), s.related_params.end());
  // The index's rowid is the list's id, so its matches are tested against the key. The phrase is
  // bound first and the related patterns after it, as their placeholders stand.
  AddTo(indexed_where_, indexed_params_,
        "(" + s.key + " IN (SELECT rowid FROM " + s.table + " WHERE " + s.table + " MATCH ?)" +
            s.related + ")",
        found);
  // Moved last, because the indexed clause above still reads its fields.
  search_ = std::move(s);
  has_keyword_ = true;
  return *this;
}

ListQuery::PageSql ListQuery::PageOf(std::string_view order_by, const Page& page) const {
  // The LIKE form is used here, the one that where() and params() show, so a caller's larger
  // statement can combine them.
  return PageOf(order_by, page, false);
}

ListQuery::PageSql ListQuery::PageOf(std::string_view order_by, const Page& page,
                                     bool indexed) const {
  PageSql out{indexed ? indexed_where_ : where_, indexed ? indexed_params_ : params_, false};
  if (!order_by.empty()) {
    out.clause += " ";
    out.clause += order_by;
  }
  out.clause += " LIMIT ? OFFSET ?";
  // Page 3 of size 10 binds 11 and 20: the eleventh row is read only to learn that another page
  // follows.
  out.params.push_back(page.size + 1);
  out.params.push_back(page.offset());
  return out;
}

Result<ListQuery::PageSql> ListQuery::PageOf(Querier& q, const NewestFirst& order,
                                             const Page& page) const {
  return PageOf(q, order, page, false);
}

Result<ListQuery::PageSql> ListQuery::PageOf(Querier& q, const NewestFirst& order, const Page& page,
                                             bool indexed) const {
  // When both ids are given, after_id wins.
  const bool before = page.after_id <= 0 && page.before_id > 0;
  const int64_t from = before ? page.before_id : page.after_id;
  if (from <= 0) return PageOf(order.OrderBy(false, indexed), page, indexed);
  // Through the keyword's index the few matching rows are found first and
  // sorted: no term may send the planner down the list's order instead.
  const std::string as_value = indexed ? "+" : "";
  const std::string id = as_value + std::string(order.alias) + ".id";
  const char* cmp = before ? " > " : " < ";
  PageSql out{indexed ? indexed_where_ : where_, indexed ? indexed_params_ : params_, before};
  out.clause += out.clause.empty() ? " WHERE " : " AND ";
  if (order.column.empty()) {
    out.clause += id + cmp + "?";
    out.params.push_back(from);
  } else {
    // x <= v AND (x < v OR id < i): the first term is the range an index
    // on the column walks, so no row before the page is stepped over.
    Param at;
    // Stays false when the row is gone and also when its column is NULL, since a comparison with
    // NULL is never true and would give an empty page. Both cases fall back to the offset.
    bool found = false;
    TM_RETURN_IF_ERROR(q.Each("SELECT " + std::string(order.column) + " FROM " +
                                  std::string(order.table) + " WHERE id = ?",
                              {from}, [&](const Stmt& s) {
                                // The value is bound again in its own storage class. SQLite sorts
                                // numbers before text, and a "+" term has no column affinity to
                                // convert the value, so a number bound as text would mark the
                                // wrong place.
                                switch (sqlite3_column_type(s.get(), 0)) {
                                  case SQLITE_INTEGER:
                                    at = s.Int(0);
                                    break;
                                  case SQLITE_FLOAT:
                                    at = s.Float(0);
                                    break;
                                  case SQLITE_NULL:
                                    return false;
                                  default:
                                    at = s.Text(0);
                                }
                                found = true;
                                return false;
                              }));
    if (!found) return PageOf(order.OrderBy(false, indexed), page, indexed);
    const std::string col = as_value + std::string(order.alias) + "." + std::string(order.column);
    out.clause +=
        col + (before ? " >= ?" : " <= ?") + " AND (" + col + cmp + "? OR " + id + cmp + "?)";
    // The value is bound twice, for the range and for the strict test, then the id that breaks
    // ties among equal values.
    out.params.insert(out.params.end(), {at, at, Param(from)});
  }
  // For a page before a row the order is turned round, so that LIMIT takes the rows nearest to it
  // and not the top of the list. No OFFSET is needed, as the condition already starts at the row.
  out.clause += " " + order.OrderBy(before, indexed) + " LIMIT ?";
  out.params.push_back(page.size + 1);
  return out;
}

void ListQuery::Finish(Json rows, const PageSql& sql, const Page& page, ListPage& out) {
  const bool more = static_cast<int64_t>(rows.size()) > page.size;
  // This must happen before the reversal: the extra row is the last one read, which in a reversed
  // page is the farthest from the starting row.
  if (more) rows.erase(rows.end() - 1);
  if (sql.reversed) {
    // Read nearest first; the rows before the page's first one exist, the
    // page itself is followed by the row it was read from.
    std::reverse(rows.begin(), rows.end());
    out.has_next = true;
  } else {
    out.has_next = more;
  }
  out.list = std::move(rows);
}

Status ListQuery::Read(Querier& q, const std::string& sql, const PageSql& page_sql,
                       const Page& page, ListPage& out) {
  if (!page.rows || page_sql.reversed) {
    TM_ASSIGN_OR_RETURN(Json rows, q.Query(sql, page_sql.params));
    Finish(std::move(rows), page_sql, page, out);
    if (!page.rows) return Status::OK();
    Json list = std::move(out.list);
    // The list is made an array again after the move, so a page whose rows went to the sink still
    // answers with an empty list.
    out.list = Json::array();
    for (const Json& row : list) TM_RETURN_IF_ERROR(page.rows(row));
    return Status::OK();
  }
  // Each row as Querier::Query would give it, one at a time; the row past
  // the page only says that another follows.
  int64_t read = 0;
  // The callback can only say stop or go on, so the sink's own error is kept here and returned
  // once Each has ended.
  Status refused;
  TM_RETURN_IF_ERROR(q.Each(sql, page_sql.params, [&](const Stmt& stmt) {
    if (++read > page.size) {
      out.has_next = true;
      return false;
    }
    refused = page.stmt_rows ? page.stmt_rows(stmt) : page.rows(RowJson(stmt));
    return refused.ok();
  }));
  return refused;
}

Status ListQuery::Count(Querier& q, std::string_view count_sql, ListPage& out) const {
  static constexpr std::string_view kCount = "SELECT COUNT(*) FROM ";
  if (count_sql.substr(0, kCount.size()) != kCount) {
    // The clause is appended directly, so count_sql must end with its tables and have no WHERE of
    // its own.
    TM_ASSIGN_OR_RETURN(out.total, q.QueryCount(std::string(count_sql) + where_, params_));
    out.capped = false;
    return Status::OK();
  }
  const std::string from(count_sql.substr(kCount.size()));
  const Param cap = kCountCap + 1;
  std::string sql;
  Params params;
  if (Indexed()) {
    // The rows the index finds, read in its order and joined to their
    // records (never gathered first), with the rows of a related name;
    // each part stops at the cap, so their union passes it when the list
    // does.
    const Searched& s = *search_;
    // Drops the seven characters of " WHERE ", as these conditions follow the MATCH test.
    const std::string rest = plain_where_.empty() ? "" : " AND " + plain_where_.substr(7);
    // SQLite does not reorder a CROSS JOIN, so the index stays the outer loop. Each limited part
    // sits in its own subquery because a LIMIT may not stand before UNION.
    sql = "SELECT COUNT(*) FROM (SELECT k FROM (SELECT " + s.key + " AS k FROM " + s.table +
          " CROSS JOIN " + from + " WHERE " + s.table + " MATCH ? AND " + s.key + " = " + s.table +
          ".rowid" + rest + " LIMIT ?)";
    params.push_back(s.phrase);
    params.insert(params.end(), plain_params_.begin(), plain_params_.end());
    params.push_back(cap);
    if (!s.related.empty()) {
      // " OR a IN (…) OR b IN (…)" → "(a IN (…) OR b IN (…))"
      const std::string any = "(" + s.related.substr(4) + ")";
      // UNION drops repeated ids, so a row found both by the index and by a related name is
      // counted once.
      sql += " UNION SELECT k FROM (SELECT " + s.key + " AS k FROM " + from +
             (plain_where_.empty() ? " WHERE " : plain_where_ + " AND ") + any + " LIMIT ?)";
      params.insert(params.end(), plain_params_.begin(), plain_params_.end());
      params.insert(params.end(), s.related_params.begin(), s.related_params.end());
      params.push_back(cap);
    }
    sql += ")";
  } else {
    // The limit inside stops the scan: 1003 matching rows give 1001, read as capped with a total
    // of 1000, while exactly 1000 give 1000, not capped.
    sql = "SELECT COUNT(*) FROM (SELECT 1 FROM " + from + where_ + " LIMIT ?)";
    params = params_;
    params.push_back(cap);
  }
  TM_ASSIGN_OR_RETURN(const int64_t n, q.QueryCount(sql, params));
  out.capped = n > kCountCap;
  out.total = std::min(n, kCountCap);
  return Status::OK();
}

Result<ListPage> ListQuery::Fetch(Querier& q, std::string_view count_sql,
                                  std::string_view select_sql, std::string_view order_by,
                                  const Page& page) const {
  ListPage out;
  TM_RETURN_IF_ERROR(Count(q, count_sql, out));
  // The count comes first because its capped flag is needed here.
  const PageSql sql = PageOf(order_by, page, Indexed() && !out.capped);
  TM_RETURN_IF_ERROR(Read(q, std::string(select_sql) + sql.clause, sql, page, out));
  return out;
}

Result<ListPage> ListQuery::Fetch(Querier& q, std::string_view count_sql,
                                  std::string_view select_sql, const NewestFirst& order,
                                  const Page& page) const {
  ListPage out;
  TM_RETURN_IF_ERROR(Count(q, count_sql, out));
  const bool indexed = Indexed() && !out.capped;
  TM_ASSIGN_OR_RETURN(PageSql sql, PageOf(q, order, page, indexed));
  static constexpr std::string_view kCount = "SELECT COUNT(*) FROM ";
  if (page.after_id <= 0 && page.before_id <= 0 && page.offset() > 0 &&
      count_sql.substr(0, kCount.size()) == kCount) {
    // A page by its offset picks its ids first, so that the rows stepped
    // over are not joined as well.
    const std::string id = std::string(order.alias) + ".id";
    // The inner statement keeps the conditions, order, LIMIT and OFFSET, and the outer one adds no
    // placeholder, so the parameters still fit. The order is repeated outside because IN keeps
    // none. The extra id is picked too, so Read can still tell whether a page follows.
    sql.clause = " WHERE " + id + " IN (SELECT " + id + " FROM " +
                 std::string(count_sql.substr(kCount.size())) + sql.clause + ") " + order.OrderBy();
  }
  TM_RETURN_IF_ERROR(Read(q, std::string(select_sql) + sql.clause, sql, page, out));
  return out;
}

}  // namespace tidemarsh::db
