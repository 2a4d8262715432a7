#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidemarsh::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the listener read it: the method, the percent-decoded path,
// the decoded query parameters, the header fields as sent and the whole body.
struct HttpRequest {
  std::string method;
  std::string path;
  std::string target;  // as sent, path and query still encoded
  HeaderList headers;
  HeaderList params;  // in the order sent; a repeated name keeps every value
  std::string body;
  std::string remote_addr;

  // Header names compare without regard to case.
  bool has_header(std::string_view name) const;
  // The first value of the header, "" when absent.
  std::string get_header_value(std::string_view name) const;
  bool has_param(std::string_view name) const;
  // The first value of the query parameter, "" when absent.
  std::string get_param_value(std::string_view name) const;
};

// The answer a handler builds. The listener adds Content-Length and the
// connection headers itself.
struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::string body;
  // Bytes that outlive every request (the compiled-in UI files): sent as they
  // are, without a copy, instead of `body` when set.
  std::string_view static_body;
  bool has_static_body = false;

  // Replaces any earlier value of the header.
  void set_header(std::string_view name, std::string value);
  void remove_header(std::string_view name);
  std::string get_header_value(std::string_view name) const;
  void set_content(std::string text, std::string_view content_type);
  void set_static_content(std::string_view data, std::string_view content_type);
};

// Percent-decoding of a URL component; with `plus_as_space` a "+" reads as a
// blank (query strings). A "%" not followed by two hex digits stays as it is.
std::string DecodeURLComponent(std::string_view text, bool plus_as_space);
// The query string ("a=1&b=x") split into decoded pairs.
HeaderList ParseQuery(std::string_view query);

}  // namespace tidemarsh::http
