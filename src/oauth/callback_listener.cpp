#include "oauth/callback_listener.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <map>
#include <mutex>
#include <thread>

namespace oauth {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Connection: close\r\n\r\n400 Bad Request";

}  // namespace

struct CallbackListener::State : std::enable_shared_from_this<State> {
  struct Connection {
    std::shared_ptr<tcp::socket> socket;
    bool active = false;
  };

  std::shared_ptr<const Router> router;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::mutex mutex;
  std::map<unsigned long, Connection> connections;
  unsigned long next_id = 0;
  bool shutting_down = false;

  void Accept() {
    auto socket = std::make_shared<tcp::socket>(io);
    acceptor.async_accept(*socket, [self = shared_from_this(), socket](beast::error_code ec) {
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      if (!ec) self->Start(socket);
      self->Accept();
    });
  }

  void Start(std::shared_ptr<tcp::socket> socket) {
    unsigned long id;
    {
      std::lock_guard lock(mutex);
      if (shutting_down) return;
      id = next_id++;
      connections[id] = {socket, false};
    }
    std::thread([self = shared_from_this(), socket, id] {
      self->ServeConnection(*socket, id);
      std::lock_guard lock(self->mutex);
      self->connections.erase(id);
    }).detach();
  }

  // Marks the connection busy when a request begins; false once shutting down.
  bool SetActive(unsigned long id, bool active) {
    std::lock_guard lock(mutex);
    if (shutting_down && active) return false;
    connections[id].active = active;
    return true;
  }

  void ServeConnection(tcp::socket& socket, unsigned long id) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      // An idle connection waits here, where the shutdown may close it.
      if (buffer.size() == 0) {
        socket.wait(tcp::socket::wait_read, ec);
        if (ec) break;
      }
      if (!SetActive(id, true)) break;
      http::request_parser<http::string_body> parser;
      http::read(socket, buffer, parser, ec);
      if (ec) {
        if (ec != http::error::end_of_stream) asio::write(socket, asio::buffer(kBadRequest), ec);
        break;
      }
      HttpRequest request = parser.release();
      RoutedReply reply = router->Serve(request);
      reply.response.keep_alive(request.keep_alive());
      reply.response.prepare_payload();
      if (request.method() == http::verb::head) reply.response.body().clear();
      http::write(socket, reply.response, ec);
      if (reply.after_sent) reply.after_sent();
      if (ec || !reply.response.keep_alive()) break;
      SetActive(id, false);
    }
    // Closed when the last owner lets go, after the entry has left the table,
    // so the shutdown never touches a descriptor that was reused.
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
};

CallbackListener::CallbackListener(std::shared_ptr<const Router> router)
    : state_(std::make_shared<State>()) {
  state_->router = std::move(router);
}

CallbackListener::~CallbackListener() = default;

console::MaybeError CallbackListener::Listen(unsigned short port) {
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  const std::string prefix = "listen tcp 127.0.0.1:" + std::to_string(port) + ": ";
  beast::error_code ec;
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return console::Error{prefix + "socket: " + console::ContinuingSentence(ec.message())};
  ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);  // not for programs we start
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) return console::Error{prefix + "bind: " + console::ContinuingSentence(ec.message())};
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return console::Error{prefix + "listen: " + console::ContinuingSentence(ec.message())};
  return std::nullopt;
}

void CallbackListener::Serve() {
  state_->Accept();
  state_->io.run();
}

console::MaybeError CallbackListener::Shutdown(std::chrono::steady_clock::duration limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  {
    std::lock_guard lock(state_->mutex);
    state_->shutting_down = true;
  }
  asio::post(state_->io, [state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      for (auto& [id, connection] : state_->connections) {
        // Waking its blocked wait ends an idle connection's thread.
        if (!connection.active) ::shutdown(connection.socket->native_handle(), SHUT_RDWR);
      }
      if (state_->connections.empty()) return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return console::Error{"context deadline exceeded"};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace oauth
