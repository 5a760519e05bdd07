/*
 * Decides from a map of variables whether a POST goes straight to its host or through an HTTP
 * proxy. ChooseProxy rules out loopback hosts first, then hosts exempted by no_proxy, and only
 * then looks up a proxy variable for the target's scheme and has it parsed. An empty optional
 * means a direct connection, while an error means the chosen variable is unusable; no later
 * variable is tried in its place.
 */
#include "oauth/exchange/proxy_choice.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include <cctype>
#include <charconv>

#include "oauth/exchange/base64.h"

namespace oauth::exchange {
namespace {

constexpr std::string_view kDefaultProxyPort = "1080";

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast matters because tolower is undefined for negative char values, which bytes above 0x7F
  // can be.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A host name as the comparisons take it: lower case, without the dot of
// a fully qualified name.
std::string ComparableHost(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return Lower(host);
}

bool IsAddress(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One entry of no_proxy against a host in comparable form.
bool EntryMatches(std::string_view entry, const std::string& host, bool host_is_address) {
  if (host_is_address) {
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') {
      entry = entry.substr(1, entry.size() - 2);
    }
    return Lower(entry) == host;
  }
  if (entry.starts_with('.')) entry.remove_prefix(1);
  std::string name = ComparableHost(entry);
  if (name.empty()) return false;
  if (name == host) return true;
  // The character before the suffix must be a dot. For the entry "example.com", "api.example.com"
  // has one at index 15 - 11 - 1 = 3 and matches; "badexample.com" has "d" at index 2 and does
  // not. The size test keeps that index from wrapping below zero.
  return host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.';
}

// The value of the first of the names that is set and not empty.
const std::string* FirstSet(const ProxyVariables& variables, std::initializer_list<const char*> names,
                            const char** chosen = nullptr) {
  // The order of the names is their precedence, and an empty value falls through to the next name.
  // The pointer returned points into the map, so it must not outlive it.
  for (const char* name : names) {
    auto it = variables.find(name);
    if (it != variables.end() && !it->second.empty()) {
      if (chosen) *chosen = name;
      return &it->second;
    }
  }
  return nullptr;
}

base::Result<Proxy> ParseProxy(const std::string& variable, const std::string& value) {
  auto failure = [&](const std::string& reason) { return base::Error{variable + ": " + reason}; };
  // A bare "host:port" is the usual shorthand for an http proxy.
  std::string address = value.find("://") == std::string::npos ? "http://" + value : value;
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed) return failure("invalid proxy address: " + parsed.error().message());
  if (Lower(parsed->scheme()) != "http") {
    return failure("unsupported proxy scheme \"" + std::string(parsed->scheme()) +
                   "\": only http:// proxies are supported");
  }
  Proxy proxy;
  proxy.variable = variable;
  proxy.host = parsed->host_address();
  if (proxy.host.empty()) return failure("no host in the proxy address");
  // An empty port covers both "host" and "host:".
  proxy.port = parsed->port().empty() ? std::string(kDefaultProxyPort) : std::string(parsed->port());
  unsigned number = 0;
  auto [end, ec] = std::from_chars(proxy.port.data(), proxy.port.data() + proxy.port.size(), number);
  // The URI parser accepts any digits as a port, so 0 and 70000 are refused here.
  if (ec != std::errc() || end != proxy.port.data() + proxy.port.size() || number == 0 || number > 65535) {
    return failure("invalid proxy port \"" + proxy.port + "\"");
  }
  proxy.authority = HostAndPort(*parsed, proxy.port);
  if (parsed->has_userinfo()) {
    // Both parts are percent-decoded before encoding: "p%40ss" is sent as "p@ss". A missing
    // password leaves "user:".
    proxy.authorization = "Basic " + EncodeBase64(parsed->user() + ":" + parsed->password());
  }
  return proxy;
}

}  // namespace

// Judges the text alone, without resolving names.
bool IsLoopbackHost(std::string_view host) {
  std::string name = ComparableHost(host);
  if (name == "localhost") return true;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return false;
  if (address.is_v4()) return address.to_v4().is_loopback();
  auto v6 = address.to_v6();
  namespace ip = boost::asio::ip;
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).is_loopback();
  return v6.is_loopback();
}

bool ExemptFromProxy(std::string_view no_proxy, std::string_view host) {
  std::string comparable = ComparableHost(host);
  bool host_is_address = IsAddress(std::string(host));
  while (true) {
    size_t comma = no_proxy.find(',');
    std::string_view entry = TrimBlanks(no_proxy.substr(0, comma));
    // The star counts only as a whole entry; "*.example.com" is compared literally.
    if (entry == "*") return true;
    if (!entry.empty() && EntryMatches(entry, comparable, host_is_address)) return true;
    if (comma == std::string_view::npos) return false;
    no_proxy.remove_prefix(comma + 1);
  }
}

base::Result<std::optional<Proxy>> ChooseProxy(const ProxyVariables& variables, const PostTarget& target) {
  if (IsLoopbackHost(target.host)) return std::optional<Proxy>();
  if (const std::string* no_proxy = FirstSet(variables, {"no_proxy", "NO_PROXY"})) {
    if (ExemptFromProxy(*no_proxy, target.host)) return std::optional<Proxy>();
  }
  const char* variable = nullptr;
  // Capital HTTP_PROXY is not consulted: under CGI, a request's Proxy header sets that name.
  const std::string* value =
      target.tls ? FirstSet(variables, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}, &variable)
                 : FirstSet(variables, {"http_proxy", "all_proxy", "ALL_PROXY"}, &variable);
  if (!value) return std::optional<Proxy>();
  auto proxy = ParseProxy(variable, *value);
  if (!proxy) return proxy.error();
  return std::optional<Proxy>(std::move(proxy).value());
}

}  // namespace oauth::exchange
