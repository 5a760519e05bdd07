#include "oauth/exchange/reply_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace oauth::exchange {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using beast::error_code;
using beast::string_view;

// Beast's parser, keeping only what the exchange reads: the status line as
// sent, the head's first Content-Type, and the body up to kMaxReplyBody
// bytes. Nothing is reserved for an announced length, and fields, chunk
// extensions and trailers are not stored.
class ReplyParser final : public http::basic_parser<false> {
 public:
  ReplyParser() {
    header_limit(static_cast<std::uint32_t>(kMaxReplyHead));
    body_limit(boost::none);  // the body is cut, not refused
  }

  unsigned status = 0;
  std::string reason;
  std::optional<std::string> content_type;
  std::string body;

 private:
  void on_request_impl(http::verb, string_view, string_view, int, error_code&) override {}
  void on_response_impl(int code, string_view reason_phrase, int, error_code&) override {
    status = static_cast<unsigned>(code);
    reason = std::string(reason_phrase);
  }
  void on_field_impl(http::field name, string_view, string_view value, error_code&) override {
    // Trailer fields arrive after the head and do not describe the body.
    if (name == http::field::content_type && !content_type && !is_header_done()) {
      content_type = std::string(value);
    }
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  size_t on_body_impl(string_view piece, error_code&) override { return Keep(piece); }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, string_view piece, error_code&) override { return Keep(piece); }
  void on_finish_impl(error_code&) override {}

  size_t Keep(string_view piece) {
    size_t room = kMaxReplyBody - std::min(body.size(), kMaxReplyBody);
    body.append(piece.data(), std::min(room, piece.size()));
    return piece.size();  // the rest is read and dropped
  }
};

// Beast reads from a SyncReadStream; this one draws on a ReplySource.
class SourceStream {
 public:
  explicit SourceStream(ReplySource& source) : source_(source) {}

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers, error_code& ec) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      asio::mutable_buffer piece = *it;
      if (piece.size() != 0) return source_.ReadSome(static_cast<char*>(piece.data()), piece.size(), ec);
    }
    ec = {};
    return 0;
  }
  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers) {
    error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  ReplySource& source_;
};

// Beast wants a space after the status code even when no reason phrase
// follows ("HTTP/1.1 400 \r\n"), and refuses the line without it, which some
// servers send. There is no parser option for this, so the space is put
// into the buffered line, in front of the line end, before Beast parses it
// again. True when the buffer starts with such a line and was changed.
bool AddMissingReasonSeparator(beast::flat_buffer& buffer) {
  constexpr std::string_view kShape = "HTTP/#.# ###\r";  // '#': a digit
  constexpr size_t kSpaceAt = 12;
  std::string_view start(static_cast<const char*>(buffer.data().data()), buffer.size());
  if (start.size() < kShape.size() || buffer.size() >= buffer.max_size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool fits = kShape[i] == '#' ? start[i] >= '0' && start[i] <= '9' : start[i] == kShape[i];
    if (!fits) return false;
  }
  size_t size = buffer.size();
  buffer.prepare(1);
  buffer.commit(1);  // one more byte at the end, filled by the move below
  char* bytes = static_cast<char*>(buffer.data().data());
  std::memmove(bytes + kSpaceAt + 1, bytes + kSpaceAt, size - kSpaceAt);
  bytes[kSpaceAt] = ' ';
  return true;
}

std::string BodyReason(const error_code& ec) {
  // Only a chunk line or the trailers can fill the buffer once the head is read.
  if (ec == http::error::buffer_overflow) {
    return "read body: chunk line or trailers longer than " + std::to_string(kMaxReplyHead) + " bytes";
  }
  return StepFailure("read body", ec);
}

// A reply being read from a source: the stream, the bytes read ahead, the
// parser and what has been taken from it.
struct ReplyRead {
  explicit ReplyRead(ReplySource& source) : stream(source), buffer(kMaxReplyHead) {}

  // Reads heads until the final one, after any interim replies (100
  // Continue, 103 Early Hints, ...), which carry no body and precede it on
  // the same connection; the reply gets its status and content type.
  base::MaybeError ReadFinalHead(std::string_view step) {
    bool reason_sent = true;
    do {
      error_code ec;
      parser.emplace();
      reason_sent = true;
      http::read_header(stream, buffer, *parser, ec);
      if (ec == http::error::bad_status && AddMissingReasonSeparator(buffer)) {
        parser.emplace();
        reason_sent = false;
        http::read_header(stream, buffer, *parser, ec);
      }
      if (ec) return base::Error{StepFailure(step, ec)};
    } while (parser->status / 100 == 1);

    reply.status = parser->status;
    char code[4];
    std::snprintf(code, sizeof code, "%03u", parser->status % 1000);  // Beast takes exactly three digits
    reply.status_text = reason_sent ? std::string(code) + " " + parser->reason : std::string(code);
    reply.content_type = parser->content_type;
    return std::nullopt;
  }

  SourceStream stream;
  beast::flat_buffer buffer;
  std::optional<ReplyParser> parser;
  HttpReply reply;
};

}  // namespace

base::Result<HttpReply> ReadReply(ReplySource& source) {
  ReplyRead read(source);
  if (auto failure = read.ReadFinalHead("read reply")) return *failure;
  HttpReply& reply = read.reply;
  ReplyParser& parser = *read.parser;
  while (!parser.is_done() && parser.body.size() < kMaxReplyBody) {
    error_code ec;
    http::read_some(read.stream, read.buffer, parser, ec);
    if (ec) {
      reply.body_error = BodyReason(ec);
      break;
    }
  }
  reply.body = std::move(parser.body);
  return std::move(reply);
}

base::Result<HttpReply> ReadTunnelReply(ReplySource& source) {
  ReplyRead read(source);
  if (auto failure = read.ReadFinalHead("read tunnel reply")) return *failure;
  // Over an open tunnel the server speaks only once the client has: any
  // byte already here would be taken for the server's.
  if (read.reply.status / 100 == 2 && read.buffer.size() != 0) {
    return base::Error{"read tunnel reply: the proxy sent data before the tunnel was used"};
  }
  return std::move(read.reply);
}

std::string StepFailure(std::string_view step, const boost::system::error_code& ec) {
  return std::string(step) + ": " + base::ContinuingSentence(ec.message());
}

}  // namespace oauth::exchange
