/*
 * Answers HTTP requests with a fixed run of bytes, using blocking sockets and threads. The
 * constructor prepares the filler and starts listening, then one thread accepts connections and
 * gives each a thread of its own. That thread reads one whole request, writes the scripted reply
 * and closes its sending side. The destructor unblocks and joins the accept thread first, so that
 * no connection can be added while it ends the others.
 */
#include "support/raw_reply_server.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace testing_support {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

}  // namespace

struct RawReplyServer::Impl {
  RawReplyScript script;
  std::string filler_block;  // the filler repeated, written a block at a time
  std::uint64_t fillers_per_block = 0;
  std::uint16_t port = 0;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread accept_thread;
  std::mutex mutex;
  // Open until the server goes, so that the descriptors shut down then are never reused.
  std::list<std::pair<std::shared_ptr<tcp::socket>, std::thread>> connections;
  std::atomic<int> requests{0};
  std::atomic<bool> stopping{false};

  void Serve(tcp::socket& socket) {
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    http::read(socket, buffer, parser, ec);
    if (ec) return;
    // Counted once the request is read whole and before the first reply byte, so a client that has
    // seen any of the reply finds its request in Requests().
    ++requests;
    asio::write(socket, asio::buffer(script.head), ec);
    // A 3-byte filler makes a block of 21846 repeats (65538 bytes); 50000 repeats then go out as
    // 21846, 21846 and 6308. A failed write, as when the client has gone, ends the loop.
    for (std::uint64_t left = script.filler_times; !ec && left > 0;) {
      std::uint64_t times = std::min(left, fillers_per_block);
      asio::write(socket, asio::buffer(filler_block.data(), times * script.filler.size()), ec);
      left -= times;
    }
    if (!ec) asio::write(socket, asio::buffer(script.tail), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
  }

  void AcceptLoop() {
    while (!stopping) {
      auto socket = std::make_shared<tcp::socket>(io);
      boost::system::error_code ec;
      acceptor.accept(*socket, ec);
      if (ec) return;
      std::lock_guard lock(mutex);
      connections.emplace_back(socket, std::thread([this, socket] { Serve(*socket); }));
    }
  }
};

RawReplyServer::RawReplyServer(RawReplyScript script) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  // With an empty filler fillers_per_block stays 0, and Serve would subtract 0 from its count for
  // ever.
  if (impl_->script.filler.empty()) impl_->script.filler_times = 0;
  while (!impl_->script.filler.empty() && impl_->filler_block.size() < 64 * 1024) {
    impl_->filler_block += impl_->script.filler;
    ++impl_->fillers_per_block;
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Port 0 lets the system choose, so the number is known only after the bind; Url() needs it.
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->AcceptLoop(); });
}

RawReplyServer::~RawReplyServer() {
  impl_->stopping = true;
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);  // wakes the blocked accept
  impl_->accept_thread.join();
  std::list<std::pair<std::shared_ptr<tcp::socket>, std::thread>> connections;
  {
    std::lock_guard lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  for (auto& [socket, thread] : connections) {
    ::shutdown(socket->native_handle(), SHUT_RDWR);  // ends a read or a write still going
    thread.join();
  }
}

std::string RawReplyServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

int RawReplyServer::Requests() const { return impl_->requests; }

}  // namespace testing_support
