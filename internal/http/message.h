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
  // Came through the LAN listener (TLS), not the loopback one.
  bool lan = false;

  // Header names compare without regard to case.
  bool has_header(std::string_view name) const;
  // The first value of the header, "" when absent.
  std::string get_header_value(std::string_view name) const;
  // The first value of the header, nullptr when absent.
  const std::string* find_header(std::string_view name) const;
  bool has_param(std::string_view name) const;
  // The first value of the query parameter, "" when absent.
  std::string get_param_value(std::string_view name) const;
};

struct HttpResponse;

// Takes a streamed answer's bytes to the client (the listener's side of
// HttpResponse::Stream). Called on the handler's thread.
class BodySink {
 public:
  // The first call sends `res`'s status and headers. False once the client
  // has gone.
  virtual bool Send(HttpResponse& res, std::string bytes) = 0;

 protected:
  ~BodySink() = default;
};

// The answer a handler builds. The listener adds Content-Length (or the
// chunked framing of a streamed body) and the connection headers itself.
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
  // Adds the header without looking for an earlier value (a fresh answer).
  void add_header(std::string_view name, std::string value);
  void remove_header(std::string_view name);
  std::string get_header_value(std::string_view name) const;
  void set_content(std::string text, std::string_view content_type);
  void set_static_content(std::string_view data, std::string_view content_type);

  // Sends the answer as it is made, for a body too large to hold whole: the
  // first call sends the status and headers set so far, each call hands
  // `bytes` to the client at once, and the answer ends when the handler
  // returns. Never waits for the client: what it has not yet taken is queued
  // (a handler holding the store releases it as soon as it has read).
  // Returns false once the client has gone; the rest may then be dropped.
  // Without a listener (a response built in a test) the bytes go to `body`.
  bool Stream(std::string bytes);
  bool streaming() const { return streamed; }
  // Marks a streamed answer as failed part-way: the connection ends without
  // its last chunk, so the client cannot take the part it has for the whole.
  void Abort() { aborted = true; }

  BodySink* sink = nullptr;  // set by the listener before the handler runs
  bool streamed = false;     // Stream was called
  bool aborted = false;      // Abort was called
};

// Percent-decoding of a URL component; with `plus_as_space` a "+" reads as a
// blank (query strings). A "%" not followed by two hex digits stays as it is.
std::string DecodeURLComponent(std::string_view text, bool plus_as_space);
// The query string ("a=1&b=x") split into decoded pairs.
HeaderList ParseQuery(std::string_view query);

}  // namespace tidemarsh::http
