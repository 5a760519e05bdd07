#include "support/loopback_tls.h"

#include <stdexcept>

namespace testing_support {

struct LoopbackTls::Context {};

LoopbackTls::LoopbackTls(const TlsFiles&) {
  throw std::runtime_error("LoopbackServer: this build has no OpenSSL, so no TLS");
}

LoopbackTls::~LoopbackTls() = default;

// Never reached: no LoopbackTls is ever made here.
void LoopbackTls::Answer(boost::asio::ip::tcp::socket&, LoopbackAnswers&) {}

}  // namespace testing_support
