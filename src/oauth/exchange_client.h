#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/error.h"

namespace oauth {

// The parts of an HTTP reply that the token exchange reads.
struct HttpReply {
  unsigned status = 0;
  std::string status_text;   // "400 Bad Request", as the server sent it
  std::optional<std::string> content_type;
  std::string body;          // at most kMaxReplyBody bytes
  std::optional<std::string> body_error;  // the body could not be read to its end
};

inline constexpr size_t kMaxReplyBody = 1 << 20;

// The address parser's error for an address that cannot be requested at all.
console::MaybeError CheckRequestAddress(const std::string& url);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The HTTPS client of one run: it verifies server certificates against the
// system's trusted roots (OPENSSL's default paths, so SSL_CERT_FILE and
// SSL_CERT_DIR apply), sends the server name, uses no proxy and no time limit,
// and opens one connection per request, so several threads may share it.
class ExchangeClient {
 public:
  ExchangeClient();
  ~ExchangeClient();
  ExchangeClient(const ExchangeClient&) = delete;
  ExchangeClient& operator=(const ExchangeClient&) = delete;

  // Loads the trusted certificates, once; an https request does it itself
  // when nobody has yet. Worth calling early on a spare thread.
  void PrepareTls() const;

  // POSTs the body. A request that cannot be made or sent, or whose reply
  // header never comes, fails with "Post \"URL\": reason".
  console::Result<HttpReply> Post(const std::string& url, const HttpHeaders& headers,
                                  const std::string& body) const;

 private:
  struct Tls;
  mutable std::once_flag tls_once_;
  mutable std::unique_ptr<Tls> tls_;
};

}  // namespace oauth
