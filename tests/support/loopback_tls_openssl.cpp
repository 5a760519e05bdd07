/*
 * Wraps an accepted socket in a server-side TLS stream and hands it to the same AnswerOne that
 * serves plain sockets. One context, loaded at construction, serves the handshakes of all
 * connections.
 */
#include "support/loopback_tls.h"

#include <boost/asio/ssl.hpp>

#include "support/loopback_answers.h"

namespace testing_support {

struct LoopbackTls::Context {
  boost::asio::ssl::context ssl{boost::asio::ssl::context::tls_server};
};

LoopbackTls::LoopbackTls(const TlsFiles& files) : context_(std::make_unique<Context>()) {
  // Both loads throw when a file can't be used.
  context_->ssl.use_certificate_chain_file(files.certificate_chain);
  context_->ssl.use_private_key_file(files.private_key, boost::asio::ssl::context::pem);
}

LoopbackTls::~LoopbackTls() = default;

void LoopbackTls::Answer(boost::asio::ip::tcp::socket& socket, LoopbackAnswers& answers) {
  // Holds the socket by reference, so the caller can still shut it down afterwards.
  boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> stream(socket, context_->ssl);
  boost::system::error_code ec;
  stream.handshake(boost::asio::ssl::stream_base::server, ec);
  if (!ec) answers.AnswerOne(stream);
}

}  // namespace testing_support
