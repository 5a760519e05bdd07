/*
 * Checks routing on requests built in memory, with no listener or connection. Router::Serve
 * returns a Routed, which holds either a finished RoutedReply or a DeferredReply still to be run;
 * most router tests go through Answer, which accepts only the first. A path that is not in its
 * clean form is redirected, a clean one goes to its handler or gets 404. The helpers CleanPath,
 * RedirectReply and RequestParameter are also called directly.
 */
#include "oauth/listener/router.h"

#include <gtest/gtest.h>

namespace oauth::listener {
namespace {

namespace http = boost::beast::http;

// The 11 is HTTP/1.1 in Beast's notation. No field is set, not even Host, so a test adds the
// fields and body it depends on.
HttpRequest Request(http::verb method, std::string target) {
  HttpRequest request{method, target, 11};
  return request;
}

// The reply of a request that the router answers at once.
HttpResponse Answer(const Router& router, const HttpRequest& request) {
  Routed routed = router.Serve(request);
  // get_if gives null for deferred work. A function that returns a value cannot use ASSERT, so the
  // failure is recorded and an empty response lets the test run on.
  auto* reply = std::get_if<RoutedReply>(&routed);
  if (!reply) {
    ADD_FAILURE() << "deferred: " << request.target();
    return {};
  }
  return reply->response;
}

// In "/a/./b/../c" the "." goes and ".." takes "b" with it, leaving "/a/c". A ".." at the root
// stays at the root, a trailing slash is kept, and a path without a leading slash gets one.
TEST(CleanPath, RemovesEmptyDotAndDotDotSegments) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/oauth/callback", "/oauth/callback"},
      {"", "/"},
      {"//oauth//callback", "/oauth/callback"},
      {"/a/./b/../c", "/a/c"},
      {"/../..", "/"},
      {"/a/b/", "/a/b/"},
      {"/a/..//", "/"},
      {"oauth", "/oauth"},
  };
  for (auto [path, clean] : cases) EXPECT_EQ(CleanPath(path), clean) << path;
}

TEST(Router, AnswersUnknownPathsWithNotFound) {
  Router router;
  // A bare throw with no exception in flight calls std::terminate, so a wrong match would end the
  // whole test run. The targets below differ from the registered path by a slash or one letter: a
  // prefix is not a match.
  router.Handle("/oauth/callback", [](const HttpRequest&) -> RoutedReply { throw; });
  for (auto target : {"/", "/oauth/callback/", "/oauth/callbackx?state=1"}) {
    auto reply = Answer(router, Request(http::verb::get, target));
    EXPECT_EQ(reply.result_int(), 404u) << target;
    EXPECT_EQ(reply[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(reply["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(reply.body(), "404 page not found\n");
  }
}

// No handler is registered, so the redirect depends on the form of the path alone, not on whether
// its target exists. The query is carried over.
TEST(Router, RedirectsNonCanonicalPathsPermanently) {
  Router router;
  auto reply = Answer(router, Request(http::verb::get, "/x/../oauth//callback?state=a"));
  EXPECT_EQ(reply.result_int(), 301u);
  EXPECT_EQ(reply[http::field::location], "/oauth/callback?state=a");
  EXPECT_EQ(reply.body(), "<a href=\"/oauth/callback?state=a\">Moved Permanently</a>.\n\n");
}

// The redirect names the cleaned path, encoded, with one leading slash: never
// the original form (a loop) nor a "//host" that a browser would follow away.
TEST(Router, RedirectsToTheCleanedPathEncoded) {
  Router router;
  // The path is decoded, cleaned, then encoded again. "/%2F%2Fevil.example//x" decodes to
  // "///evil.example//x" and so becomes "/evil.example/x", while %5C, a backslash, separates
  // nothing and stays. %3F and %25 must stay encoded, or they would start a query or an escape.
  // The query passes through untouched, bad escapes included, and the absolute form loses its
  // scheme and host.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a%20b//c", "/a%20b/c"},
      {"//evil.example/%20", "/evil.example/%20"},
      {"/%2F%2Fevil.example//x", "/evil.example/x"},
      {"/%5C%5Cevil.example//", "/%5C%5Cevil.example/"},
      {"/%E2%82%AC/./%3F%25?q=^|%zz", "/%E2%82%AC/%3F%25?q=^|%zz"},
      {"/a//?", "/a/?"},
      {"http://127.0.0.1:14565//oauth/./callback?state=a", "/oauth/callback?state=a"},
  };
  for (auto [target, location] : cases) {
    auto reply = Answer(router, Request(http::verb::get, std::string(target)));
    EXPECT_EQ(reply.result_int(), 301u) << target;
    EXPECT_EQ(reply[http::field::location], location) << target;
    // Following the Location must end in 404, as there are no handlers; another 301 would mean
    // that the cleaned path is not stable.
    auto again = Answer(router, Request(http::verb::get, std::string(location)));
    EXPECT_EQ(again.result_int(), 404u) << location;
  }
}

// The Location a redirect would carry is bounded, and so the reply, whose
// body repeats it: beyond the bound, 414 and no Location at all.
TEST(Router, RefusesARedirectLongerThanTheLongestLocation) {
  Router router;
  const std::string path = "/oauth/callback?state=";
  const std::pair<std::size_t, unsigned> cases[] = {
      {kLongestLocation, 301}, {kLongestLocation + 1, 414}, {std::size_t{1} << 20, 414}};
  for (auto [length, status] : cases) {
    // The path with "?state=" is 22 bytes, and the padding brings the location to exactly the
    // given length. The request puts one more slash in front, which cleaning removes, so the limit
    // is tested on the Location and not on the longer target.
    std::string location = path + std::string(length - path.size(), 'a');
    auto reply = Answer(router, Request(http::verb::get, "/" + location));
    EXPECT_EQ(reply.result_int(), status) << length;
    if (status == 301) {
      EXPECT_EQ(reply[http::field::location], location);
    } else {
      EXPECT_EQ(reply.count(http::field::location), 0u);
      EXPECT_EQ(reply[http::field::content_type], "text/plain; charset=utf-8");
      EXPECT_EQ(reply.body(), "414 URI Too Long");
    }
  }
}

// A handler's deferred work comes back as such, for a worker to run.
TEST(Router, PassesOnAHandlersDeferredWork) {
  Router router;
  router.Handle("/slow", [](const HttpRequest& request) -> Routed {
    // The work runs after Serve has returned, when the temporary request passed to it below is
    // gone. It therefore copies the version; a captured reference to the request would dangle.
    return DeferredReply{[version = request.version()] {
      return RoutedReply{HttpResponse{http::status::accepted, version}, nullptr};
    }};
  });
  Routed routed = router.Serve(Request(http::verb::get, "/slow"));
  auto* work = std::get_if<DeferredReply>(&routed);
  ASSERT_TRUE(work);
  EXPECT_EQ((*work)().response.result_int(), 202u);
}

// Browsers leave bytes such as "|" or "^" unencoded; the absolute form is
// what HTTP/1.1 servers must accept. Only a bad "%" escape in the path, or a
// target without a path, misses the handler.
TEST(Router, RoutesByTheDecodedPathWhateverTheQueryHolds) {
  Router router;
  router.Handle("/oauth/callback", [](const HttpRequest& request) {
    HttpResponse reply{http::status::ok, request.version()};
    reply.body() = RequestParameter(request, "state");
    return RoutedReply{reply, nullptr};
  });
  // The last column is the decoded state on 200 and the error text on 404. "%63" is "c", so that
  // path matches. A "+" is a space in the query but a plain plus in the path, so
  // "/oauth/callback+" misses. The value runs past later "=" and "?" signs, and a state with a bad
  // escape reads as empty without changing the route.
  const std::tuple<std::string_view, unsigned, std::string_view> cases[] = {
      {"/oauth/callback?state=^`\\{}|\"&code=1", 200, "^`\\{}|\""},
      {"/oauth/callback?code=x&state=a+b%7C%C3%A9", 200, "a b|\xc3\xa9"},
      {"/oauth/%63allback?state=s", 200, "s"},
      {"/oauth/callback?state=a=b?c", 200, "a=b?c"},
      {"/oauth/callback?state=%zz", 200, ""},
      {"/oauth/callback", 200, ""},
      {"http://127.0.0.1:14565/oauth/callback?state=x|y", 200, "x|y"},
      {"HTTP://localhost/oauth/callback?state=z", 200, "z"},
      {"http://127.0.0.1:14565", 404, "404 page not found\n"},
      {"/oauth/callback%zz?state=s", 404, "404 page not found\n"},
      {"/oauth/callback+?state=s", 404, "404 page not found\n"},
      {"*", 404, "404 page not found\n"},
      {"oauth/callback?state=s", 404, "404 page not found\n"},
  };
  for (auto [target, status, body] : cases) {
    auto reply = Answer(router, Request(http::verb::get, std::string(target)));
    EXPECT_EQ(reply.result_int(), status) << target;
    EXPECT_EQ(reply.body(), body) << target;
  }
}

// The request's method decides what accompanies the Location: GET gets type and body, HEAD the
// same type without the body, and POST neither.
TEST(FailureRedirect, CarriesBodyForGetAndTypeForHead) {
  auto get = RedirectReply(Request(http::verb::get, "/oauth/callback"), "/", 307);
  EXPECT_EQ(get.result_int(), 307u);
  EXPECT_EQ(get[http::field::location], "/");
  EXPECT_EQ(get[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(get.body(), "<a href=\"/\">Temporary Redirect</a>.\n\n");
  auto head = RedirectReply(Request(http::verb::head, "/oauth/callback"), "/", 307);
  EXPECT_EQ(head[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(head.body(), "");
  auto post = RedirectReply(Request(http::verb::post, "/oauth/callback"), "/", 307);
  EXPECT_EQ(post.count(http::field::content_type), 0u);
  EXPECT_EQ(post.body(), "");
}

// The first of two equal names wins, and the query is used only for a name that the body lacks, as
// with "code". The body of a GET is ignored even when its type says it is a form.
TEST(RequestParameter, FormBodyComesBeforeQuery) {
  auto post = Request(http::verb::post, "/oauth/callback?state=query&code=q");
  post.set(http::field::content_type, "application/x-www-form-urlencoded; charset=utf-8");
  post.body() = "state=body+value&state=second";
  EXPECT_EQ(RequestParameter(post, "state"), "body value");
  EXPECT_EQ(RequestParameter(post, "code"), "q");
  EXPECT_EQ(RequestParameter(post, "missing"), "");
  auto get = Request(http::verb::get, "/oauth/callback?state=query");
  get.body() = "state=body";
  get.set(http::field::content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(RequestParameter(get, "state"), "query");
}

TEST(RequestParameter, ReadsWhatBrowsersSend) {
  struct Case {
    http::verb method;
    std::string_view target, content_type, body, state;
  };
  // A pair with a bad escape is dropped as if absent: "state=%zz" in the body falls back to the
  // query, and "state=%2&state=S" gives "S". The form type is recognised in any letter case, with
  // blanks around it and with parameters; under text/plain the body is not read. PATCH reads its
  // body as POST does.
  const Case cases[] = {
      {http::verb::get, "/oauth/callback?state=^`\\{}|\"", "", "", "^`\\{}|\""},
      {http::verb::post, "/oauth/callback?state=query", "application/x-www-form-urlencoded", "state=a b|{}",
       "a b|{}"},
      {http::verb::post, "/oauth/callback?state=query", "Application/X-WWW-Form-Urlencoded", "state=body",
       "body"},
      {http::verb::patch, "/oauth/callback?state=query", " application/x-www-form-urlencoded ;charset=utf-8",
       "state=^", "^"},
      {http::verb::post, "/oauth/callback?state=query", "application/x-www-form-urlencoded", "state=%zz",
       "query"},
      // A bad escape elsewhere costs only its own pair.
      {http::verb::post, "/oauth/callback?state=query", "application/x-www-form-urlencoded",
       "state=body&x=%zz", "body"},
      {http::verb::get, "/oauth/callback?state=S&code=X&junk=%zz", "", "", "S"},
      {http::verb::get, "/oauth/callback?state=%2&state=S", "", "", "S"},
      {http::verb::post, "/oauth/callback?state=query", "text/plain", "state=body", "query"},
      {http::verb::get, "http://127.0.0.1:14565/oauth/callback?state=abs%7C", "", "", "abs|"},
  };
  for (const auto& c : cases) {
    auto request = Request(c.method, std::string(c.target));
    // An empty type stands for a request without the field, not for a field with an empty value.
    if (!c.content_type.empty()) request.set(http::field::content_type, c.content_type);
    request.body() = c.body;
    EXPECT_EQ(RequestParameter(request, "state"), c.state) << c.target << " " << c.body;
  }
}
}  // namespace
}  // namespace oauth::listener
