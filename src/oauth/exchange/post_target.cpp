#include "oauth/exchange/post_target.h"

#include <boost/url/parse.hpp>

#include <cctype>

#include "console/escape.h"

namespace oauth::exchange {
namespace {

// The address is a setting, and a host name may hold escaped control
// characters: the text stays one line whatever they are.
base::Error AddressError(const std::string& url, const boost::system::error_code& ec) {
  return {console::EscapeControlBytes("parse \"" + url + "\": " + ec.message())};
}

// A URI, fragment allowed: the fragment belongs to the client and is not sent.
// std::string keeps the input NUL-terminated, as Boost.URL 1.81 needs.
auto ParseAddress(const std::string& url) { return boost::urls::parse_uri(url); }

}  // namespace

std::string HostAndPort(const boost::urls::url_view& address, const std::string& port) {
  std::string host = address.host_address();
  bool bracketed = address.host_type() == boost::urls::host_type::ipv6 ||
                   address.host_type() == boost::urls::host_type::ipvfuture;
  return (bracketed ? "[" + host + "]" : host) + ":" + port;
}

base::Error PostFailure(const std::string& url, std::string_view reason) {
  return {console::EscapeControlBytes("Post \"" + url + "\": " + std::string(reason))};
}

base::MaybeError CheckRequestAddress(const std::string& url) {
  auto parsed = ParseAddress(url);
  if (!parsed) return AddressError(url, parsed.error());
  return std::nullopt;
}

base::Result<PostTarget> ParsePostTarget(const std::string& url) {
  auto parsed = ParseAddress(url);
  if (!parsed) return AddressError(url, parsed.error());

  PostTarget target;
  std::string scheme(parsed->scheme());
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") {
    return PostFailure(url, "unsupported protocol scheme \"" + std::string(parsed->scheme()) + "\"");
  }
  target.tls = scheme == "https";
  target.host = parsed->host_address();  // IPv6 without brackets
  if (target.host.empty()) return PostFailure(url, "no host in request URL");
  target.port = parsed->has_port() ? std::string(parsed->port()) : (target.tls ? "443" : "80");
  target.host_header = std::string(parsed->encoded_host_and_port());
  target.authority = HostAndPort(*parsed, target.port);
  target.path_and_query = std::string(parsed->encoded_path());
  if (target.path_and_query.empty()) target.path_and_query = "/";
  if (parsed->has_query()) target.path_and_query += "?" + std::string(parsed->encoded_query());
  return target;
}

}  // namespace oauth::exchange
