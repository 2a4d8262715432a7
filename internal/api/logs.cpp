// The operation log list: HTTP only; the SQL is domain/oplog.h's.
#include "internal/api/routes.h"
#include "internal/domain/oplog.h"
#include "internal/http/access.h"
#include "internal/http/context.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Answers the operation log list for accounts with the log menu: the request's filters and paging
// go to domain::ListLogs, which puts its rows into the ListStream, and Finish completes the answer
// with the page that call returns.
Result<Sent> ListLogs(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "log"));
  const domain::LogFilter filter{c.Query("date_from"), c.Query("date_to"), c.Query("username"),
                                 c.Query("module"), c.Query("keyword")};
  ListStream out(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(db::ListPage page, domain::ListLogs(conn, filter, out.Into(pageParams(c))));
  return out.Finish(page);
}

}  // namespace

void RegisterLogRoutes(Router& r) { r.Get("/logs", ListLogs); }

}  // namespace tidemarsh::api
