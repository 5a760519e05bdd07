#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "oauth/exchange/post_target.h"

namespace oauth::exchange {

// The environment variables that choose a proxy. Only http_proxy has no
// upper-case form: a web server hands a request's "Proxy:" header to its
// CGI programs as HTTP_PROXY, so that name cannot be trusted.
inline constexpr std::array<const char*, 7> kProxyVariableNames = {
    "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};

// Those of the variables above that are set, by name, as they were read.
using ProxyVariables = std::map<std::string, std::string>;

// An HTTP proxy to send a request through.
struct Proxy {
  std::string variable;  // the variable that named it, for the error texts
  std::string host;  // without brackets
  std::string port;
  std::string authority;  // "host:port", how the error texts name it
  std::optional<std::string> authorization;  // the "Proxy-Authorization" value, "Basic ..."
  bool operator==(const Proxy&) const = default;
};

// True for a host that is this machine: "localhost", or a loopback address
// (127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6). Such a host is
// always reached directly.
bool IsLoopbackHost(std::string_view host);

// Whether `no_proxy` exempts the host: the value is a list of host names
// and domain suffixes, separated by commas (blanks around them ignored);
// "example.com" and ".example.com" both match example.com and every name
// below it, an IP address matches only itself, and "*" matches every host.
// Letter case does not count.
bool ExemptFromProxy(std::string_view no_proxy, std::string_view host);

// The proxy for a request to `target`, or none for a direct connection.
// The first of these that applies:
//   1. a loopback host (IsLoopbackHost) goes direct;
//   2. a host that no_proxy (else NO_PROXY) exempts goes direct;
//   3. https: https_proxy, else HTTPS_PROXY; http: http_proxy;
//   4. all_proxy, else ALL_PROXY;
//   5. none: direct.
// An empty variable counts as unset. The proxy's address is
// http://[user:password@]host[:port], the scheme optional, the port 1080
// when absent; user and password are percent-decoded. A value that is not
// such an address fails with "VARIABLE: reason", never showing the value,
// which may hold a password.
base::Result<std::optional<Proxy>> ChooseProxy(const ProxyVariables& variables, const PostTarget& target);

}  // namespace oauth::exchange
