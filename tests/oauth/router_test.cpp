#include "oauth/router.h"

#include <gtest/gtest.h>

#include "oauth/callback_handler.h"

namespace oauth {
namespace {

namespace http = boost::beast::http;

HttpRequest Request(http::verb method, std::string target) {
  HttpRequest request{method, target, 11};
  return request;
}

TEST(CleanPath, RemovesEmptyDotAndDotDotSegments) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/oauth/callback", "/oauth/callback"}, {"", "/"},
      {"//oauth//callback", "/oauth/callback"}, {"/a/./b/../c", "/a/c"},
      {"/../..", "/"}, {"/a/b/", "/a/b/"}, {"/a/..//", "/"}, {"oauth", "/oauth"},
  };
  for (auto [path, clean] : cases) EXPECT_EQ(CleanPath(path), clean) << path;
}

TEST(Router, AnswersUnknownPathsWithNotFound) {
  Router router;
  router.Handle("/oauth/callback", [](const HttpRequest&) -> RoutedReply { throw; });
  for (auto target : {"/", "/oauth/callback/", "/oauth/callbackx?state=1"}) {
    auto reply = router.Serve(Request(http::verb::get, target)).response;
    EXPECT_EQ(reply.result_int(), 404u) << target;
    EXPECT_EQ(reply[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(reply["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(reply.body(), "404 page not found\n");
  }
}

TEST(Router, RedirectsNonCanonicalPathsPermanently) {
  Router router;
  auto reply = router.Serve(Request(http::verb::get, "/x/../oauth//callback?state=a")).response;
  EXPECT_EQ(reply.result_int(), 301u);
  EXPECT_EQ(reply[http::field::location], "/oauth/callback?state=a");
  EXPECT_EQ(reply.body(), "<a href=\"/oauth/callback?state=a\">Moved Permanently</a>.\n\n");
}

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

TEST(EscapeControlBytes, KeepsTextAndEscapesControls) {
  EXPECT_EQ(EscapeControlBytes("ok \xc3\xa9\x1b[2J\r\n\x7f"), "ok \xc3\xa9\\x1b[2J\\x0d\\x0a\\x7f");
}

}  // namespace
}  // namespace oauth
