#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/base/status.h"

namespace tidemarsh::http {

// A connection's byte stream: the plain TCP socket, or TLS over it. Both
// answer the asynchronous read and write calls Beast and Asio make, so the
// listener's connection code is one for both; only what TLS cannot do (a
// write that must not wait, see CanWriteNow) is asked of it.
class ConnStream {
 public:
  using tcp = boost::asio::ip::tcp;
  using TlsStream = boost::asio::ssl::stream<tcp::socket>;
  using executor_type = tcp::socket::executor_type;

  explicit ConnStream(tcp::socket socket) : plain_(std::move(socket)) {}
  ConnStream(tcp::socket socket, boost::asio::ssl::context& tls)
      : tls_(std::make_unique<TlsStream>(std::move(socket), tls)) {}

  tcp::socket& socket() { return tls_ ? tls_->next_layer() : *plain_; }
  executor_type get_executor() { return socket().get_executor(); }
  bool tls() const { return tls_ != nullptr; }
  TlsStream& tls_stream() { return *tls_; }

  // A plain socket takes a non-blocking write inside a handler; a TLS record
  // half written that way would be lost, so a TLS stream queues instead.
  bool CanWriteNow() const { return !tls_; }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_read_some(buffers, std::forward<Handler>(handler));
    } else {
      plain_->async_read_some(buffers, std::forward<Handler>(handler));
    }
  }
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_write_some(buffers, std::forward<Handler>(handler));
    } else {
      plain_->async_write_some(buffers, std::forward<Handler>(handler));
    }
  }

 private:
  std::optional<tcp::socket> plain_;
  std::unique_ptr<TlsStream> tls_;
};

// A server context for TLS 1.2 and later with this certificate chain and
// private key (PEM text); an error names what did not load.
Result<std::shared_ptr<boost::asio::ssl::context>> MakeTlsContext(const std::string& cert_pem,
                                                                  const std::string& key_pem);

}  // namespace tidemarsh::http
