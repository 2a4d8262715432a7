#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/http/message.h"

namespace tidemarsh::http {

// What one connection and one request may take. Each limit refuses with an
// envelope and closes the connection; none lets memory grow with the input.
struct HttpLimits {
  size_t max_header_bytes = 32 * 1024;       // request line and header fields: 431
  size_t max_target_bytes = 8 * 1024;        // the request target: 414
  size_t max_body_bytes = 16 * 1024 * 1024;  // 413
  // From the first byte of a request to its last, headers included: 408.
  std::chrono::milliseconds request_deadline{15000};
  // A kept-alive connection with no request under way is closed after this.
  std::chrono::milliseconds idle_timeout{5000};
  // An answer the client does not take within this is dropped.
  std::chrono::milliseconds write_timeout{30000};
  int max_connections = 512;  // per listener
  int max_per_address = 256;  // open connections from one client address
  int workers = 8;            // handlers running at once
  // Event loops, a thread each, that share out the connections: each reads,
  // handles and answers its own; 0: one per four cores, 1 to 4.
  int io_threads = 0;
  // After a request or an answer of at least this many bytes, the memory
  // freed is handed back to the system (see malloc_trim).
  size_t trim_after_bytes = 1 << 20;
};

// The event-driven HTTP/1.1 listener: a few event loops read and write every
// connection, so an idle or slow client holds no thread. A complete
// request's handler runs on the thread that read it (no hand-off), at most
// `workers` at a time. Handlers may block on the store: when every thread of
// a loop has been inside a handler for a few milliseconds, a standby helper
// runs that loop's other connections until one is free again. Requests on
// one connection are answered in order, one at a time.
class HttpListener {
 public:
  // Runs on the I/O thread once a request's header is read and before its
  // body is: returns true when `res` is the final answer (a refusal), in
  // which case the body is never read. Must not block.
  using Screen = std::function<bool(const HttpRequest& req, HttpResponse& res)>;
  // Runs with the whole request (several at once, on different threads);
  // fills `res`, or streams it
  // (HttpResponse::Stream). An exception is answered 500 with an empty body,
  // or, once part of a streamed answer is sent, ends the connection.
  using Handler = std::function<void(HttpRequest& req, HttpResponse& res)>;

  HttpListener(HttpLimits limits, Screen screen, Handler handler);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds every address on one port (0: a free port the system picks for the
  // first address, then the same port for the others; a port taken on a
  // later address makes it try another). An address that this machine does
  // not have (no IPv6 loopback) is skipped, unless it is the first. Returns
  // the port; `bound` receives the addresses actually bound.
  Result<int> Bind(const std::vector<std::string>& addresses, int port,
                   std::vector<std::string>* bound);
  // Before Bind: every connection speaks TLS (1.2 or later) with this
  // certificate chain and key (PEM), and its requests are marked `lan`. A
  // streamed answer then goes out once its handler has returned.
  Status UseTls(const std::string& cert_pem, const std::string& key_pem);
  // Starts the threads.
  void Start();
  // Closes the listeners and every connection; returns once the threads have
  // ended. Requests whose handler is running finish first; their answers are
  // dropped.
  void Close();

  // The envelope {code, message} as the listener sends it for its own refusals.
  static std::string Envelope(std::string_view code, std::string_view message);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidemarsh::http
