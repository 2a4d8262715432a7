#include "internal/server/http_listener.h"

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "internal/base/app_origin.h"
#include "internal/server/router.h"

namespace tidemarsh::server {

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

// A fixed set of threads running tasks in arrival order. The queue holds at
// most one task per open connection, so it is bounded by the connection limit.
class WorkerPool {
 public:
  void Start(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  }
  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
  }
  // Lets running tasks finish, drops queued ones and joins the threads.
  void Stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      dropped.swap(queue_);
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::string HttpListener::Envelope(std::string_view code, std::string_view message) {
  Json env = Json::object();
  env["code"] = std::string(code);
  env["message"] = std::string(message);
  return env.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct HttpListener::Impl {
  class Conn;

  HttpLimits limits;
  Screen screen;
  Handler handler;
  // Touched on the I/O thread only (and by Close once that thread has ended).
  int open = 0;
  std::unordered_map<std::string, int> per_address;
  std::unique_ptr<asio::io_context> ioc = std::make_unique<asio::io_context>(1);
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::unique_ptr<asio::steady_timer> accept_pause;
  WorkerPool pool;
  std::thread io_thread;
  bool started = false;

  void Accept(tcp::acceptor& a);
};

// One client connection, owned by the handlers pending on it. Every member
// is touched on the I/O thread only; a worker holds a reference while the
// handler runs and hands the answer back through the I/O context.
class HttpListener::Impl::Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Impl* impl, tcp::socket socket, std::string address)
      : impl_(impl),
        socket_(std::move(socket)),
        timer_(*impl->ioc),
        buffer_(impl->limits.max_header_bytes + 16 * 1024),
        address_(std::move(address)) {
    ++impl_->open;
    ++impl_->per_address[address_];
  }
  ~Conn() {
    --impl_->open;
    if (--impl_->per_address[address_] <= 0) impl_->per_address.erase(address_);
  }

  bool OverLimit() const {
    return impl_->open > impl_->limits.max_connections ||
           impl_->per_address[address_] > impl_->limits.max_per_address;
  }

  void Begin() { NextRequest(); }

  // Refuses the connection before any request is read.
  void RefuseBusy() { Fail(503, "SERVER_BUSY", "连接数过多，请稍后重试"); }

 private:
  enum class Phase { kIdle, kRequest, kHandling, kWriting, kLinger };

  void Arm(std::chrono::milliseconds d, Phase phase) {
    phase_ = phase;
    const unsigned gen = ++gen_;
    timer_.expires_after(d);
    timer_.async_wait([self = shared_from_this(), gen](error_code ec) {
      if (ec || gen != self->gen_) return;
      self->OnTimer();
    });
  }
  void Disarm(Phase phase) {
    phase_ = phase;
    ++gen_;
    timer_.cancel();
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
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  void NextRequest() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(impl_->limits.max_header_bytes));
    parser_->body_limit(impl_->limits.max_body_bytes);
    timed_out_ = false;
    if (buffer_.size() > 0) return ReadHeader();
    // Idle: wait for the first byte under the keep-alive time-out; the
    // request's deadline starts with it.
    Arm(impl_->limits.idle_timeout, Phase::kIdle);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec) return self->Shut();
      self->ReadHeader();
    });
  }

  void ReadHeader() {
    Arm(impl_->limits.request_deadline, Phase::kRequest);
    http::async_read_header(
        socket_, buffer_, *parser_,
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
        ec == asio::error::broken_pipe)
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
      asio::async_write(socket_, asio::buffer(continue_),
                        [self = shared_from_this()](error_code ec, size_t) {
                          if (ec) return self->Shut();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) {
                       if (ec) return self->ReadFailed(ec);
                       self->Dispatch();
                     });
  }

  void Dispatch() {
    Disarm(Phase::kHandling);
    req_.body = std::move(parser_->get().body());
    auto req = std::make_shared<HttpRequest>(std::move(req_));
    auto res = std::make_shared<HttpResponse>(std::move(res_));
    impl_->pool.Post([self = shared_from_this(), req, res]() mutable {
      try {
        self->impl_->handler(*req, *res);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "panic in %s %s: %s\n", req->method.c_str(), req->path.c_str(),
                     e.what());
        res->status = 500;
        res->body.clear();
        res->has_static_body = false;
        res->remove_header("Content-Type");
      } catch (...) {
        std::fprintf(stderr, "panic in %s %s\n", req->method.c_str(), req->path.c_str());
        res->status = 500;
        res->body.clear();
        res->has_static_body = false;
        res->remove_header("Content-Type");
      }
      asio::io_context& io = *self->impl_->ioc;
      asio::post(io, [self = std::move(self), res = std::move(res)] {
        self->res_ = std::move(*res);
        self->Write();
      });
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
    head_ += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head_ += std::to_string(r.status);
    head_ += ' ';
    head_ += Reason(r.status);
    head_ += "\r\n";
    for (const auto& [k, v] : r.headers) {
      if (HasControl(k) || HasControl(v)) continue;
      head_ += k;
      head_ += ": ";
      head_ += v;
      head_ += "\r\n";
    }
    if (r.status != 204 && r.status != 304) {
      head_ += "Content-Length: ";
      head_ += std::to_string(body.size());
      head_ += "\r\n";
    }
    if (!keep_alive_) {
      head_ += "Connection: close\r\n";
    } else if (version_ == 10) {
      head_ += "Connection: keep-alive\r\n";
    }
    head_ += "\r\n";
    if (head_only_ || r.status == 204 || r.status == 304) body = {};
    Arm(impl_->limits.write_timeout, Phase::kWriting);
    std::array<asio::const_buffer, 2> bufs{asio::buffer(head_), asio::buffer(body)};
    asio::async_write(socket_, bufs,
                      [self = shared_from_this()](error_code ec, size_t) { self->OnWritten(ec); });
  }

  void OnWritten(error_code ec) {
    res_ = HttpResponse{};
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
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](error_code ec, size_t) {
                              if (ec) return self->Shut();
                              self->Drain();
                            });
  }

  Impl* impl_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string address_;
  Phase phase_ = Phase::kIdle;
  unsigned gen_ = 0;
  bool timed_out_ = false;
  bool keep_alive_ = false;
  bool head_only_ = false;
  unsigned version_ = 11;
  HttpRequest req_;
  HttpResponse res_;
  std::string head_;
  std::string continue_;
  std::array<char, 16 * 1024> scratch_;
};

void HttpListener::Impl::Accept(tcp::acceptor& a) {
  a.async_accept([this, &a](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !a.is_open()) return;
    if (ec) {
      // Out of descriptors or a passing fault: pause instead of spinning.
      accept_pause = std::make_unique<asio::steady_timer>(*ioc, std::chrono::milliseconds(50));
      accept_pause->async_wait([this, &a](error_code e) {
        if (!e) Accept(a);
      });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto remote = socket.remote_endpoint(ignored);
    std::string address = ignored ? std::string("unknown") : remote.address().to_string();
    auto conn = std::make_shared<Conn>(this, std::move(socket), std::move(address));
    if (conn->OverLimit()) {
      conn->RefuseBusy();
    } else {
      conn->Begin();
    }
    Accept(a);
  });
}

HttpListener::HttpListener(HttpLimits limits, Screen screen, Handler handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->screen = std::move(screen);
  impl_->handler = std::move(handler);
}

HttpListener::~HttpListener() { Close(); }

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
      auto acc = std::make_unique<tcp::acceptor>(*impl_->ioc);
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

void HttpListener::Start() {
  impl_->started = true;
  impl_->pool.Start(impl_->limits.workers);
  for (auto& a : impl_->acceptors) impl_->Accept(*a);
  impl_->io_thread = std::thread([io = impl_->ioc.get()] { io->run(); });
}

void HttpListener::Close() {
  if (!impl_ || !impl_->ioc) return;
  if (impl_->started) {
    impl_->ioc->stop();
    if (impl_->io_thread.joinable()) impl_->io_thread.join();
    impl_->pool.Stop();
  }
  impl_->acceptors.clear();
  impl_->accept_pause.reset();
  // Destroying the context destroys the handlers still pending, and with
  // them every connection.
  impl_->ioc.reset();
}

}  // namespace tidemarsh::server
