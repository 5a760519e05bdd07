#include "support/loopback_client.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <cstddef>
#include <utility>

namespace testing_support {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

constexpr std::chrono::seconds kLongestWait{10};

// The event loop of the clients made on this thread, while any of them lives.
std::shared_ptr<asio::io_context> ThreadLoop() {
  thread_local std::weak_ptr<asio::io_context> current;
  auto loop = current.lock();
  if (!loop) {
    loop = std::make_shared<asio::io_context>();
    current = loop;
  }
  return loop;
}

}  // namespace

struct LoopbackClient::Connection {
  explicit Connection(std::shared_ptr<asio::io_context> io) : loop(std::move(io)), socket(*loop) {}

  // Runs the operation that `start` begins with a handler of (error, bytes),
  // giving it `wait` to end; one still going then is cancelled, and ends
  // with operation_aborted.
  template <class Start>
  std::pair<error_code, std::size_t> Within(std::chrono::steady_clock::duration wait, Start start) {
    std::optional<std::pair<error_code, std::size_t>> result;
    start([&result](error_code ec, std::size_t bytes) { result.emplace(ec, bytes); });
    loop->restart();
    loop->run_for(wait);
    if (!result) {
      error_code ignored;
      socket.cancel(ignored);
      loop->restart();
      loop->run();
    }
    return *result;
  }

  // What the peer sent next, within the longest wait. Once a read has met
  // the end of the stream (or a reset), the event loop would wait for news
  // that never comes, so a later read is answered here as the system
  // answers it: the end again.
  std::pair<error_code, std::size_t> ReadSome(asio::mutable_buffer into) {
    if (ended) return {asio::error::eof, 0};
    auto read = Within(kLongestWait, [&](auto done) { socket.async_read_some(into, done); });
    if (read.first && read.first != asio::error::operation_aborted) ended = true;
    return read;
  }

  // What of `from` the peer took, within the longest wait; once it has
  // refused bytes, it refuses all later ones at once, as for ReadSome.
  std::pair<error_code, std::size_t> WriteSome(asio::const_buffer from) {
    if (broken) return {asio::error::broken_pipe, 0};
    auto written = Within(kLongestWait, [&](auto done) { socket.async_write_some(from, done); });
    if (written.first && written.first != asio::error::operation_aborted) broken = true;
    return written;
  }

  // Whether bytes or the end are there to read now, without waiting: a wait
  // hears only of what comes after it begins, and the event loop may have
  // heard of what came before.
  bool Arrived() {
    if (ended) return true;
    char byte = 0;
    error_code ec;
    socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
    return ec != asio::error::would_block && ec != asio::error::try_again;
  }

  std::shared_ptr<asio::io_context> loop;  // outlives the socket
  tcp::socket socket;
  bool ended = false;  // a read met the end of the stream, or a reset
  bool broken = false;  // a write failed
};

LoopbackClient::LoopbackClient(unsigned short port)
    : connection_(std::make_unique<Connection>(ThreadLoop())) {
  const tcp::endpoint peer(asio::ip::address_v4::loopback(), port);
  auto [ec, unused] = connection_->Within(kLongestWait, [&](auto done) {
    connection_->socket.async_connect(peer, [done](error_code connected) { done(connected, 0); });
  });
  connected_ = !ec;
  error_code ignored;  // for Arrived; the operations that wait are unaffected
  connection_->socket.non_blocking(true, ignored);
}

LoopbackClient::~LoopbackClient() = default;

bool LoopbackClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    auto [ec, sent] = connection_->WriteSome(asio::buffer(bytes.data(), bytes.size()));
    if (ec) return false;
    bytes.remove_prefix(sent);
  }
  return true;
}

bool LoopbackClient::Readable(std::chrono::milliseconds wait) {
  if (connection_->Arrived()) return true;
  auto [ec, unused] = connection_->Within(wait, [&](auto done) {
    connection_->socket.async_wait(tcp::socket::wait_read, [done](error_code ready) { done(ready, 0); });
  });
  return ec != asio::error::operation_aborted;
}

std::optional<Reply> LoopbackClient::ReadReply() {
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  parser.header_limit(1 << 20);  // a redirect's Location may be long
  boost::beast::error_code ec;
  std::array<char, 65536> chunk;
  for (;;) {
    if (!pending_.empty()) {
      size_t used = parser.put(asio::buffer(pending_), ec);
      pending_.erase(0, used);
      if (parser.is_done()) return Reply{parser.get().result_int(), parser.get().body()};
      if (ec && ec != http::error::need_more) return std::nullopt;
      if (!ec && used > 0) continue;
    }
    auto [read, got] = connection_->ReadSome(asio::buffer(chunk));
    if (read == asio::error::eof && parser.got_some()) {
      parser.put_eof(ec);  // a reply that runs to the end of the connection
      if (ec || !parser.is_done()) return std::nullopt;
      return Reply{parser.get().result_int(), parser.get().body()};
    }
    if (read) return std::nullopt;
    pending_.append(chunk.data(), got);
  }
}

bool LoopbackClient::Closed() {
  std::array<char, 65536> chunk;
  for (;;) {
    auto [ec, got] = connection_->ReadSome(asio::buffer(chunk));
    if (!ec) continue;
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
}

}  // namespace testing_support
