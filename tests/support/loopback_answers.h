#pragma once

// How a LoopbackServer answers the one request of a connection, the same on
// a plain socket and over TLS; for the server's own files.

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace testing_support {

// The requests that one server has read, and its handler's answers to them.
class LoopbackAnswers {
 public:
  explicit LoopbackAnswers(LoopbackServer::Handler handler) : handler_(std::move(handler)) {}

  // Reads one request from the stream, notes it, and writes the handler's
  // reply. Returns once the reply is out or the stream fails; a reply held
  // open returns only once the server stops.
  template <class Stream>
  void AnswerOne(Stream& stream) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxRequestBody);
    boost::system::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec) return;
    CannedReply canned = Note(parser.get());
    if (canned.hold_open) {
      WaitForStop();
    } else if (canned.raw) {
      WriteRaw(stream, *canned.raw);
    } else {
      auto reply = ProperReply(canned);
      http::write(stream, reply, ec);
    }
  }

  // Lets go of the requests held open, and holds no later one.
  void Stop();
  std::vector<RecordedRequest> Requests() const;

 private:
  static constexpr std::uint64_t kMaxRequestBody = 64 << 20;

  // Records the request and returns the handler's reply to it.
  CannedReply Note(const boost::beast::http::request<boost::beast::http::string_body>& request);
  void WaitForStop();
  static boost::beast::http::response<boost::beast::http::string_body> ProperReply(const CannedReply& canned);
  // The filler repeated to about 64 KiB, so that even a long reply is
  // written a block at a time from little memory.
  static std::string FillerBlock(const std::string& filler);

  template <class Stream>
  static void WriteRaw(Stream& stream, const RawBytes& raw) {
    namespace asio = boost::asio;
    boost::system::error_code ec;
    asio::write(stream, asio::buffer(raw.head), ec);
    if (!raw.filler.empty()) {
      const std::string block = FillerBlock(raw.filler);
      const std::uint64_t per_block = block.size() / raw.filler.size();
      for (std::uint64_t left = raw.filler_times; !ec && left > 0;) {
        std::uint64_t times = std::min(left, per_block);
        asio::write(stream, asio::buffer(block.data(), times * raw.filler.size()), ec);
        left -= times;
      }
    }
    if (!ec) asio::write(stream, asio::buffer(raw.tail), ec);
  }

  LoopbackServer::Handler handler_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  bool stopping_ = false;
  std::condition_variable stopped_;
};

}  // namespace testing_support
