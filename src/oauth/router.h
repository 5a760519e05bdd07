#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace oauth {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// A reply and what to do once it has been sent.
struct RoutedReply {
  HttpResponse response;
  std::function<void()> after_sent;
};

// The path in canonical form: one leading slash, no empty, "." or ".."
// segments, a trailing slash kept.
std::string CleanPath(std::string_view path);

// Serves requests by exact path; every other path gets the not-found reply,
// and a path that is not canonical a redirect to its canonical form.
class Router {
 public:
  using Handler = std::function<RoutedReply(const HttpRequest&)>;
  void Handle(std::string path, Handler handler);
  RoutedReply Serve(const HttpRequest& request) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

HttpResponse NotFoundReply(const HttpRequest& request);
// A redirect with a short HTML body for GET, as browsers expect.
HttpResponse RedirectReply(const HttpRequest& request, std::string location, unsigned status);

}  // namespace oauth
