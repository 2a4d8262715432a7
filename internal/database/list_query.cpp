#include "internal/database/list_query.h"

#include "internal/base/text.h"

namespace tidemarsh::db {

Json ListPage::ToJson() const& {
  Json out = Json::object();
  out["list"] = list;
  out["total"] = total;
  return out;
}

Json ListPage::ToJson() && {
  Json out = Json::object();
  out["list"] = std::move(list);
  out["total"] = total;
  return out;
}

namespace {
// The text with "%", "_" and "\" escaped by "\", for LIKE ... ESCAPE '\'.
std::string EscapeLike(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}
}  // namespace

std::string LikeContains(std::string_view needle) { return "%" + EscapeLike(needle) + "%"; }

ListQuery::ListQuery(std::string_view base) {
  if (!base.empty()) Add(base);
}

void ListQuery::Add(std::string_view condition) {
  where_ += where_.empty() ? " WHERE " : " AND ";
  where_ += condition;
}

ListQuery& ListQuery::Where(std::string_view condition, Params params) {
  Add("(" + std::string(condition) + ")");
  params_.insert(params_.end(), std::make_move_iterator(params.begin()),
                 std::make_move_iterator(params.end()));
  return *this;
}

ListQuery& ListQuery::Equal(std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  Add(std::string(column) + " = ?");
  params_.push_back(value);
  return *this;
}

ListQuery& ListQuery::Equal(std::string_view column, int64_t value) {
  Add(std::string(column) + " = ?");
  params_.push_back(value);
  return *this;
}

ListQuery& ListQuery::AtLeast(std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  Add(std::string(column) + " >= ?");
  params_.push_back(value);
  return *this;
}

ListQuery& ListQuery::AtMost(std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  Add(std::string(column) + " <= ?");
  params_.push_back(value);
  return *this;
}

ListQuery& ListQuery::StartsWith(std::string_view column, std::string_view prefix) {
  if (prefix.empty()) return *this;
  Add(std::string(column) + " LIKE ? ESCAPE '\\'");
  params_.push_back(EscapeLike(prefix) + "%");
  return *this;
}

ListQuery& ListQuery::Within(std::string_view column,
                             const std::optional<std::vector<int64_t>>& ids) {
  if (!ids) return *this;
  if (ids->empty()) {
    Add("1 = 0");
    return *this;
  }
  std::string in = std::string(column) + " IN (";
  for (size_t i = 0; i < ids->size(); ++i) {
    in += i ? ", ?" : "?";
    params_.push_back((*ids)[i]);
  }
  Add(in + ")");
  return *this;
}

ListQuery& ListQuery::Contains(std::initializer_list<std::string_view> columns,
                               std::string_view keyword, std::initializer_list<Related> related) {
  const std::string k = Trim(keyword);
  if (k.empty() || columns.size() + related.size() == 0) return *this;
  const std::string like = LikeContains(k);
  std::string any;
  auto add = [&](const std::string& test) {
    any += any.empty() ? "(" : " OR ";
    any += test;
    params_.push_back(like);
  };
  for (std::string_view col : columns) add(std::string(col) + " LIKE ? ESCAPE '\\'");
  for (const Related& r : related)
    add(std::string(r.key) + " IN (SELECT id FROM " + std::string(r.table) + " WHERE " +
        std::string(r.column) + " LIKE ? ESCAPE '\\')");
  Add(any + ")");
  has_keyword_ = true;
  return *this;
}

std::string ListQuery::PageClause(std::string_view order_by) const {
  std::string out = where_;
  if (!order_by.empty()) {
    out += " ";
    out += order_by;
  }
  out += " LIMIT ? OFFSET ?";
  return out;
}

Params ListQuery::PageParams(const Page& page) const {
  Params out = params_;
  out.push_back(page.size);
  out.push_back(page.offset());
  return out;
}

Result<ListPage> ListQuery::Fetch(Querier& q, std::string_view count_sql,
                                  std::string_view select_sql, std::string_view order_by,
                                  const Page& page) const {
  ListPage out;
  TM_ASSIGN_OR_RETURN(out.total, q.QueryInt(std::string(count_sql) + where_, params_));
  const std::string sql = std::string(select_sql) + PageClause(order_by);
  if (!page.rows) {
    TM_ASSIGN_OR_RETURN(out.list, q.Query(sql, PageParams(page)));
    return out;
  }
  // Each row as Querier::Query would give it, one at a time.
  Status refused;
  TM_RETURN_IF_ERROR(q.Each(sql, PageParams(page), [&](const Stmt& stmt) {
    const int n = sqlite3_column_count(stmt.get());
    Json row = Json::object();
    for (int i = 0; i < n; ++i) row[sqlite3_column_name(stmt.get(), i)] = stmt.Value(i);
    refused = page.rows(row);
    return refused.ok();
  }));
  TM_RETURN_IF_ERROR(refused);
  return out;
}

}  // namespace tidemarsh::db
