/*
 * Serves plain HTTP with one thread that accepts and one blocking thread per connection. Serve
 * reads a request, records it, asks the handler for a reply and writes that, then waits for the
 * client to finish. A single mutex guards both the recorded requests and the list of connections.
 * The destructor first ends accepting, then shuts down the sockets and joins their threads.
 */
#include "support/plain_http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <list>
#include <mutex>
#include <thread>

namespace testing_support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

}  // namespace

struct PlainHttpServer::Impl {
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread accept_thread;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::list<std::pair<std::shared_ptr<tcp::socket>, std::thread>> connections;

  void Serve(tcp::socket& socket) {
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // 64 << 20 is 67108864 bytes; a longer body makes the read fail, and the request is neither
    // recorded nor answered.
    parser.body_limit(64 << 20);
    beast::error_code ec;
    http::read(socket, buffer, parser, ec);
    if (ec) return;
    const auto& request = parser.get();
    RecordedRequest recorded;
    recorded.method = std::string(request.method_string());
    recorded.target = std::string(request.target());
    for (const auto& field : request) {
      std::string name(field.name_string());
      // The cast matters: tolower is undefined for a negative char.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      recorded.headers[name] = std::string(field.value());
    }
    recorded.body = request.body();
    {
      std::lock_guard lock(mutex);
      requests.push_back(recorded);
    }
    // Called after the lock is released, so a slow handler doesn't hold up other connections, and
    // one that calls Requests() doesn't deadlock.
    CannedReply canned = handler(recorded);
    if (canned.raw) {
      // Sent exactly as given, with no status line or headers added.
      asio::write(socket, asio::buffer(*canned.raw), ec);
    } else {
      http::response<http::string_body> reply{static_cast<http::status>(canned.status), 11};
      for (const auto& [name, value] : canned.headers) reply.set(name, value);
      reply.set(http::field::connection, "close");
      reply.body() = canned.body;
      // Needs the final body, from which it sets Content-Length.
      reply.prepare_payload();
      http::write(socket, reply, ec);
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
    // Lets the client read to the end before the connection goes.
    char ignored[4096];
    while (!ec) socket.read_some(asio::buffer(ignored), ec);
  }

  void Accept() {
    auto socket = std::make_shared<tcp::socket>(io);
    acceptor.async_accept(*socket, [this, socket](beast::error_code ec) {
      if (ec) return;
      {
        std::lock_guard lock(mutex);
        // The list and the thread share the socket, which therefore stays open after Serve
        // returns, until the destructor drops the list.
        connections.emplace_back(socket, std::thread([this, socket] { Serve(*socket); }));
      }
      Accept();
    });
  }
};

PlainHttpServer::PlainHttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  // Port 0 lets the system pick a free port, which is known only after bind.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Gives the io_context work before its thread starts; run() would otherwise return at once.
  impl_->Accept();
  impl_->accept_thread = std::thread([this] { impl_->io.run(); });
}

PlainHttpServer::~PlainHttpServer() {
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  // Once the accept thread has ended, the list can't grow.
  impl_->accept_thread.join();
  std::list<std::pair<std::shared_ptr<tcp::socket>, std::thread>> connections;
  {
    std::lock_guard lock(impl_->mutex);
    // Taken out under the lock but joined without it, because a connection thread may still need
    // the mutex to record its request.
    connections.swap(impl_->connections);
  }
  for (auto& [socket, thread] : connections) {
    beast::error_code ignored;
    // Wakes a thread blocked reading this socket, so that the join can finish.
    socket->shutdown(tcp::socket::shutdown_both, ignored);  // a client that never finished
    thread.join();
  }
}

std::uint16_t PlainHttpServer::port() const { return impl_->port; }

std::string PlainHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<RecordedRequest> PlainHttpServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace testing_support
