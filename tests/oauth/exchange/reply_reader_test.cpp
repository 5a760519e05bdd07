// A proxy's reply to CONNECT, read as the head alone: whatever follows a
// success is the tunnel's.
#include "oauth/exchange/reply_reader.h"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace oauth::exchange {
namespace {

// The bytes, as much of them as is asked for at each read.
class BytesSource final : public ReplySource {
 public:
  // Borrows the bytes instead of copying them, so the string passed in must outlive the source;
  // the tests pass text held in their case arrays.
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  size_t ReadSome(char* data, size_t size, boost::system::error_code& ec) override {
    // Once the text is used up, a read gives no bytes and eof. The reader turns that into "end of
    // stream" when nothing came at all, and into "partial message" when a head had begun.
    if (bytes_.empty()) {
      ec = boost::asio::error::eof;
      return 0;
    }
    // A read with a large buffer gets everything that is left, so bytes behind a head can arrive
    // together with it.
    size_t n = std::min(size, bytes_.size());
    std::memcpy(data, bytes_.data(), n);
    bytes_.remove_prefix(n);
    ec = {};
    return n;
  }

 private:
  std::string_view bytes_;
};

TEST(TunnelReply, ReadsTheStatusOfTheFinalHead) {
  struct Case {
    std::string raw;
    unsigned status;
    std::string status_text;
  };
  // The 100 Continue case holds two heads: the interim one is passed over and the 200 behind it is
  // the answer.
  const Case cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", 200, "200 Connection established"},
      {"HTTP/1.0 200\r\nProxy-Agent: p\r\n\r\n", 200, "200"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 200, "200 OK"},
      // A refusal's body is left unread.
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
       "Content-Length: 5\r\n\r\nhello",
       407, "407 Proxy Authentication Required"},
      {"HTTP/1.1 403 Access violation\r\nContent-Type: text/html\r\n\r\n<html>", 403, "403 Access violation"},
  };
  for (const auto& c : cases) {
    BytesSource source(c.raw);
    auto reply = ReadTunnelReply(source);
    ASSERT_TRUE(reply) << c.raw << "\n=> " << reply.error().text;
    EXPECT_EQ(reply.value().status, c.status) << c.raw;
    EXPECT_EQ(reply.value().status_text, c.status_text) << c.raw;
    EXPECT_EQ(reply.value().body, "") << c.raw;
  }
}

TEST(TunnelReply, RefusesWhatIsNoCompleteHeadOrSpeaksForTheServer) {
  struct Case {
    std::string raw;
    std::string error;
  };
  // After a success, three bytes behind the blank line are enough to refuse the reply, while the
  // refusals in the test above may carry a body.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n\x16\x03\x03",
       "read tunnel reply: the proxy sent data before the tunnel was used"},
      {"HTTP/1.1 200 OK\r\n", "read tunnel reply: partial message"},
      {"", "read tunnel reply: end of stream"},
      {"SSH-2.0-OpenSSH\r\n\r\n", "read tunnel reply: bad version"},
  };
  for (const auto& c : cases) {
    BytesSource source(c.raw);
    auto reply = ReadTunnelReply(source);
    ASSERT_FALSE(reply) << c.raw;
    EXPECT_EQ(reply.error().text, c.error) << c.raw;
  }
}

}  // namespace
}  // namespace oauth::exchange
