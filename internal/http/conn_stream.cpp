/*
 * Builds the server's TLS context from PEM text held in memory. The options and both PEM loads
 * report through `ec` instead of throwing, and the first failure ends the build with a message
 * naming its step.
 */
#include "internal/http/conn_stream.h"

namespace tidemarsh::http {

namespace ssl = boost::asio::ssl;

Result<std::shared_ptr<ssl::context>> MakeTlsContext(const std::string& cert_pem,
                                                     const std::string& key_pem) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  boost::system::error_code ec;
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::single_dh_use,
                   ec);
  if (ec) return Status::Error("TLS: " + ec.message());
  // The server's own certificate must stand first in the text, followed by its intermediates, as
  // OpenSSL takes the first one as the leaf.
  ctx->use_certificate_chain(boost::asio::buffer(cert_pem), ec);
  if (ec) return Status::Error("TLS 证书无法读取: " + ec.message());
  ctx->use_private_key(boost::asio::buffer(key_pem), ssl::context::pem, ec);
  if (ec) return Status::Error("TLS 私钥无法读取: " + ec.message());
  if (SSL_CTX_check_private_key(ctx->native_handle()) != 1)
    return Status::Error("TLS 证书与私钥不匹配");
  return ctx;
}

}  // namespace tidemarsh::http
