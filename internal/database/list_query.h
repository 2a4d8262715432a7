#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"

namespace tidemarsh::db {

// Takes one row of a list as it is read; an error stops the read.
using RowSink = std::function<Status(const Json& row)>;
// The same for a row still in its stepped statement: the sink reads the
// columns as RowJson would (and must not step the statement).
using StmtRowSink = std::function<Status(const Stmt& row)>;

// Lists count their matching rows up to this many; past it the total reads
// kCountCap and the page says `capped` ("1000+" on the page), so that a count
// never reads more than kCountCap + 1 rows however many years the farm holds.
inline constexpr int64_t kCountCap = 1000;

// One page of a list: `page` from 1, `size` rows. A list ordered by a key
// (NewestFirst) may instead be paged from a row of the page shown: the page
// after the row `after_id`, or the page before the row `before_id` (a keyset
// page: no rows are skipped to reach it, however deep it is). 0: not given.
struct Page {
  int64_t page = 1;
  int64_t size = 20;
  int64_t after_id = 0;
  int64_t before_id = 0;
  int64_t offset() const { return size * (page - 1); }
  // When set, ListQuery::Fetch hands each row of the page to it, in order,
  // as the statement steps, and leaves ListPage::list empty: a list sent to
  // the client as it is read is never held whole. A service that reshapes
  // the rows it fetched must not be given a page with a sink.
  RowSink rows = nullptr;
  // When set beside `rows`, the rows handed over as the statement steps go
  // here instead, still in their statement; `rows` takes those of a page
  // read whole first (a page before a row).
  StmtRowSink stmt_rows = nullptr;
};

// A page of rows and the number of the rows that match, counted up to
// kCountCap: `capped` when more match.
struct ListPage {
  Json list = Json::array();
  int64_t total = 0;
  bool capped = false;
  // A page follows this one in the list's order.
  bool has_next = false;
  // {list, total, capped, has_next}: the answer of every paged list.
  Json ToJson() const&;
  Json ToJson() &&;
};

// The order of a list newest first by `column` of `table` (named `alias` in
// the list's statements), then by the row's id, both descending: a total
// order in which a row's place can be found again. `column` empty: by id
// alone.
struct NewestFirst {
  std::string_view table;
  std::string_view alias;
  std::string_view column;
  // "ORDER BY a.x DESC, a.id DESC"; ascending when `reverse`. `sorted`:
  // the terms as values ("+a.x"), so that the planner sorts the rows it
  // found rather than walking an index in this order and testing every row
  // on the way, which it prefers under a bound LIMIT however few match.
  std::string OrderBy(bool reverse = false, bool sorted = false) const;
};

// A trigram full-text index (FTS5, tokenize='trigram') of text columns of a
// table, its rowid the table's id: `table` the index, `key` the list's id
// column ("f.id").
struct SearchIndex {
  std::string_view table;
  std::string_view key;
};

// The FTS5 query that matches `text` anywhere in an indexed column: one
// quoted string (every character literal).
std::string FtsPhrase(std::string_view text);

// Keywords of fewer characters than this are not found by a trigram index
// (on this SQLite such a pattern answers no rows at all); they are matched
// with LIKE on the table within the list's other conditions.
inline constexpr size_t kTrigramChars = 3;

// A LIKE pattern that matches any text containing `needle` literally: "%",
// "_" and "\" in the needle are escaped with "\", so the statement must say
// ESCAPE '\'.
std::string LikeContains(std::string_view needle);

// The WHERE clause of a list and its parameters, built condition by
// condition, then the count and the page read on one held connection.
//
// Column names and conditions are fixed text of the caller, never input;
// every value is a bound parameter. Filters that take a value add nothing
// when the value is empty, so a handler passes query parameters as read.
//
// The keyword rule, the same for every list: the keyword is trimmed; a row
// matches when any of the named columns contains it as written, "%" and "_"
// included (they are escaped, never wildcards); SQLite's LIKE ignores the
// case of ASCII letters.
class ListQuery {
 public:
  // `base`: the condition every row meets ("p.is_deleted = 0"); empty for none.
  explicit ListQuery(std::string_view base = {});

  // AND (condition), with the parameters of its placeholders.
  ListQuery& Where(std::string_view condition, Params params = {});
  // column = value, when value is not empty.
  ListQuery& Equal(std::string_view column, const std::string& value);
  ListQuery& Equal(std::string_view column, int64_t value);
  // column >= value and column <= value, when value is not empty.
  ListQuery& AtLeast(std::string_view column, const std::string& value);
  ListQuery& AtMost(std::string_view column, const std::string& value);
  // column starts with `prefix` as written ("2031-04" of a date), when not empty.
  ListQuery& StartsWith(std::string_view column, std::string_view prefix);
  // column IN (ids); nullopt adds nothing, an empty list matches no row.
  // The form of a worker's pond scope: Within("p.id", scope.ponds).
  ListQuery& Within(std::string_view column, const std::optional<std::vector<int64_t>>& ids);
  // A text column of another table reached through a key of the row: the row
  // matches when `key` is the id of a `table` row whose `column` matches.
  // Cheaper than a join when few rows of `table` match (a pond's name).
  struct Related {
    std::string_view key;
    std::string_view table;
    std::string_view column;
  };
  // The keyword rule above over `columns` and `related`; a blank keyword
  // adds nothing.
  ListQuery& Contains(std::initializer_list<std::string_view> columns, std::string_view keyword,
                      std::initializer_list<Related> related = {});
  // The same rule answered from `index`, which holds exactly `columns`, for
  // a keyword of kTrigramChars characters or more on a list that no other
  // filter narrows (the trigram match also ignores the case of letters
  // beyond ASCII): the count walks the index's matches, and so does the page
  // while they stay under the cap; past it so many rows match that testing
  // rows in the list's order reaches a page sooner than sorting every
  // match. A shorter keyword, or a list narrowed by another filter, is
  // matched as Contains does.
  ListQuery& Search(const SearchIndex& index, std::initializer_list<std::string_view> columns,
                    std::string_view keyword, std::initializer_list<Related> related = {});

  // " WHERE …" (empty when there is no condition) and its parameters.
  const std::string& where() const { return where_; }
  const Params& params() const { return params_; }
  // True once Contains added a keyword (a list may join a table only for it).
  bool has_keyword() const { return has_keyword_; }

  // The tail of a page's statement: where() with the keyset condition of a
  // page from a row, the order (reversed for a page before a row), and the
  // limit of one row more than the page, to tell whether another follows.
  // For a page read inside a larger statement; Finish makes the page of it.
  struct PageSql {
    std::string clause;
    Params params;
    bool reversed = false;  // the rows come in the opposite order
  };
  PageSql PageOf(std::string_view order_by, const Page& page) const;
  // A page from a row reads that row's place first; a row that no longer
  // exists gives the page by its offset.
  Result<PageSql> PageOf(Querier& q, const NewestFirst& order, const Page& page) const;
  // The rows read by a PageOf statement into `out`: the extra row dropped,
  // the order restored, has_next set.
  static void Finish(Json rows, const PageSql& sql, const Page& page, ListPage& out);
  // Runs a PageOf statement into `out` through Finish, or, with `page.rows`,
  // hands its rows to the sink as they are read (a page before a row is read
  // whole first: its rows come in reverse).
  static Status Read(Querier& q, const std::string& sql, const PageSql& page_sql, const Page& page,
                     ListPage& out);

  // The matching rows counted up to kCountCap into out.total and out.capped.
  // `count_sql` is "SELECT COUNT(*) FROM <tables>"; any other statement is
  // run as it is, + where(), and counts exactly.
  Status Count(Querier& q, std::string_view count_sql, ListPage& out) const;

  // Count, then reads `select_sql` + PageOf(order) into the list, or into
  // `page.rows` when set. `q` is a held connection
  // or a transaction, so both see the same rows. With an order by text the
  // page is always found by its offset.
  Result<ListPage> Fetch(Querier& q, std::string_view count_sql, std::string_view select_sql,
                         std::string_view order_by, const Page& page) const;
  Result<ListPage> Fetch(Querier& q, std::string_view count_sql, std::string_view select_sql,
                         const NewestFirst& order, const Page& page) const;

 private:
  // `base`: the list's own condition, which narrows nothing by choice.
  void Add(const std::string& condition, const Params& params = {}, bool base = false);
  static void AddTo(std::string& where, Params& to, const std::string& condition,
                    const Params& params);
  // A keyword of Search answered from its index: when no other condition
  // narrows the list (with one, LIKE within the narrowed rows is cheaper).
  bool Indexed() const { return search_.has_value() && !narrowed_; }
  // `indexed`: the page through the index (Indexed, and under the cap).
  PageSql PageOf(std::string_view order_by, const Page& page, bool indexed) const;
  Result<PageSql> PageOf(Querier& q, const NewestFirst& order, const Page& page,
                         bool indexed) const;

  // Every condition, a keyword tested on each row (LIKE); the same with
  // Search's keyword through its index; and without the keyword.
  std::string where_;
  Params params_;
  std::string indexed_where_;
  Params indexed_params_;
  std::string plain_where_;
  Params plain_params_;
  struct Searched {
    std::string table;    // the FTS5 table
    std::string key;      // the list's id column
    std::string phrase;   // the FTS5 query
    std::string related;  // " OR key IN (…)" of the related names, or empty
    Params related_params;
  };
  std::optional<Searched> search_;
  bool narrowed_ = false;
  bool has_keyword_ = false;
};

}  // namespace tidemarsh::db
