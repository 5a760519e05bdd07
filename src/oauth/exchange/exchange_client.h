#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "oauth/exchange/post_target.h"  // CheckRequestAddress, PostTarget
#include "oauth/exchange/proxy_choice.h"
#include "oauth/exchange/reply_reader.h"

namespace oauth::exchange {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The HTTPS client of one run: it verifies server certificates against the
// system's trusted roots, checks and sends the server name, uses no time
// limit, follows no redirect, and opens one connection per request, so
// several threads may share it. Post reads the address and gives every
// failure its form on both platforms (exchange_client.cpp); the sending of
// the request is one implementation per platform: Beast with OpenSSL (the
// roots of trusted_roots.h), and WinHTTP with the system's certificate store.
//
// Proxies: on POSIX systems the proxy variables given (ChooseProxy in
// proxy_choice.h), an https request through a CONNECT tunnel with TLS to
// the token endpoint inside it, an http one in absolute form; a failure on
// the way reads "Post \"URL\": via proxy HOST:PORT (VARIABLE): reason". On
// Windows the system's and the user's proxy settings (session_access_windows.h),
// the signed-in user's credentials offered once when a proxy asks for them
// (a demand they cannot meet reads "Post \"URL\": via the system's proxy:
// reason"), and the variables unused. A loopback host is always reached
// directly.
class ExchangeClient {
 public:
  // With the proxy variables read at start-up (InitProxyEnvironment).
  ExchangeClient();
  explicit ExchangeClient(ProxyVariables proxy_variables);
  ~ExchangeClient();
  ExchangeClient(const ExchangeClient&) = delete;
  ExchangeClient& operator=(const ExchangeClient&) = delete;

  // Loads the trusted certificates, once; an https request does it itself
  // when nobody has yet. Worth calling early on a spare thread. Nothing to
  // do where the system keeps the certificates (Windows).
  void PrepareTls() const noexcept;

  // POSTs the body to the address without its fragment, and reads the
  // reply (see ReadReply). A request that cannot be made or sent, or whose
  // reply head never comes, fails with "Post \"URL\": reason". Never throws.
  base::Result<HttpReply> Post(const std::string& url, const HttpHeaders& headers,
                               const std::string& body) const;

 private:
  struct Tls;
  bool TlsReady() const noexcept;
  // Sends the POST to the target and reads the reply. A failure is the
  // reason alone, which Post puts after "Post \"URL\": ". May throw.
  base::Result<HttpReply> Send(const PostTarget& target, const HttpHeaders& headers,
                               const std::string& body) const;

  const ProxyVariables proxy_variables_;
  mutable std::once_flag tls_once_;
  mutable std::unique_ptr<Tls> tls_;
};

// Reads the proxy variables of the environment for the clients made from
// now on; call once at start-up, before any thread starts. Nothing to read
// where the system keeps the proxy settings (Windows).
void InitProxyEnvironment();

}  // namespace oauth::exchange
