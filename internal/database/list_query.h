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

// One page of a list: `page` from 1, `size` rows.
struct Page {
  int64_t page = 1;
  int64_t size = 20;
  int64_t offset() const { return size * (page - 1); }
  // When set, ListQuery::Fetch hands each row of the page to it, in order,
  // as the statement steps, and leaves ListPage::list empty: a list sent to
  // the client as it is read is never held whole. A service that reshapes
  // the rows it fetched must not be given a page with a sink.
  RowSink rows = nullptr;
};

// A page of rows and the number of all rows that match.
struct ListPage {
  Json list = Json::array();
  int64_t total = 0;
  // {list, total}: the answer of every paged list.
  Json ToJson() const&;
  Json ToJson() &&;
};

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

  // " WHERE …" (empty when there is no condition) and its parameters.
  const std::string& where() const { return where_; }
  const Params& params() const { return params_; }
  // True once Contains added a keyword (a list may join a table only for it).
  bool has_keyword() const { return has_keyword_; }

  // where() + " " + order_by + " LIMIT ? OFFSET ?", and params() followed by
  // the page's size and offset: for a page read inside a larger statement.
  std::string PageClause(std::string_view order_by) const;
  Params PageParams(const Page& page) const;

  // Counts `count_sql` + where(), then reads `select_sql` + PageClause(order_by)
  // into the list, or into `page.rows` when set. `q` is a held connection or
  // a transaction, so both see the same rows.
  Result<ListPage> Fetch(Querier& q, std::string_view count_sql, std::string_view select_sql,
                         std::string_view order_by, const Page& page) const;

 private:
  void Add(std::string_view condition);
  std::string where_;
  Params params_;
  bool has_keyword_ = false;
};

}  // namespace tidemarsh::db
