/*
 * Searches and edits the header and parameter lists of requests and responses, selects which body
 * a response carries, and decodes query strings. Lookups share Find, a linear scan that stops at
 * the first match; header names ignore case, parameter names do not. A response holds either its
 * own text or a view of static bytes, so each content setter resets what the other left behind.
 */
#include "internal/http/message.h"

#include <algorithm>
#include <cctype>

namespace tidemarsh::http {

namespace {
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char can hold,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The pointer leads into `list` itself and holds only until that list is changed or destroyed;
// nullptr keeps an absent name apart from an empty value.
const std::string* Find(const HeaderList& list, std::string_view name, bool any_case) {
  for (const auto& [k, v] : list)
    if (any_case ? SameName(k, name) : k == name) return &v;
  return nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool HttpRequest::has_header(std::string_view name) const {
  return Find(headers, name, true) != nullptr;
}

std::string HttpRequest::get_header_value(std::string_view name) const {
  const std::string* v = Find(headers, name, true);
  return v ? *v : std::string();
}

const std::string* HttpRequest::find_header(std::string_view name) const {
  return Find(headers, name, true);
}

bool HttpRequest::has_param(std::string_view name) const {
  return Find(params, name, false) != nullptr;
}

std::string HttpRequest::get_param_value(std::string_view name) const {
  const std::string* v = Find(params, name, false);
  return v ? *v : std::string();
}

void HttpResponse::set_header(std::string_view name, std::string value) {
  // Takes out every field of this name, in whatever case, so a header added several times
  // collapses to one.
  remove_header(name);
  headers.emplace_back(std::string(name), std::move(value));
}

void HttpResponse::add_header(std::string_view name, std::string value) {
  headers.emplace_back(std::string(name), std::move(value));
}

void HttpResponse::remove_header(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return SameName(h.first, name); });
}

std::string HttpResponse::get_header_value(std::string_view name) const {
  const std::string* v = Find(headers, name, true);
  return v ? *v : std::string();
}

void HttpResponse::set_content(std::string text, std::string_view content_type) {
  body = std::move(text);
  // Left set, the flag from an earlier set_static_content would have the static bytes sent instead
  // of this text.
  has_static_body = false;
  static_body = {};
  set_header("Content-Type", std::string(content_type));
}

void HttpResponse::set_static_content(std::string_view data, std::string_view content_type) {
  body.clear();
  static_body = data;
  has_static_body = true;
  set_header("Content-Type", std::string(content_type));
}

bool HttpResponse::Stream(std::string bytes) {
  // Set before the sink is called, so Send already sees the response as streaming.
  streamed = true;
  if (!sink) {
    body += bytes;
    return true;
  }
  return sink->Send(*this, std::move(bytes));
}

std::string DecodeURLComponent(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text: a trailing "%4" fails this test and is copied as it
    // stands.
    if (c == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, a slash. The result may be any byte, zero included.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // A "%2B" never gets here, so an encoded plus stays a plus even when bare ones turn into
    // blanks.
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return out;
}

HeaderList ParseQuery(std::string_view query) {
  HeaderList out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Skips the gaps in "a=1&&b=2" and a leading "&".
    if (pair.empty()) continue;
    // Splits at the first "=" only: "a=b=c" gives "b=c" as the value, and a bare "a" gives an
    // empty one.
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    // Decoded only after the split, so "%26" and "%3D" inside a name or value do not act as
    // separators.
    out.emplace_back(DecodeURLComponent(key, true), DecodeURLComponent(value, true));
  }
  return out;
}

}  // namespace tidemarsh::http
