#include "oauth/listener/router.h"

#include <boost/beast/http/verb.hpp>
#include <boost/core/detail/string_view.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/pchars.hpp>

#include <vector>

#include "oauth/form_encoding.h"
#include "oauth/listener/url_text.h"
#include "oauth/media_type.h"

namespace oauth::listener {
namespace {

namespace http = boost::beast::http;

bool HasFormBody(const HttpRequest& request) {
  auto method = request.method();
  if (method != http::verb::post && method != http::verb::put && method != http::verb::patch) return false;
  return MediaType(request[http::field::content_type]) == "application/x-www-form-urlencoded";
}

std::string HtmlEscape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&#34;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Segment characters and "/" kept; everything else as "%XX": "%", "?", the
// backslash and bytes above 0x7F included.
std::string EncodePath(std::string_view path) {
  return boost::urls::encode(boost::core::string_view(path.data(), path.size()), boost::urls::pchars + '/');
}

// For a target whose redirect would carry too long a Location.
HttpResponse TooLongReply(const HttpRequest& request) {
  HttpResponse response{http::status::uri_too_long, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = "414 URI Too Long";
  return response;
}

}  // namespace

// Browsers send bytes such as "|", "^" or "{" in a query unencoded, which a
// URL parser's character rules refuse: only the first "?" means anything here.
base::Result<RequestTarget> SplitTarget(std::string_view target) {
  size_t question = target.find('?');
  std::string_view before = target.substr(0, question);
  std::optional<std::string_view> query;
  if (question != std::string_view::npos) query = target.substr(question + 1);
  if (before.starts_with('/')) return RequestTarget{before, query};
  // The absolute form ("http://127.0.0.1:14565/oauth/callback"), which
  // HTTP/1.1 servers must accept.
  const std::string copy = UrlText(before);
  auto address = boost::urls::parse_absolute_uri(copy);
  if (!address || !address->has_authority()) return base::Error{"invalid request target"};
  auto path = address->encoded_path();
  if (path.empty()) return RequestTarget{"", query};
  return RequestTarget{before.substr(static_cast<size_t>(path.data() - copy.data()), path.size()), query};
}

base::Result<std::string> DecodePath(std::string_view encoded_path) {
  const std::string copy = UrlText(encoded_path);
  auto escaped = boost::urls::make_pct_string_view(copy);
  if (!escaped) return base::Error{"invalid path: bad escape"};
  return escaped->decode();
}

std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string clean;
  for (auto segment : segments) clean += "/" + std::string(segment);
  if (clean.empty()) return "/";
  if (path.ends_with('/')) clean += '/';
  return clean;
}

void Router::Handle(std::string path, Handler handler) { handlers_[std::move(path)] = std::move(handler); }

Routed Router::Serve(const HttpRequest& request) const {
  auto target = SplitTarget(std::string_view(request.target().data(), request.target().size()));
  if (!target) return RoutedReply{NotFoundReply(request), nullptr};
  auto decoded = DecodePath(target.value().path);
  if (!decoded) return RoutedReply{NotFoundReply(request), nullptr};
  std::string path = std::move(decoded).value();
  if (path.empty()) path = "/";
  std::string clean = CleanPath(path);
  if (clean != path) {
    // Built from the cleaned path alone, encoded again: the original form
    // would point back here, and a leading "//" or backslash would send the
    // browser to another host.
    std::string location = EncodePath(clean);
    if (auto query = target.value().query) location += "?" + std::string(*query);
    if (location.size() > kLongestLocation) return RoutedReply{TooLongReply(request), nullptr};
    return RoutedReply{RedirectReply(request, location, 301), nullptr};
  }
  if (auto it = handlers_.find(path); it != handlers_.end()) return it->second(request);
  return RoutedReply{NotFoundReply(request), nullptr};
}

std::string RequestParameter(const HttpRequest& request, const std::string& name) {
  if (HasFormBody(request)) {
    if (auto value = FirstFormValue(request.body(), name)) return *value;
  }
  auto target = SplitTarget(std::string_view(request.target().data(), request.target().size()));
  if (target && target.value().query) {
    if (auto value = FirstFormValue(*target.value().query, name)) return *value;
  }
  return "";
}

HttpResponse NotFoundReply(const HttpRequest& request) {
  HttpResponse response{http::status::not_found, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set("X-Content-Type-Options", "nosniff");
  response.body() = "404 page not found\n";
  return response;
}

HttpResponse RedirectReply(const HttpRequest& request, std::string location, unsigned status) {
  HttpResponse response{static_cast<http::status>(status), request.version()};
  response.set(http::field::location, location);
  if (request.method() == http::verb::get || request.method() == http::verb::head) {
    response.set(http::field::content_type, "text/html; charset=utf-8");
  }
  if (request.method() == http::verb::get) {
    response.body() = "<a href=\"" + HtmlEscape(location) + "\">" +
                      std::string(http::obsolete_reason(static_cast<http::status>(status))) + "</a>.\n\n";
  }
  return response;
}

}  // namespace oauth::listener
