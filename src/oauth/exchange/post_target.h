#pragma once

#include <boost/url/url_view.hpp>

#include <string>
#include <string_view>

#include "base/error.h"

namespace oauth::exchange {

// Where a POST to an address goes, as Post reads it and each platform's
// sending takes it.
struct PostTarget {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string host_header;
  std::string authority;  // host and port, never without the port: a tunnel's CONNECT target
  std::string path_and_query;  // the fragment stays with the client
};

// "host:port" of an address, brackets around an IPv6 address, for the port
// given.
std::string HostAndPort(const boost::urls::url_view& address, const std::string& port);

// "Post \"URL\": reason": every failure of a request to an address that
// parses. This error text, and the parser's below, is one line: control
// characters are escaped (console/escape.h), line feeds and tabs too.
base::Error PostFailure(const std::string& url, std::string_view reason);

// The address parser's error for an address that cannot be requested at all.
base::MaybeError CheckRequestAddress(const std::string& url);

// The target of a POST to `url`. An address that does not parse fails with
// the parser's error; one that cannot be requested (another scheme, no host)
// with "Post \"URL\": reason".
base::Result<PostTarget> ParsePostTarget(const std::string& url);

}  // namespace oauth::exchange
