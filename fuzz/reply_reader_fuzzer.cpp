// Raw bytes of a token endpoint's reply through the client's reply reader
// (Beast's parser: interim replies, chunks, extensions, trailers, limits)
// and then the token reply reader. The first byte sets how many bytes each
// read returns, so that every element of the reply gets split somewhere.
#include <boost/asio/error.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "oauth/exchange/reply_reader.h"
#include "oauth/exchange/token_reply.h"

namespace {

class PiecewiseSource final : public oauth::exchange::ReplySource {
 public:
  PiecewiseSource(std::string_view bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
  size_t ReadSome(char* data, size_t size, boost::system::error_code& ec) override {
    if (bytes_.empty()) {
      ec = boost::asio::error::eof;
      return 0;
    }
    size_t n = std::min({size, piece_, bytes_.size()});
    std::memcpy(data, bytes_.data(), n);
    bytes_.remove_prefix(n);
    ec = {};
    return n;
  }

 private:
  std::string_view bytes_;
  size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] == 0 ? 65536 : data[0];
  PiecewiseSource source(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), piece);
  auto reply = oauth::exchange::ReadReply(source);
  if (!reply) return 0;
  if (reply.value().body.size() > oauth::exchange::kMaxReplyBody) __builtin_trap();
  auto token = oauth::exchange::ReadTokenReply(reply.value(), std::chrono::system_clock::now());
  if (token && token.value().AccessToken.empty()) __builtin_trap();
  return 0;
}
