#include "internal/http/listener.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "internal/base/app_origin.h"
#include "internal/http/conn_stream.h"
#include "internal/http/router.h"

namespace tidemarsh::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return status < 400 ? "OK" : "Error";
  }
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool HasControl(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The status line and header block of `r`. `length` is the body's length;
// nullopt for a streamed body, framed as chunks on HTTP/1.1 and ended by
// closing the connection on HTTP/1.0.
void AppendHead(std::string& out, const HttpResponse& r, unsigned version, bool keep_alive,
                std::optional<size_t> length) {
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  char status[16];
  auto [end, ec] = std::to_chars(status, status + sizeof status, r.status);
  out.append(status, end);
  out += ' ';
  out += Reason(r.status);
  out += "\r\n";
  for (const auto& [k, v] : r.headers) {
    if (HasControl(k) || HasControl(v)) continue;
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  }
  if (r.status != 204 && r.status != 304) {
    if (length) {
      char digits[24];
      auto [e, err] = std::to_chars(digits, digits + sizeof digits, *length);
      out += "Content-Length: ";
      out.append(digits, e);
      out += "\r\n";
    } else if (version != 10) {
      out += "Transfer-Encoding: chunked\r\n";
    }
  }
  if (!keep_alive) {
    out += "Connection: close\r\n";
  } else if (version == 10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
}

// The line that opens a chunk of `n` bytes, after the end of the one before.
std::string ChunkLine(size_t n, bool first) {
  char line[32];
  char* p = line;
  if (!first) {
    *p++ = '\r';
    *p++ = '\n';
  }
  p = std::to_chars(p, line + sizeof line - 2, n, 16).ptr;
  *p++ = '\r';
  *p++ = '\n';
  return std::string(line, p);
}

// Threads that read and write the connections, each its own share.
int IoThreads(int wanted) {
  if (wanted > 0) return wanted;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores / 4, 1, 4);
}

}  // namespace

std::string HttpListener::Envelope(std::string_view code, std::string_view message) {
  Json env = Json::object();
  env["code"] = std::string(code);
  env["message"] = std::string(message);
  return env.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The connections are shared out among `io_threads` event loops (Runner),
// each an io_context run by one thread of its own: a request is read, handled
// and answered on that thread, with no hand-off to another thread and back.
// At most `workers` handlers run at a time, in all; a request that finds
// every handler place taken waits in `waiting` until one frees up.
//
// A handler may block on the store, and the connections of its loop would
// wait with it. The watcher looks, every kWatch while handlers run, for a
// loop whose threads have all been inside handlers for longer than kWatch;
// it sends that loop one of the `workers` standby helpers, which runs it
// beside the blocked thread until one of the loop's threads is free again.
// So a slow handler delays the other connections of its loop by a few
// milliseconds at most, and quick requests cost no thread switch.
struct HttpListener::Impl {
  class Conn;
  using SteadyClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWatch{2};

  struct Runner {
    std::unique_ptr<asio::io_context> ioc = std::make_unique<asio::io_context>();
    std::atomic<int> threads{1};  // running the loop: its own and the helpers
    std::atomic<int> busy{0};     // of those, inside a handler
    // When `busy` last reached `threads`, in steady-clock ticks.
    std::atomic<SteadyClock::rep> full_since{0};
  };

  explicit Impl(HttpLimits l) : limits(l), workers(std::max(1, l.workers)) {
    const int loops = IoThreads(l.io_threads);
    for (int i = 0; i < loops; ++i) runners.push_back(std::make_unique<Runner>());
    accept_strand.emplace(asio::make_strand(*runners[0]->ioc));
  }

  HttpLimits limits;
  int workers;
  Screen screen;
  Handler handler;
  // Set: every connection speaks TLS, and its requests are marked `lan`.
  std::shared_ptr<asio::ssl::context> tls;
  std::vector<std::unique_ptr<Runner>> runners;
  size_t next_runner = 0;  // the loop of the next connection accepted
  // The acceptors and their pause timer run on one strand.
  std::optional<asio::strand<asio::io_context::executor_type>> accept_strand;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::unique_ptr<asio::steady_timer> accept_pause;
  std::vector<std::thread> threads;
  bool started = false;
  bool closed = false;

  // The watcher and the helpers. `watch_mu` guards `stopping`, `asleep`,
  // `assigned`; the watcher sleeps on `watch_cv` with no handler running,
  // the helpers on `help_cv` until a loop is assigned to them.
  std::mutex watch_mu;
  std::condition_variable watch_cv, help_cv;
  bool stopping = false;
  std::atomic<bool> asleep{false};
  std::deque<Runner*> assigned;

  // Around every handler, on the thread that runs it.
  void Enter(Runner& r) {
    if (r.busy.fetch_add(1) + 1 >= r.threads.load())
      r.full_since.store(SteadyClock::now().time_since_epoch().count());
    if (asleep.load()) {
      std::lock_guard lock(watch_mu);
      asleep.store(false);
      watch_cv.notify_one();
    }
  }
  void Leave(Runner& r) { r.busy.fetch_sub(1); }
  void Watch();
  void Help();

  // Connections open, in all and per client address: counted when accepted,
  // released when the connection ends.
  std::mutex count_mu;
  int open = 0;
  std::unordered_map<std::string, int> per_address;

  // Handler places: `running` handlers run; `waiting` connections have a
  // whole request and wait for a place (at most one entry per connection, so
  // bounded by the connection limit).
  std::mutex slot_mu;
  int running = 0;
  std::deque<std::shared_ptr<Conn>> waiting;

  // Counts a new connection; false when it is one too many.
  bool Admit(const std::string& address) {
    std::lock_guard lock(count_mu);
    ++open;
    int& mine = per_address[address];
    ++mine;
    return open <= limits.max_connections && mine <= limits.max_per_address;
  }
  void Release(const std::string& address) {
    std::lock_guard lock(count_mu);
    --open;
    auto it = per_address.find(address);
    if (it != per_address.end() && --it->second <= 0) per_address.erase(it);
  }
  // True when a handler place was free and is now `conn`'s; else `conn`
  // waits for one.
  bool TakeSlot(const std::shared_ptr<Conn>& conn) {
    std::lock_guard lock(slot_mu);
    if (running < workers) {
      ++running;
      return true;
    }
    waiting.push_back(conn);
    return false;
  }
  // Hands the place just freed to the first waiting connection, if any.
  void ReleaseSlot();
  void Accept(tcp::acceptor& a);
};

// One client connection, owned by the handlers pending on it. Everything it
// does runs on its strand, its handler included, so its members need no lock.
class HttpListener::Impl::Conn : public std::enable_shared_from_this<Conn>, public BodySink {
 public:
  Conn(Impl* impl, Runner* runner, ConnStream stream, std::string address)
      : impl_(impl),
        runner_(runner),
        stream_(std::move(stream)),
        socket_(stream_.socket()),
        timer_(socket_.get_executor()),
        buffer_(impl->limits.max_header_bytes + 16 * 1024),
        address_(std::move(address)) {}
  ~Conn() { impl_->Release(address_); }

  asio::any_io_executor executor() { return socket_.get_executor(); }

  void Begin() {
    // Only the writes of a streamed answer are synchronous, and they must
    // never wait for the client.
    error_code ignored;
    socket_.non_blocking(true, ignored);
    if (!stream_.tls()) return NextRequest();
    Arm(impl_->limits.request_deadline, Phase::kHandshake);
    stream_.tls_stream().async_handshake(asio::ssl::stream_base::server,
                                         [self = shared_from_this()](error_code ec) {
                                           if (ec) return self->Shut();
                                           self->NextRequest();
                                         });
  }

  // Refuses the connection before any request is read.
  void RefuseBusy() { Fail(503, "SERVER_BUSY", "连接数过多，请稍后重试"); }

  // Runs the handler in the place taken for it, frees the place, then sends
  // the answer (or what is left of a streamed one).
  void Handle() {
    res_.sink = this;
    bool failed = false;
    impl_->Enter(*runner_);
    try {
      impl_->handler(req_, res_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "panic in %s %s: %s\n", req_.method.c_str(), req_.path.c_str(),
                   e.what());
      failed = true;
    } catch (...) {
      std::fprintf(stderr, "panic in %s %s\n", req_.method.c_str(), req_.path.c_str());
      failed = true;
    }
    impl_->Leave(*runner_);
    res_.sink = nullptr;
    impl_->ReleaseSlot();
    if (res_.streamed) return EndStream(failed || res_.aborted);
    if (failed) {
      res_.status = 500;
      res_.body.clear();
      res_.has_static_body = false;
      res_.remove_header("Content-Type");
    }
    large_ = large_ || res_.body.size() >= impl_->limits.trim_after_bytes;
    Write();
  }

  // BodySink, inside the handler: the bytes go out at once as far as the
  // socket takes them without waiting; the rest is queued and sent after the
  // handler has returned, so a slow client never holds the handler (or the
  // store it holds).
  bool Send(HttpResponse& res, std::string bytes) override {
    if (closed_) return false;
    if (!stream_head_sent_) {
      stream_head_sent_ = true;
      // HTTP/1.0 has no chunks: the body ends where the connection does.
      if (version_ == 10) keep_alive_ = false;
      std::string head;
      AppendHead(head, res, version_, keep_alive_, std::nullopt);
      queued_.push_back(std::move(head));
    }
    if (!head_only_ && !bytes.empty()) {
      stream_bytes_ += bytes.size();
      if (version_ != 10) {
        queued_.push_back(ChunkLine(bytes.size(), !chunk_sent_));
        chunk_sent_ = true;
      }
      queued_.push_back(std::move(bytes));
    }
    // Over TLS the pieces wait for the handler's end (EndStream).
    if (!stream_.CanWriteNow()) return !closed_;
    return SendQueued();
  }

 private:
  enum class Phase { kHandshake, kIdle, kRequest, kHandling, kWriting, kLinger };

  // The connection's one timer is re-armed by moving `deadline_` alone: the
  // wait under way looks at it when it ends and waits again if the deadline
  // has moved on, so a request costs no timer operation.
  void Arm(std::chrono::milliseconds d, Phase phase) {
    phase_ = phase;
    deadline_ = SteadyClock::now() + d;
    if (!timer_waiting_ || deadline_ < timer_.expiry()) Wait();
  }
  void Disarm(Phase phase) {
    phase_ = phase;
    deadline_ = SteadyClock::time_point::max();
  }
  void Wait() {
    // A new expiry cancels the wait under way; its handler then does nothing.
    timer_.expires_at(deadline_);
    timer_waiting_ = true;
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      self->timer_waiting_ = false;
      if (self->closed_ || self->deadline_ == SteadyClock::time_point::max()) return;
      if (SteadyClock::now() < self->deadline_) return self->Wait();
      self->OnTimer();
    });
  }

  void OnTimer() {
    switch (phase_) {
      case Phase::kRequest:
        timed_out_ = true;
        socket_.cancel();  // the pending read ends and answers 408
        break;
      case Phase::kHandling:
        break;
      default:
        Shut();
    }
  }

  void Shut() {
    error_code ignored;
    closed_ = true;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    queued_.clear();
  }

  void NextRequest() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(impl_->limits.max_header_bytes));
    parser_->body_limit(impl_->limits.max_body_bytes);
    timed_out_ = false;
    if (buffer_.size() > 0) return ReadHeader();
    // Idle: wait for the first bytes under the keep-alive time-out; the
    // request's deadline starts with them.
    Arm(impl_->limits.idle_timeout, Phase::kIdle);
    const size_t room = std::min<size_t>(16 * 1024, buffer_.max_size() - buffer_.size());
    stream_.async_read_some(buffer_.prepare(room),
                            [self = shared_from_this()](error_code ec, size_t n) {
                              if (ec) return self->Shut();
                              self->buffer_.commit(n);
                              self->ReadHeader();
                            });
  }

  void ReadHeader() {
    Arm(impl_->limits.request_deadline, Phase::kRequest);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, size_t) { self->OnHeader(ec); });
  }

  // A read that ended in error: a refusal for what the client sent, or
  // nothing when it went away.
  void ReadFailed(error_code ec) {
    if (timed_out_) return Fail(408, "REQUEST_TIMEOUT", "请求超时");
    if (ec == http::error::body_limit) return Fail(413, "INVALID_INPUT", "请求内容过大");
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      // The request line itself did not fit (the parser sets the target
      // once it has read the line): the target is what is too long.
      if (parser_->get().target().empty()) return Fail(414, "URI_TOO_LONG", "请求地址过长");
      return Fail(431, "HEADERS_TOO_LARGE", "请求头过大");
    }
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
        ec == asio::error::broken_pipe || ec == asio::ssl::error::stream_truncated)
      return Shut();
    Fail(400, "BAD_REQUEST", "请求格式不正确");
  }

  void OnHeader(error_code ec) {
    if (ec) return ReadFailed(ec);
    const auto& h = parser_->get();
    std::string_view target(h.target().data(), h.target().size());
    if (target.size() > impl_->limits.max_target_bytes)
      return Fail(414, "URI_TOO_LONG", "请求地址过长");

    req_ = HttpRequest{};
    req_.method = std::string(h.method_string());
    req_.target = std::string(target);
    size_t q = target.find('?');
    req_.path = DecodeURLComponent(target.substr(0, q), false);
    if (q != std::string_view::npos) req_.params = ParseQuery(target.substr(q + 1));
    if (req_.path.empty() || req_.path[0] != '/' || HasControl(req_.path))
      return Fail(400, "BAD_REQUEST", "请求地址不正确");
    for (const auto& f : h)
      req_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req_.remote_addr = address_;
    req_.lan = stream_.tls();
    keep_alive_ = h.keep_alive();
    version_ = h.version();
    head_only_ = h.method() == http::verb::head;

    res_ = HttpResponse{};
    if (impl_->screen && impl_->screen(req_, res_)) {
      // The body, if any, is never read: the connection cannot carry on.
      if (!parser_->is_done()) keep_alive_ = false;
      return Write();
    }
    if (parser_->is_done()) return Dispatch();
    auto expect = h[http::field::expect];
    if (SameText(std::string_view(expect.data(), expect.size()), "100-continue")) {
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(continue_),
                        [self = shared_from_this()](error_code ec, size_t) {
                          if (ec) return self->Shut();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) {
                       if (ec) return self->ReadFailed(ec);
                       self->Dispatch();
                     });
  }

  void Dispatch() {
    Disarm(Phase::kHandling);
    req_.body = std::move(parser_->get().body());
    large_ = req_.body.size() >= impl_->limits.trim_after_bytes;
    stream_head_sent_ = chunk_sent_ = false;
    stream_bytes_ = 0;
    if (impl_->TakeSlot(shared_from_this())) Handle();
  }

  // The queued pieces of a streamed answer, from `queued_offset_` bytes into
  // the first, as buffers for one gathered write.
  const std::vector<asio::const_buffer>& QueuedBuffers() {
    bufs_.clear();
    for (size_t i = 0; i < queued_.size(); ++i) {
      const size_t skip = i == 0 ? queued_offset_ : 0;
      bufs_.emplace_back(queued_[i].data() + skip, queued_[i].size() - skip);
    }
    return bufs_;
  }
  // Drops the first `n` bytes of the queue once they are sent.
  void Consume(size_t n) {
    while (n > 0 && !queued_.empty()) {
      const size_t left = queued_.front().size() - queued_offset_;
      if (n < left) {
        queued_offset_ += n;
        return;
      }
      n -= left;
      queued_.pop_front();
      queued_offset_ = 0;
    }
  }

  // Writes what is queued as far as the socket takes it now, without
  // waiting. False once the connection has ended.
  bool SendQueued() {
    while (!closed_ && !queued_.empty()) {
      error_code ec;
      const size_t n = socket_.write_some(QueuedBuffers(), ec);
      Consume(n);
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      if (ec) Shut();
    }
    return !closed_;
  }

  // After the handler of a streamed answer: the last chunk, then what is
  // still queued is written as the client takes it.
  void EndStream(bool failed) {
    large_ = large_ || stream_bytes_ >= impl_->limits.trim_after_bytes;
    // A failure once the head has gone cannot be answered: the connection
    // ends without the last chunk, so the client cannot take the part it has
    // for the whole.
    if (failed) return Shut();
    if (closed_) return;
    if (!head_only_ && version_ != 10)
      queued_.push_back(chunk_sent_ ? "\r\n0\r\n\r\n" : "0\r\n\r\n");
    Arm(impl_->limits.write_timeout, Phase::kWriting);
    asio::async_write(stream_, QueuedBuffers(), [self = shared_from_this()](error_code ec, size_t) {
      self->queued_.clear();
      self->queued_offset_ = 0;
      self->OnWritten(ec);
    });
  }

  // A refusal of the listener's own: the envelope, then the connection ends.
  void Fail(int status, const char* code, const char* message) {
    res_ = HttpResponse{};
    res_.status = status;
    res_.set_content(Envelope(code, message), "application/json; charset=utf-8");
    keep_alive_ = false;
    head_only_ = false;
    Write();
  }

  void Write() {
    const HttpResponse& r = res_;
    std::string_view body = r.has_static_body ? r.static_body : std::string_view(r.body);
    head_.clear();
    AppendHead(head_, r, version_, keep_alive_, body.size());
    if (head_only_ || r.status == 204 || r.status == 304) body = {};
    Arm(impl_->limits.write_timeout, Phase::kWriting);
    std::array<asio::const_buffer, 2> bufs{asio::buffer(head_), asio::buffer(body)};
    asio::async_write(stream_, bufs,
                      [self = shared_from_this()](error_code ec, size_t) { self->OnWritten(ec); });
  }

  void OnWritten(error_code ec) {
    res_ = HttpResponse{};
    req_ = HttpRequest{};
    if (large_) {
      large_ = false;
      // A large request or answer has just been freed. The allocator keeps
      // freed memory for reuse, so without this the process would stay at
      // its largest size for good.
      malloc_trim(0);
    }
    if (ec) return Shut();
    if (keep_alive_) return NextRequest();
    Linger();
  }

  // Ends the connection so that the client still reads the answer: the
  // sending side closes first, then whatever the client is still sending is
  // read into a fixed scratch buffer and dropped, until it closes too or a
  // few seconds pass. Closing with unread input would reset the connection
  // and the client could lose the answer.
  void Linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    Arm(std::chrono::seconds(5), Phase::kLinger);
    Drain();
  }
  void Drain() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](error_code ec, size_t) {
                              if (ec) return self->Shut();
                              self->Drain();
                            });
  }

  Impl* impl_;
  Runner* runner_;
  ConnStream stream_;
  tcp::socket& socket_;  // stream_'s own
  asio::steady_timer timer_;
  SteadyClock::time_point deadline_ = SteadyClock::time_point::max();
  bool timer_waiting_ = false;
  bool closed_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string address_;
  Phase phase_ = Phase::kIdle;
  bool timed_out_ = false;
  bool keep_alive_ = false;
  bool head_only_ = false;
  bool large_ = false;  // the request or its answer was large: trim after it
  unsigned version_ = 11;
  HttpRequest req_;
  HttpResponse res_;
  std::string head_;
  std::string continue_;
  // A streamed answer: its head is sent, a chunk is sent, its bytes so far,
  // and the pieces not yet written.
  bool stream_head_sent_ = false;
  bool chunk_sent_ = false;
  size_t stream_bytes_ = 0;
  std::deque<std::string> queued_;
  size_t queued_offset_ = 0;
  std::vector<asio::const_buffer> bufs_;
  std::array<char, 16 * 1024> scratch_;
};

void HttpListener::Impl::ReleaseSlot() {
  std::shared_ptr<Conn> next;
  {
    std::lock_guard lock(slot_mu);
    if (waiting.empty()) {
      --running;
      return;
    }
    next = std::move(waiting.front());
    waiting.pop_front();
  }
  // The place passes on: the waiting request runs on its own strand.
  asio::post(next->executor(), [next] { next->Handle(); });
}

void HttpListener::Impl::Accept(tcp::acceptor& a) {
  // Each connection gets a strand of its own, on the loops in turn.
  Runner* runner = runners[next_runner++ % runners.size()].get();
  a.async_accept(
      asio::make_strand(*runner->ioc), [this, &a, runner](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !a.is_open()) return;
        if (ec) {
          // Out of descriptors or a passing fault: pause instead of spinning.
          accept_pause =
              std::make_unique<asio::steady_timer>(*accept_strand, std::chrono::milliseconds(50));
          accept_pause->async_wait([this, &a](error_code e) {
            if (!e) Accept(a);
          });
          return;
        }
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto remote = socket.remote_endpoint(ignored);
        std::string address = ignored ? std::string("unknown") : remote.address().to_string();
        const bool admitted = Admit(address);
        auto conn = std::make_shared<Conn>(
            this, runner, tls ? ConnStream(std::move(socket), *tls) : ConnStream(std::move(socket)),
            std::move(address));
        asio::post(conn->executor(), [conn, admitted] {
          if (admitted) {
            conn->Begin();
          } else {
            conn->RefuseBusy();
          }
        });
        Accept(a);
      });
}

HttpListener::HttpListener(HttpLimits limits, Screen screen, Handler handler)
    : impl_(std::make_unique<Impl>(limits)) {
  impl_->screen = std::move(screen);
  impl_->handler = std::move(handler);
}

HttpListener::~HttpListener() { Close(); }

Status HttpListener::UseTls(const std::string& cert_pem, const std::string& key_pem) {
  TM_ASSIGN_OR_RETURN(impl_->tls, MakeTlsContext(cert_pem, key_pem));
  return Status::OK();
}

Result<int> HttpListener::Bind(const std::vector<std::string>& addresses, int port,
                               std::vector<std::string>* bound) {
  constexpr int kAttempts = 20;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    impl_->acceptors.clear();
    bound->clear();
    int chosen = port;
    bool retry = false;
    for (size_t i = 0; i < addresses.size() && !retry; ++i) {
      error_code ec;
      auto ip = asio::ip::make_address(addresses[i], ec);
      if (ec) return Status::Error("listen tcp " + addresses[i] + ": " + ec.message());
      tcp::endpoint ep(ip, static_cast<unsigned short>(chosen));
      const std::string where = "listen tcp " +
                                (ip.is_v6() ? "[" + addresses[i] + "]" : addresses[i]) + ":" +
                                std::to_string(chosen);
      auto acc = std::make_unique<tcp::acceptor>(*impl_->accept_strand);
      acc->open(ep.protocol(), ec);
      if (ec && i > 0) continue;  // no IPv6 on this machine
      if (ec) return Status::Error(where + ": " + ec.message());
      // SO_REUSEADDR only: a port another process listens on must fail.
      acc->set_option(tcp::acceptor::reuse_address(true), ec);
      if (ip.is_v6()) acc->set_option(asio::ip::v6_only(true), ec);
      acc->bind(ep, ec);
      if (ec == boost::system::errc::address_not_available && i > 0) continue;
      if (ec == asio::error::address_in_use && i > 0 && port == 0) {
        retry = true;  // someone holds the port on this address: pick another
        continue;
      }
      if (ec == asio::error::address_in_use)
        return Status::Error(where + ": bind: address already in use");
      if (ec) return Status::Error(where + ": bind: " + ec.message());
      acc->listen(asio::socket_base::max_listen_connections, ec);
      if (ec) return Status::Error(where + ": listen: " + ec.message());
      if (i == 0) chosen = acc->local_endpoint().port();
      bound->push_back(addresses[i]);
      impl_->acceptors.push_back(std::move(acc));
    }
    if (!retry) return chosen;
  }
  impl_->acceptors.clear();
  return Status::Error("listen tcp: no free port on every loopback address");
}

void HttpListener::Impl::Watch() {
  std::unique_lock lock(watch_mu);
  while (!stopping) {
    bool running = false;
    const auto now = SteadyClock::now().time_since_epoch().count();
    const auto stalled = std::chrono::duration_cast<SteadyClock::duration>(kWatch).count();
    for (auto& r : runners) {
      const int busy = r->busy.load();
      if (busy > 0) running = true;
      if (busy < r->threads.load() || now - r->full_since.load() < stalled) continue;
      // Every thread of this loop is in a handler: a helper takes it on.
      r->threads.fetch_add(1);
      assigned.push_back(r.get());
      help_cv.notify_one();
    }
    if (running) {
      watch_cv.wait_for(lock, kWatch);
      continue;
    }
    // No handler runs: sleep until one starts (Enter), looking once more
    // after saying so, so that a handler that started meanwhile is seen.
    asleep.store(true);
    bool any = false;
    for (auto& r : runners) any = any || r->busy.load() > 0;
    if (!any) watch_cv.wait(lock, [this] { return stopping || !asleep.load(); });
    asleep.store(false);
  }
}

void HttpListener::Impl::Help() {
  std::unique_lock lock(watch_mu);
  for (;;) {
    help_cv.wait(lock, [this] { return stopping || !assigned.empty(); });
    if (stopping) return;
    Runner* r = assigned.front();
    assigned.pop_front();
    lock.unlock();
    // Runs the loop until another of its threads is out of its handler.
    while (r->busy.load() >= r->threads.load() - 1 && !r->ioc->stopped())
      r->ioc->run_one_for(std::chrono::milliseconds(20));
    r->threads.fetch_sub(1);
    lock.lock();
  }
}

void HttpListener::Start() {
  impl_->started = true;
  for (auto& a : impl_->acceptors)
    asio::post(*impl_->accept_strand, [impl = impl_.get(), a = a.get()] { impl->Accept(*a); });
  for (auto& r : impl_->runners) {
    impl_->threads.emplace_back([io = r->ioc.get()] {
      // Runs until Close, also while no connection is open.
      auto work = asio::make_work_guard(*io);
      io->run();
    });
  }
  impl_->threads.emplace_back([impl = impl_.get()] { impl->Watch(); });
  for (int i = 0; i < impl_->workers; ++i)
    impl_->threads.emplace_back([impl = impl_.get()] { impl->Help(); });
}

void HttpListener::Close() {
  if (!impl_ || impl_->closed) return;
  impl_->closed = true;
  if (impl_->started) {
    {
      std::lock_guard lock(impl_->watch_mu);
      impl_->stopping = true;
    }
    impl_->watch_cv.notify_all();
    impl_->help_cv.notify_all();
    for (auto& r : impl_->runners) r->ioc->stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
  }
  impl_->waiting.clear();
  impl_->acceptors.clear();
  impl_->accept_pause.reset();
  impl_->accept_strand.reset();
  // Destroying the contexts destroys the handlers still pending, and with
  // them every connection.
  impl_->runners.clear();
}

}  // namespace tidemarsh::http
