#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tidemarsh {

// What went wrong, as the code that found it knows it. Code below the HTTP
// layer picks the kind and never an HTTP status; the HTTP layer renders each
// kind as one envelope (the table beside `Render` in server/context.h).
enum class ErrorKind {
  kNone,               // OK
  kInvalidInput,       // the request breaks a rule of its own fields
  kNotFound,           // the record it names does not exist (or is deleted)
  kConflict,           // it clashes with what is stored: a taken unique key, a
                       // record still in use, a state that forbids the change
  kForbidden,          // the account may not do this
  kUnauthorized,       // no valid session
  kLoginFailed,        // unknown account, disabled account or wrong password
  kTooManyAttempts,    // sign-in locked after repeated failures
  kStockShort,         // the stock does not cover the quantity taken
  kWithdrawalRefused,  // the fish are within a withdrawal period
  kRestoreFailed,      // a restore was refused or failed
  kBackupFailed,       // a backup could not be written
  kExportFailed,       // a spreadsheet could not be built
  kInternal,           // a storage or system failure; the text is the engine's
};

// Errors are values. A Status is either OK or carries a kind and a message
// meant for the user (Chinese texts of the system) or, for kInternal, for the
// operator (engine errors).
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status OK() { return Status(); }

  static Status InvalidInput(std::string m) { return {ErrorKind::kInvalidInput, std::move(m)}; }
  static Status NotFound(std::string m) { return {ErrorKind::kNotFound, std::move(m)}; }
  static Status Conflict(std::string m) { return {ErrorKind::kConflict, std::move(m)}; }
  static Status Forbidden(std::string m) { return {ErrorKind::kForbidden, std::move(m)}; }
  static Status Unauthorized(std::string m) { return {ErrorKind::kUnauthorized, std::move(m)}; }
  static Status LoginFailed(std::string m) { return {ErrorKind::kLoginFailed, std::move(m)}; }
  static Status TooManyAttempts(std::string m) {
    return {ErrorKind::kTooManyAttempts, std::move(m)};
  }
  static Status StockShort(std::string m) { return {ErrorKind::kStockShort, std::move(m)}; }
  static Status WithdrawalRefused(std::string m) {
    return {ErrorKind::kWithdrawalRefused, std::move(m)};
  }
  static Status RestoreFailed(std::string m) { return {ErrorKind::kRestoreFailed, std::move(m)}; }
  static Status BackupFailed(std::string m) { return {ErrorKind::kBackupFailed, std::move(m)}; }
  static Status ExportFailed(std::string m) { return {ErrorKind::kExportFailed, std::move(m)}; }
  static Status Internal(std::string m) { return {ErrorKind::kInternal, std::move(m)}; }
  // An error not classified yet: the same as Internal, which the HTTP layer
  // answers as it has always answered a storage error (400 "BUSINESS_ERROR"
  // with the text). New code names the kind instead.
  static Status Error(std::string m) { return Internal(std::move(m)); }

  bool ok() const { return kind_ == ErrorKind::kNone; }
  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  Status(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ErrorKind kind_ = ErrorKind::kNone;
  std::string message_;
};

// A value or the error that kept it from being produced.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}       // NOLINT: implicit on purpose
  Result(Status error) : v_(std::move(error)) {}  // NOLINT
  // REQUIRES: !error.ok()

  bool ok() const { return std::holds_alternative<T>(v_); }
  Status status() const { return ok() ? Status::OK() : std::get<Status>(v_); }
  ErrorKind kind() const { return ok() ? ErrorKind::kNone : std::get<Status>(v_).kind(); }
  const std::string& message() const {
    static const std::string empty;
    return ok() ? empty : std::get<Status>(v_).message();
  }

  // REQUIRES: ok()
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Status> v_;
};

}  // namespace tidemarsh

// Returns the status from the enclosing function (which returns a Status or
// any Result) when it is not OK.
#define TM_RETURN_IF_ERROR(expr)      \
  do {                                \
    ::tidemarsh::Status _st = (expr); \
    if (!_st.ok()) return _st;        \
  } while (0)

// Evaluates `expr`, a Result<T>. On error returns its status from the
// enclosing function; otherwise moves the value into `lhs`, a declaration
// (`TM_ASSIGN_OR_RETURN(Pond p, FindPond(q, id));`) or an existing variable.
// A statement of its own: not inside an unbraced `if`, one per line.
#define TM_ASSIGN_OR_RETURN(lhs, expr) \
  TM_ASSIGN_OR_RETURN_IMPL_(TM_STATUS_CONCAT_(tm_result_, __LINE__), lhs, expr)
#define TM_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return tmp.status();             \
  lhs = std::move(tmp).value()
#define TM_STATUS_CONCAT_(a, b) TM_STATUS_CONCAT_INNER_(a, b)
#define TM_STATUS_CONCAT_INNER_(a, b) a##b
