#include "oauth/router.h"

#include <boost/beast/http/verb.hpp>
#include <boost/url/parse.hpp>

#include <vector>

namespace oauth {
namespace {

namespace http = boost::beast::http;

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

}  // namespace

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

RoutedReply Router::Serve(const HttpRequest& request) const {
  // A NUL-terminated copy: Boost.URL 1.81 reads its input up to a NUL.
  const std::string raw_target(request.target());
  auto target = boost::urls::parse_origin_form(raw_target);
  if (!target) return {NotFoundReply(request), nullptr};
  std::string path = target->path();
  if (path.empty()) path = "/";
  std::string clean = CleanPath(path);
  if (clean != path) {
    std::string location = boost::urls::parse_origin_form(clean) ? clean : std::string(target->encoded_path());
    if (target->has_query()) location += "?" + std::string(target->encoded_query());
    return {RedirectReply(request, location, 301), nullptr};
  }
  if (auto it = handlers_.find(path); it != handlers_.end()) return it->second(request);
  return {NotFoundReply(request), nullptr};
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
                      std::string(http::obsolete_reason(static_cast<http::status>(status))) +
                      "</a>.\n\n";
  }
  return response;
}

}  // namespace oauth
