#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"
#include "internal/server/http_message.h"
#include "internal/server/router.h"
#include "internal/server/sessions.h"

namespace tidemarsh::server {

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
// Success with data {ok: true}.
void replyOK(Ctx& c);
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
// Render, for handlers that answer themselves (a Status::Error renders as
// 400 "BUSINESS_ERROR" with its text).
void failErr(Ctx& c, const Status& st);
// Shorthand for the most common refusal: 400 "INVALID_INPUT".
void failInput(Ctx& c, std::string_view message);

// Serialises JSON for the wire; invalid UTF-8 in stored text is replaced, never thrown.
std::string DumpJson(const Json& j);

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
std::string toText(const Json& v);

}  // namespace tidemarsh::server
