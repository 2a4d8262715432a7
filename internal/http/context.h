#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/row_text.h"
#include "internal/database/store.h"
#include "internal/http/login_guard.h"
#include "internal/http/message.h"
#include "internal/http/router.h"
#include "internal/http/sessions.h"

namespace tidemarsh::http {

class Server;

// One request on its way through the handler: the HTTP exchange, the path
// parameters, and the signed-in account (absent on public routes).
struct Ctx {
  Server& server;
  const HttpRequest& req;
  HttpResponse& res;
  PathParams params;
  UserPtr user;
  std::string token;

  db::Store& store() const;
  // The server's session table, shared by every request, and the sign-in
  // guard of the listener the request came through.
  SessionTable& sessions() const;
  LoginGuard& login_guard() const;
  // The program's version text.
  const std::string& version() const;
  // A path parameter ("" when absent).
  std::string Param(const std::string& name) const;
  // A query parameter as sent ("" when absent).
  std::string Query(const std::string& name) const;
  // The client's address, "127.0.0.1" when the HTTP layer has none.
  std::string ClientIP() const;
  // The signed-in account's display name ("" on public routes).
  std::string OperatorName() const { return user ? user->name : std::string(); }
};

// Success envelope {code: 0, message: "ok", data}.
void reply(Ctx& c, Json data);
// The data {ok: true} of a simple write.
Json OkData();
// Failure envelope {code, message} with the given HTTP status.
void fail(Ctx& c, int status, std::string_view code, std::string_view message);

// The failure envelope of an error, by its kind; the message is the error's:
//   kInvalidInput, kNotFound         400 "INVALID_INPUT"
//   kConflict, kInternal             400 "BUSINESS_ERROR"
//   kStockShort                      400 "STOCK_NOT_ENOUGH"
//   kWithdrawalRefused               400 "WITHDRAW_PERIOD"
//   kRestoreFailed                   400 "RESTORE_FAILED"
//   kLoginFailed                     401 "LOGIN_FAILED"
//   kUnauthorized                    401 "UNAUTHORIZED"
//   kForbidden                       403 "FORBIDDEN"
//   kTooManyAttempts                 429 "TOO_MANY_ATTEMPTS"
//   kBackupFailed                    500 "BACKUP_FAILED"
//   kExportFailed                    500 "EXPORT_FAILED"
struct ErrorEnvelope {
  int http_status;
  const char* code;
};
ErrorEnvelope EnvelopeOf(ErrorKind kind);
// REQUIRES: !st.ok()
void Render(Ctx& c, const Status& st);

// Serialises JSON for the wire; invalid UTF-8 in stored text is replaced, never thrown.
std::string DumpJson(const Json& j);
// The same, appended to `out`.
void DumpJsonTo(std::string& out, const Json& j);

// The Content-Type of every JSON answer.
inline constexpr const char* kJsonType = "application/json; charset=utf-8";
// The success envelope's text up to its data.
inline constexpr std::string_view kOkPrefix = R"({"code":0,"message":"ok","data":)";

// A paged list sent to the client while its rows are read, never held whole:
// the client receives exactly what reply() sends for {list, total}. Rows
// gather into pieces of about kPiece bytes; a list that fits in one is
// answered like any other, a longer one goes out piece by piece (chunked)
// as the rest is read. The handler passes Into(page) down to the list's
// ListQuery::Fetch and returns Finish(page):
//
//   Result<Sent> ListPonds(Ctx& c) {
//     ...checks...
//     ListStream out(c);
//     auto conn = c.store().Acquire();
//     TM_ASSIGN_OR_RETURN(db::ListPage page,
//                         domain::ListPonds(conn, scope, filter, out.Into(pageParams(c))));
//     return out.Finish(page);
//   }
//
// An error before the first piece has gone is rendered as usual; one after
// it cuts the answer off.
class ListStream {
 public:
  static constexpr size_t kPiece = 64 * 1024;
  // What the first piece reserves.
  static constexpr size_t kFirstPiece = 16 * 1024;

  explicit ListStream(Ctx& c) : c_(c) {}
  ListStream(const ListStream&) = delete;
  ListStream& operator=(const ListStream&) = delete;

  // `page` with its rows sent here.
  db::Page Into(db::Page page);
  // Ends the answer with the list's total, capped and has_next, then the
  // members of the object `more` (a figure of the whole list, such as a sum).
  Result<Sent> Finish(const db::ListPage& page, const Json& more = Json::object());

 private:
  // Starts a piece: the envelope and the list's opening before the first.
  void Open();
  Status Row(const Json& row);
  // A row written from its statement (the rows of every page but one read
  // whole first): the same bytes as Row(RowJson(stmt)).
  Status StmtRow(const db::Stmt& stmt);
  // After a row is written: sends the piece once it is full.
  Status Written();

  Ctx& c_;
  std::string buf_;
  db::RowText text_;
  bool sent_ = false;  // a piece has gone
  bool rows_ = false;  // a row is written
};

using Page = db::Page;
// `page` (default 1, below 1 → 1) and `pageSize` (default 20; 1..10000 kept, else 20);
// `after_id` / `before_id`: the row a keyset page follows / precedes (else 0).
Page pageParams(const Ctx& c);

// Trims and reads a signed 64-bit integer; 0 and an error when it does not read.
Result<int64_t> parseID(std::string_view text);
// The path parameter `id` through parseID (0 when unreadable).
int64_t pathID(const Ctx& c);

// Row values to numbers, as stored values may be of any storage class.
double toFloat(const Json& v);
int64_t toInt(const Json& v);

}  // namespace tidemarsh::http
