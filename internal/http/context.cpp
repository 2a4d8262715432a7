/*
 * Turns a handler's outcome into an HTTP answer and reads loosely typed request and row values.
 * Respond sends a result either through reply or through Render, EnvelopeOf and fail. Long lists
 * bypass reply: ListStream receives rows through the callbacks set by Into, gathers them in buf_,
 * and Finish closes the JSON, so Finish must come once and last. An error can become an envelope
 * only while no piece has been sent.
 */
#include "internal/http/context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal/base/text.h"
#include "internal/http/server.h"

namespace tidemarsh::http {

db::Store& Ctx::store() const { return server.store(); }
SessionTable& Ctx::sessions() const { return server.sessions(); }
LoginGuard& Ctx::login_guard() const {
  return req.lan ? server.lan_login_guard() : server.login_guard();
}
const std::string& Ctx::version() const { return server.version(); }

std::string Ctx::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::string Ctx::Query(const std::string& name) const {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

std::string Ctx::ClientIP() const {
  return req.remote_addr.empty() ? std::string("127.0.0.1") : req.remote_addr;
}

void DumpJsonTo(std::string& out, const Json& j) {
  // What Json::dump(-1, ' ', false, replace) writes, appended in place
  // instead of into a string of its own.
  nlohmann::detail::serializer<Json> writer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      Json::error_handler_t::replace);
  writer.dump(j, false, false, 0);
}

std::string DumpJson(const Json& j) {
  std::string out;
  DumpJsonTo(out, j);
  return out;
}

namespace {
void Send(Ctx& c, int status, const Json& body) {
  c.res.status = status;
  c.res.set_content(DumpJson(body), kJsonType);
}
}  // namespace

void reply(Ctx& c, Json data) {
  // The envelope {code: 0, message: "ok", data} written around the data's text.
  std::string body;
  body.reserve(256);
  body += kOkPrefix;
  DumpJsonTo(body, data);
  // Closes the outer object that kOkPrefix leaves open.
  body += '}';
  c.res.status = 200;
  c.res.set_content(std::move(body), kJsonType);
}

Json OkData() { return Json{{"ok", true}}; }

void fail(Ctx& c, int status, std::string_view code, std::string_view message) {
  Json env = Json::object();
  env["code"] = std::string(code);
  env["message"] = std::string(message);
  Send(c, status, env);
}

// The switch has no default label, which lets the compiler warn when a new ErrorKind is not
// handled. Kinds that break out share the final return.
ErrorEnvelope EnvelopeOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kInvalidInput:
    case ErrorKind::kNotFound:
      return {400, "INVALID_INPUT"};
    case ErrorKind::kStockShort:
      return {400, "STOCK_NOT_ENOUGH"};
    case ErrorKind::kWithdrawalRefused:
      return {400, "WITHDRAW_PERIOD"};
    case ErrorKind::kRestoreFailed:
      return {400, "RESTORE_FAILED"};
    case ErrorKind::kLoginFailed:
      return {401, "LOGIN_FAILED"};
    case ErrorKind::kUnauthorized:
      return {401, "UNAUTHORIZED"};
    case ErrorKind::kForbidden:
      return {403, "FORBIDDEN"};
    case ErrorKind::kTooManyAttempts:
      return {429, "TOO_MANY_ATTEMPTS"};
    case ErrorKind::kBackupFailed:
      return {500, "BACKUP_FAILED"};
    case ErrorKind::kExportFailed:
      return {500, "EXPORT_FAILED"};
    case ErrorKind::kConflict:
    case ErrorKind::kInternal:
    case ErrorKind::kNone:  // an OK status here is a fault of the caller: fail safe
      break;
  }
  return {400, "BUSINESS_ERROR"};
}

void Render(Ctx& c, const Status& st) {
  const ErrorEnvelope e = EnvelopeOf(st.kind());
  fail(c, e.http_status, e.code, st.message());
}

void Respond(Ctx& c, Result<Json> answer) {
  if (answer.ok())
    reply(c, std::move(answer).value());
  else
    Render(c, answer.status());
}

void Respond(Ctx& c, Result<Sent> answer) {
  if (answer.ok()) return;
  if (!c.res.streaming()) return Render(c, answer.status());
  // Status 200 and part of the list are already on their way, so an error envelope can no longer
  // be sent. The cause is logged, and aborting keeps the client from taking the partial list for a
  // complete one.
  std::fprintf(stderr, "answer of %s %s cut off: %s\n", c.req.method.c_str(), c.req.path.c_str(),
               answer.message().c_str());
  c.res.Abort();
}

namespace {
constexpr std::string_view kListOpen = R"({"list":[)";
}  // namespace

db::Page ListStream::Into(db::Page page) {
  // Both callbacks hold `this`, so the ListStream must outlive every use of the returned page.
  page.rows = [this](const Json& row) { return Row(row); };
  page.stmt_rows = [this](const db::Stmt& stmt) { return StmtRow(stmt); };
  return page;
}

void ListStream::Open() {
  // An empty buffer means a new piece is starting. Text already gathered makes this a no-op, so it
  // can be called before each row.
  if (!buf_.empty()) return;
  // Most answers are a page of a few KiB: a first piece reserved whole
  // would be a large block allocated and freed by every request, and the
  // free of a large block makes the allocator sort all its small free
  // blocks. A list that outgrows it reserves whole pieces from then on.
  buf_.reserve(sent_ ? kPiece + kPiece / 4 : kFirstPiece);
  if (!sent_) {
    buf_ += kOkPrefix;
    buf_ += kListOpen;
  }
}

Status ListStream::Row(const Json& row) {
  Open();
  // rows_ covers the whole list, not one piece, so the first row of a later piece still gets its
  // comma.
  if (rows_) buf_ += ',';
  rows_ = true;
  DumpJsonTo(buf_, row);
  return Written();
}

Status ListStream::StmtRow(const db::Stmt& stmt) {
  Open();
  if (rows_) buf_ += ',';
  rows_ = true;
  text_.Append(stmt, buf_);
  return Written();
}

Status ListStream::Written() {
  // The size is checked after a whole row, so pieces end between rows and may run over: at 65000
  // bytes a 2000-byte row is still added, and the piece goes out at 67000.
  if (buf_.size() < kPiece) return Status::OK();
  // The status and Content-Type must be set before the first Stream call, since they go out ahead
  // of the body.
  if (!sent_) {
    c_.res.status = 200;
    c_.res.set_header("Content-Type", kJsonType);
    sent_ = true;
  }
  if (!c_.res.Stream(std::move(buf_))) return Status::Internal("连接已断开");
  // A moved-from string has no guaranteed content, and Open relies on empty() to recognise a new
  // piece.
  buf_ = std::string();
  return Status::OK();
}

Result<Sent> ListStream::Finish(const db::ListPage& page, const Json& more) {
  // With no rows nothing has opened the answer yet; this call writes the envelope, so an empty
  // list still comes out as "list":[].
  Open();
  buf_ += "],\"total\":";
  buf_ += std::to_string(page.total);
  buf_ += page.capped ? ",\"capped\":true" : ",\"capped\":false";
  buf_ += page.has_next ? ",\"has_next\":true" : ",\"has_next\":false";
  for (const auto& [key, value] : more.items()) {
    buf_ += ',';
    DumpJsonTo(buf_, Json(key));
    buf_ += ':';
    DumpJsonTo(buf_, value);
  }
  // Closes the data object, then the envelope.
  buf_ += "}}";
  // Nothing has been sent, so the whole answer goes out as ordinary content instead of in chunks.
  if (!sent_) {
    c_.res.status = 200;
    c_.res.set_content(std::move(buf_), kJsonType);
    return Sent{};
  }
  if (!c_.res.Stream(std::move(buf_))) return Status::Internal("连接已断开");
  return Sent{};
}

namespace {
// Absent and unreadable differ: with no pageSize the result is `dflt`, with pageSize=abc it is 0,
// which pageParams then replaces by 20.
int64_t QueryNumber(const Ctx& c, const char* name, int64_t dflt) {
  if (!c.req.has_param(name)) return dflt;
  auto v = ParseInt64(c.req.get_param_value(name));
  return v ? *v : 0;
}
}  // namespace

Page pageParams(const Ctx& c) {
  Page p;
  p.page = QueryNumber(c, "page", 1);
  if (p.page < 1) p.page = 1;
  p.size = QueryNumber(c, "pageSize", 20);
  // Too large a size falls back to the default and is not cut to the limit: 20000 gives 20, not
  // 10000.
  if (p.size < 1 || p.size > 10000) p.size = 20;
  // A keyset page from a row of the page shown; unreadable is none.
  p.after_id = std::max<int64_t>(QueryNumber(c, "after_id", 0), 0);
  p.before_id = std::max<int64_t>(QueryNumber(c, "before_id", 0), 0);
  // Keep the offset within 64 bits for absurd page numbers.
  if (p.page > INT64_MAX / p.size) p.page = INT64_MAX / p.size;
  return p;
}

Result<int64_t> parseID(std::string_view text) {
  auto v = ParseInt64(Trim(text));
  if (!v) return Status::Error("invalid id");
  return *v;
}

// A result of 0 may mean a missing, unreadable or literal 0 id; callers that need to tell them
// apart must use parseID.
int64_t pathID(const Ctx& c) {
  auto v = parseID(c.Param("id"));
  return v.ok() ? *v : 0;
}

double toFloat(const Json& v) {
  if (v.is_null()) return 0;
  if (v.is_number()) return v.get<double>();
  // Text is parsed by its content, so "12.5" gives 12.5. Other kinds are parsed from their JSON
  // text, so a boolean ends as 0.
  std::string s = v.is_string() ? v.get<std::string>() : v.dump();
  auto d = ParseDouble(Trim(s));
  return d ? *d : 0;
}

int64_t toInt(const Json& v) {
  if (v.is_null()) return 0;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Casting a double outside the int64 range is undefined behaviour. The limit 9.2e18 lies just
    // below 2^63, about 9.223e18; larger values, NaN and infinities give 0. Within it the fraction
    // is dropped toward zero: 3.9 gives 3 and -3.9 gives -3.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
    return static_cast<int64_t>(std::trunc(d));
  }
  std::string s = v.is_string() ? v.get<std::string>() : v.dump();
  auto i = ParseInt64(s);
  return i ? *i : 0;
}

}  // namespace tidemarsh::http
