#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/error.h"

namespace oauth::listener {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// A reply and what to do once it has been sent.
struct RoutedReply {
  HttpResponse response;
  std::function<void()> after_sent;
};

// Work that may take its time (a token request, a wait): the listener runs
// it on one of its workers, and it gives the reply.
using DeferredReply = std::function<RoutedReply()>;

// A handler's answer: the reply at once, or the work that makes it.
using Routed = std::variant<RoutedReply, DeferredReply>;

// A request target cut into its path and query, both still encoded, as views
// into the target. The path is what comes before the first "?" (of an
// absolute-form target, its path part), the query what follows it.
struct RequestTarget {
  std::string_view path;
  std::optional<std::string_view> query;
};

// Fails for a target that is neither a path nor an absolute address with a
// host, as Boost.URL reads it (such as "*").
base::Result<RequestTarget> SplitTarget(std::string_view target);

// "%XX" as a byte, every other byte as itself ("+" too, as in any path); a
// bad "%" escape is an error.
base::Result<std::string> DecodePath(std::string_view encoded_path);

// The path in canonical form: one leading slash, no empty, "." or ".."
// segments, a trailing slash kept.
std::string CleanPath(std::string_view path);

// Serves requests by exact path; every other path gets the not-found reply,
// and a path that is not canonical a redirect to its canonical form (414
// when that would be longer than kLongestLocation). The listener serves on
// its one thread, which reads every request: a handler answers at once
// only what is quick and never waits, and returns the rest as DeferredReply.
class Router {
 public:
  using Handler = std::function<Routed(const HttpRequest&)>;
  void Handle(std::string path, Handler handler);
  Routed Serve(const HttpRequest& request) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// The first value of the parameter: from a form body (POST, PUT, PATCH)
// before the query; empty when absent.
std::string RequestParameter(const HttpRequest& request, const std::string& name);

// 404 with the text body "404 page not found\n", for any path no handler has.
HttpResponse NotFoundReply(const HttpRequest& request);
// A redirect with a short HTML body for GET, as browsers expect.
HttpResponse RedirectReply(const HttpRequest& request, std::string location, unsigned status);

// The longest Location a redirect carries, as the longest request line that
// common servers take: it bounds the reply, the body repeats it.
inline constexpr std::size_t kLongestLocation = std::size_t{8} << 10;

}  // namespace oauth::listener
