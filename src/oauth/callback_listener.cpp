#include "oauth/callback_listener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "console/guarded.h"
#include "oauth/listener_socket.h"
#include "oauth/request_parser.h"

namespace oauth {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Retrying a failed accept at once would spin while descriptors are out.
constexpr Clock::duration kFirstAcceptPause = std::chrono::milliseconds(5);
constexpr Clock::duration kLongestAcceptPause = std::chrono::seconds(1);

// A whole reply for a request that could not be read; the connection closes.
std::string Refusal(http::status status) {
  std::string line = std::to_string(static_cast<unsigned>(status)) + " " + std::string(http::obsolete_reason(status));
  return "HTTP/1.1 " + line + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + line;
}

std::optional<http::status> RefusalStatus(beast::error_code ec, bool head_done) {
  if (ec == http::error::end_of_stream) return std::nullopt;  // closed between requests
  // A full buffer before the end of the head is a head over the limit too.
  if (!head_done && (ec == http::error::header_limit || ec == http::error::buffer_overflow)) {
    return http::status::request_header_fields_too_large;
  }
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  return http::status::bad_request;
}

// The socket, read for one request head: at most `allowance` bytes in all,
// and then the head is over the limit. Beast's own header limit counts only
// the part of a head not parsed yet, as it takes each complete field line
// as soon as it comes.
class HeadReader {
 public:
  HeadReader(tcp::socket& socket, std::size_t allowance) : socket_(socket), allowance_(allowance) {}

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    if (allowance_ == 0) {
      ec = http::error::header_limit;
      return 0;
    }
    std::size_t read = socket_.read_some(beast::buffers_prefix(allowance_, buffers), ec);
    allowance_ -= read;
    return read;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    std::size_t read = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return read;
  }

 private:
  tcp::socket& socket_;
  std::size_t allowance_;
};

}  // namespace

struct CallbackListener::State : std::enable_shared_from_this<State> {
  struct Connection {
    std::shared_ptr<tcp::socket> socket;
    bool active = false;  // a request is being read or answered
    Clock::time_point head_deadline = Clock::time_point::max();
  };

  std::shared_ptr<const Router> router;
  ListenerLimits limits;
  unsigned short port = 0;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  asio::steady_timer head_sweep{io};
  Clock::duration accept_pause{};  // used on the listener's loop only
  std::mutex mutex;
  std::map<unsigned long, Connection> connections;
  unsigned long next_id = 0;
  bool shutting_down = false;
  bool accept_waiting = false;  // for a connection to end, at the limit

  void Accept() {
    {
      std::lock_guard lock(mutex);
      if (shutting_down) return;
      if (connections.size() >= limits.connections) {
        accept_waiting = true;
        return;
      }
    }
    auto socket = std::make_shared<tcp::socket>(io);
    acceptor.async_accept(*socket, [self = shared_from_this(), socket](beast::error_code ec) {
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      if (ec) return self->AcceptAfterPause();
      self->accept_pause = {};
      self->Start(socket);
      self->Accept();
    });
  }

  // Out of descriptors, say: the pause doubles from a few milliseconds up to
  // a second, and a successful accept resets it.
  void AcceptAfterPause() {
    accept_pause = accept_pause == Clock::duration{} ? kFirstAcceptPause
                                                     : std::min(2 * accept_pause, kLongestAcceptPause);
    accept_retry.expires_after(accept_pause);
    accept_retry.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Accept();
    });
  }

  void Start(const std::shared_ptr<tcp::socket>& socket) {
    unsigned long id;
    {
      std::lock_guard lock(mutex);
      if (shutting_down) return;
      id = next_id++;
      connections[id] = {socket};
    }
    try {
      std::thread([self = shared_from_this(), socket, id] { self->RunConnection(*socket, id); }).detach();
    } catch (const std::exception&) {
      // No thread for it (thread or address-space limits): this connection is
      // closed when its socket is let go, and accepting goes on.
      Finish(id);
    }
  }

  void RunConnection(tcp::socket& socket, unsigned long id) {
    console::RunGuarded("callback connection", [&] { ServeConnection(socket, id); });
    // Also after an exception: the slot and the shutdown's count depend on it.
    console::RunGuarded("callback connection", [&] { Finish(id); });
  }

  void Finish(unsigned long id) {
    std::lock_guard lock(mutex);
    connections.erase(id);
    if (accept_waiting && !shutting_down) {
      accept_waiting = false;
      asio::post(io, [self = shared_from_this()] { self->Accept(); });
    }
  }

  // Closes the connections whose request head is late. Armed until the
  // shutdown, it also keeps the loop running while accepting waits.
  void SweepLateHeads() {
    auto period = std::clamp<Clock::duration>(limits.head_time / 10, std::chrono::milliseconds(1),
                                              std::chrono::seconds(1));
    head_sweep.expires_after(period);
    head_sweep.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      {
        std::lock_guard lock(self->mutex);
        if (self->shutting_down) return;
        auto now = Clock::now();
        for (auto& [id, connection] : self->connections) {
          if (connection.head_deadline > now) continue;
          connection.head_deadline = Clock::time_point::max();
          // Wakes the connection's blocked wait or read, which then ends.
          WakeConnection(*connection.socket);
        }
      }
      self->SweepLateHeads();
    });
  }

  // Idle from now on: the time for the next request's head starts.
  void AwaitRequest(unsigned long id) {
    std::lock_guard lock(mutex);
    auto& connection = connections[id];
    connection.active = false;
    connection.head_deadline = Clock::now() + limits.head_time;
  }

  // Marks the connection busy when a request begins; false once shutting down.
  bool BeginRequest(unsigned long id) {
    std::lock_guard lock(mutex);
    if (shutting_down) return false;
    connections[id].active = true;
    return true;
  }

  void HeadReceived(unsigned long id) {
    std::lock_guard lock(mutex);
    connections[id].head_deadline = Clock::time_point::max();
  }

  void ServeConnection(tcp::socket& socket, unsigned long id) {
    // At most the head limit: it must hold a whole head, a chunk-size line
    // with its extensions, or the trailer; body bytes pass on to the request.
    beast::flat_buffer buffer(limits.head_bytes);
    beast::error_code ec;
    for (;;) {
      AwaitRequest(id);
      // An idle connection waits here, where the shutdown may close it.
      if (buffer.size() == 0) {
        socket.wait(tcp::socket::wait_read, ec);
        if (ec) break;
      }
      if (!BeginRequest(id)) break;
      RequestParser parser(limits.head_bytes, limits.body_bytes);
      HeadReader head(socket, limits.head_bytes - std::min(buffer.size(), limits.head_bytes));
      http::read_header(head, buffer, parser, ec);
      if (!ec) {
        HeadReceived(id);
        http::read(socket, buffer, parser, ec);
      }
      if (ec) {
        if (auto status = RefusalStatus(ec, parser.is_header_done())) {
          asio::write(socket, asio::buffer(Refusal(*status)), ec);
        }
        break;
      }
      HttpRequest request = parser.Release();
      RoutedReply reply = router->Serve(request);
      reply.response.keep_alive(request.keep_alive());
      reply.response.prepare_payload();
      if (request.method() == http::verb::head) reply.response.body().clear();
      http::write(socket, reply.response, ec);
      if (reply.after_sent) reply.after_sent();
      if (ec || !reply.response.keep_alive()) break;
    }
    // Closed when the last owner lets go, after the entry has left the table,
    // so the shutdown never touches a descriptor that was reused.
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
};

CallbackListener::CallbackListener(std::shared_ptr<const Router> router, ListenerLimits limits)
    : state_(std::make_shared<State>()) {
  state_->router = std::move(router);
  state_->limits = limits;
}

CallbackListener::~CallbackListener() = default;

console::MaybeError CallbackListener::Listen(unsigned short port) {
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  const std::string prefix = "listen tcp 127.0.0.1:" + std::to_string(port) + ": ";
  beast::error_code ec;
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return console::Error{prefix + "socket: " + console::ContinuingSentence(ec.message())};
  ec = PrepareListenSocket(acceptor);
  if (ec) return console::Error{prefix + "setsockopt: " + console::ContinuingSentence(ec.message())};
  acceptor.bind(endpoint, ec);
  if (ec) return console::Error{prefix + "bind: " + console::ContinuingSentence(ec.message())};
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return console::Error{prefix + "listen: " + console::ContinuingSentence(ec.message())};
  state_->port = acceptor.local_endpoint(ec).port();
  return std::nullopt;
}

unsigned short CallbackListener::Port() const { return state_->port; }

void CallbackListener::Serve() {
  state_->Accept();
  state_->SweepLateHeads();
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
    state->accept_retry.cancel();
    state->head_sweep.cancel();
  });
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      for (auto& [id, connection] : state_->connections) {
        // Waking its blocked wait ends an idle connection's thread.
        if (!connection.active) WakeConnection(*connection.socket);
      }
      if (state_->connections.empty()) return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return console::Error{"context deadline exceeded"};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace oauth
