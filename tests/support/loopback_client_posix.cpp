/*
 * Speaks HTTP to a loopback port over one blocking socket, with the kernel's timeouts bounding its
 * reads and writes. Send pushes raw bytes, and ReadReply feeds what it receives to a parser until
 * a reply is whole. Bytes received past that reply stay in pending_ and start the next one. Closed
 * reads the socket directly and throws the bytes away.
 */
#include "support/loopback_client_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cerrno>

namespace testing_support {

namespace http = boost::beast::http;

LoopbackClient::LoopbackClient(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  // Set before connecting, because on Linux the send timeout bounds connect too.
  timeval limit{10, 0};
  setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool LoopbackClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A peer that has gone gives an error here; without MSG_NOSIGNAL, SIGPIPE would end the test
    // process.
    auto sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool LoopbackClient::Readable(std::chrono::milliseconds wait) {
  pollfd ready{fd_.get(), POLLIN, 0};
  // poll reports a hangup or an error even though only POLLIN is asked for, so the end counts as
  // well.
  return ::poll(&ready, 1, static_cast<int>(wait.count())) > 0;
}

std::optional<Reply> LoopbackClient::ReadReply() {
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  parser.header_limit(1 << 20);  // a redirect's Location may be long
  boost::beast::error_code ec;
  for (;;) {
    if (!pending_.empty()) {
      size_t used = parser.put(boost::asio::buffer(pending_), ec);
      // Only parsed bytes go; a header cut short stays, to be parsed again with what follows.
      pending_.erase(0, used);
      if (parser.is_done()) return Reply{parser.get().result_int(), parser.get().body()};
      if (ec && ec != http::error::need_more) return std::nullopt;
      if (!ec && used > 0) continue;
    }
    char chunk[65536];
    auto got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (got == 0 && parser.got_some()) {
      parser.put_eof(ec);  // a reply that runs to the end of the connection
      if (ec || !parser.is_done()) return std::nullopt;
      return Reply{parser.get().result_int(), parser.get().body()};
    }
    if (got <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<size_t>(got));
  }
}

bool LoopbackClient::Closed() {
  char chunk[65536];
  for (;;) {
    auto got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    // A receive that timed out fails with another errno, so a connection still open gives false.
    return got == 0 || errno == ECONNRESET;
  }
}

}  // namespace testing_support
