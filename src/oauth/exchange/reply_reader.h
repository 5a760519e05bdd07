#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oauth::exchange {

// The parts of an HTTP reply that the token exchange reads.
struct HttpReply {
  unsigned status = 0;
  std::string status_text;  // "400 Bad Request": the code and the reason phrase as the server sent them
  std::optional<std::string> content_type;
  std::string body;  // at most kMaxReplyBody bytes
  std::optional<std::string> body_error;  // the body could not be read to its end
};

// Only this much of a reply's body is read; the rest is ignored.
inline constexpr size_t kMaxReplyBody = 1 << 20;

// The longest head, chunk line (size and extensions) or trailer section a
// reply may have: each must be held whole before it can be parsed, so this
// bounds what a reply can make the reader keep besides the body.
inline constexpr size_t kMaxReplyHead = 1 << 20;

// Where a reply's bytes come from: a socket, a TLS stream, a buffer.
class ReplySource {
 public:
  virtual ~ReplySource() = default;
  // Reads at least one byte, or fails; boost::asio::error::eof at the end.
  virtual size_t ReadSome(char* data, size_t size, boost::system::error_code& ec) = 0;
};

// Reads the final reply, after any interim (1xx) ones. Fails with
// "read reply: reason" when no complete head arrives; a body that breaks off
// or cannot be parsed sets body_error instead. Memory stays within the two
// limits above whatever the reply announces or sends.
base::Result<HttpReply> ReadReply(ReplySource& source);

// Reads the head of a proxy's reply to CONNECT: status and reason, after
// any interim replies; what follows is the tunnel, or a body nobody reads.
// Fails with "read tunnel reply: reason" when no complete head arrives, or
// when a success reply is followed by bytes the tunnel's peer never sent.
base::Result<HttpReply> ReadTunnelReply(ReplySource& source);

// "STEP: reason": a failure that names the step that failed, the reason in
// lower case to read as one sentence with it.
std::string StepFailure(std::string_view step, const boost::system::error_code& ec);

}  // namespace oauth::exchange
