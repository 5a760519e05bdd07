#pragma once

// The server side of TLS for LoopbackServer: loopback_tls_openssl.cpp where
// the build has OpenSSL, loopback_tls_none.cpp elsewhere.

#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "support/loopback_server.h"

namespace testing_support {

class LoopbackAnswers;

class LoopbackTls {
 public:
  // Loads the certificate chain and its key; throws where the build has no TLS.
  explicit LoopbackTls(const TlsFiles& files);
  ~LoopbackTls();
  LoopbackTls(const LoopbackTls&) = delete;
  LoopbackTls& operator=(const LoopbackTls&) = delete;

  // Shakes hands as the server on the connection and answers its request
  // over TLS; a failed handshake leaves the request unread.
  void Answer(boost::asio::ip::tcp::socket& socket, LoopbackAnswers& answers);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace testing_support
