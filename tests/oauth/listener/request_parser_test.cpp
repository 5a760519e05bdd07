/*
 * Feeds complete requests to RequestParser from memory, without a socket, and checks either the
 * error that put reports or the request that Release hands over. Each case takes a new parser,
 * makes it eager and passes all its bytes in a single put.
 */
#include "oauth/listener/request_parser.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include <cstddef>
#include <string>

namespace oauth::listener {
namespace {

namespace http = boost::beast::http;

TEST(RequestParser, KeepsTheRequestLineBodyAndFirstContentTypeOnly) {
  RequestParser parser(size_t{1} << 20, size_t{1} << 20);
  // Beast's parser stops after the header unless it is eager; without this the one put would leave
  // the body unread and is_done would be false.
  parser.eager(true);
  // Content-Type comes three times, the last in the trailer, and only the first may remain. The
  // chunk line "3;ext" is a size of three with an extension, so the body is "abc" alone.
  const std::string raw =
      "BREW /x?y=|^ HTTP/1.1\r\nHost: h\r\nCookie: c\r\nContent-Type: A/B\r\nContent-Type: c/d\r\n"
      "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n3;ext\r\nabc\r\n0\r\nContent-Type: e/f\r\n\r\n";
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(raw), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(parser.is_done());
  HttpRequest request = parser.Release();
  EXPECT_EQ(request.method_string(), "BREW");
  EXPECT_EQ(request.target(), "/x?y=|^");
  EXPECT_EQ(request.version(), 11u);
  EXPECT_EQ(request.body(), "abc");
  EXPECT_EQ(request[http::field::content_type], "A/B");
  EXPECT_EQ(request.count(http::field::content_type), 1u);
  EXPECT_EQ(request.count(http::field::cookie), 0u);
  // HTTP/1.1 keeps a connection by default, so false shows that "Connection: close" took effect.
  EXPECT_FALSE(request.keep_alive());
}

// A body in a coding the listener cannot read has no length it can trust.
TEST(RequestParser, RefusesEveryTransferCodingButChunkedAlone) {
  // The last two entries hold a line break, which gives the request two Transfer-Encoding fields:
  // chunked is refused there in either order.
  const char* codings[] = {"xchunked",
                           "chunked, identity",
                           "gzip, chunked",
                           "chunked, chunked",
                           "identity",
                           "",
                           "chunked;q=1",
                           "chunked\r\nTransfer-Encoding: gzip",
                           "gzip\r\nTransfer-Encoding: chunked"};
  for (const char* coding : codings) {
    RequestParser parser(size_t{1} << 20, size_t{1} << 20);
    parser.eager(true);
    const std::string raw =
        std::string("POST /x HTTP/1.1\r\nTransfer-Encoding: ") + coding + "\r\n\r\n0\r\n\r\n";
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(raw), ec);
    EXPECT_EQ(ec, http::error::bad_transfer_encoding) << coding;
  }
  // Letter case, blanks and empty list elements do not matter: " ,chunked, " still names one
  // coding.
  for (const char* coding : {"chunked", "Chunked", " ,chunked, "}) {
    RequestParser parser(size_t{1} << 20, size_t{1} << 20);
    parser.eager(true);
    const std::string raw = std::string("POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: ") + coding +
                            "\r\n\r\n1\r\nb\r\n0\r\n\r\n";
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(raw), ec);
    ASSERT_FALSE(ec) << coding << ": " << ec.message();
    EXPECT_EQ(parser.Release().body(), "b") << coding;
  }
}

}  // namespace
}  // namespace oauth::listener
