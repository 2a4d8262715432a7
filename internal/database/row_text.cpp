#include "internal/database/row_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include "internal/base/decimal.h"

namespace tidemarsh::db {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s` (a byte
// of 0x80 or more first), or 0 when it is not one: Unicode's table of
// well-formed byte sequences, which is what the library's decoder accepts
// (no overlong forms, no surrogates, nothing past U+10FFFF).
size_t SequenceLength(const unsigned char* s, size_t left) {
  const unsigned char b = s[0];
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && s[i] >= lo && s[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// The bytes copied as they are: printable ASCII but the quote and the
// backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

// What the library writes for text with invalid UTF-8 (rare: only bytes
// stored by some other program).
void AppendThroughLibrary(std::string& out, std::string_view text) {
  const Json value = std::string(text);
  nlohmann::detail::serializer<Json> writer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  const size_t start = out.size();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out += '"';
  size_t plain = 0;  // the first byte not yet copied
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (kPlain[b]) {
      ++i;
      continue;
    }
    if (b >= 0x80) {
      const size_t len = SequenceLength(s + i, n - i);
      if (len == 0) {
        out.resize(start);
        return AppendThroughLibrary(out, text);
      }
      i += len;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
    plain = ++i;
  }
  out.append(text.data() + plain, n - plain);
  out += '"';
}

void AppendJsonDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void AppendJsonColumn(std::string& out, const Stmt& s, int col) {
  // The column's value read in place: the same conversions as the
  // sqlite3_column_* calls, without their per-call bookkeeping. The
  // connection is used by one thread at a time, so reading the unprotected
  // value is safe.
  sqlite3_value* v = sqlite3_column_value(s.get(), col);
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
      char buf[24];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sqlite3_value_int64(v));
      out.append(buf, end);
      return;
    }
    case SQLITE_FLOAT:
      // Cut as Stmt::Value cuts it, so both paths answer the same figure.
      return AppendJsonDouble(out, DropFloatNoise(sqlite3_value_double(v)));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      const size_t n = p ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0;
      return AppendJsonString(out, std::string_view(p ? p : "", n));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
      const size_t n = p ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0;
      return AppendJsonString(out, std::string_view(p ? p : "", n));
    }
    default:
      out += "null";
  }
}

void RowText::Prepare(sqlite3_stmt* s) {
  prepared_for_ = s;
  keys_.clear();
  const int n = sqlite3_column_count(s);
  std::vector<std::string_view> names;
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(s, i);
    const std::string_view key = name ? name : "";
    size_t at = 0;
    while (at < names.size() && names[at] != key) ++at;
    if (at < names.size()) {
      keys_[at].second = i;
      continue;
    }
    names.push_back(key);
    std::string text;
    AppendJsonString(text, key);
    text += ':';
    keys_.emplace_back(std::move(text), i);
  }
}

void RowText::Append(const Stmt& s, std::string& out) {
  if (s.get() != prepared_for_) Prepare(s.get());
  out += '{';
  bool first = true;
  for (const auto& [key, col] : keys_) {
    if (!first) out += ',';
    first = false;
    out += key;
    AppendJsonColumn(out, s, col);
  }
  out += '}';
}

}  // namespace tidemarsh::db
