#include "oauth/listener/callback_listener.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "console/guarded.h"
#include "oauth/listener/descriptor_limit.h"
#include "oauth/listener/listener_socket.h"
#include "oauth/listener/request_parser.h"
#include "oauth/listener/worker_pool.h"

namespace oauth::listener {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Retrying a failed accept at once would spin while descriptors are out.
constexpr Clock::duration kFirstAcceptPause = std::chrono::milliseconds(5);
constexpr Clock::duration kLongestAcceptPause = std::chrono::seconds(1);
constexpr std::size_t kReadSize = std::size_t{64} << 10;
constexpr std::size_t kAcceptsPerTurn = 64;
// What a connection may hold without drawing on the shared bytes: a head
// and a body of one read each, so that a short request always fits.
constexpr std::size_t kOwnBytes = 2 * kReadSize;
// Descriptors kept for what is not a connection: the standard streams, the
// event loop's three and the listening socket, and later the key file, a
// token request per worker with its name lookup, the browser launcher and
// the trusted certificates, with room to spare.
constexpr std::size_t kReservedDescriptors = 32;

// The connections the listener may hold open: as configured, and fewer
// where the descriptor limit leaves less beside the reserve; never none.
std::size_t ConnectionLimit(std::size_t configured) {
  auto descriptors = DescriptorLimit();
  if (!descriptors) return configured;
  std::size_t spare = *descriptors > kReservedDescriptors ? *descriptors - kReservedDescriptors : 0;
  return std::max<std::size_t>(1, std::min(spare, configured));
}

bool OutOfDescriptors(beast::error_code ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

// How the request shapes its reply, kept once the request itself has gone
// to its handler.
struct ReplyShape {
  bool keep_alive = false;
  bool head = false;
};

RoutedReply Finished(RoutedReply routed, ReplyShape shape) {
  routed.response.keep_alive(shape.keep_alive);
  routed.response.prepare_payload();
  if (shape.head) routed.response.body().clear();
  return routed;
}

// Empty lines before a request line are ignored (RFC 9112, section 2.2).
// False while the buffer ends in a CR whose LF may yet come.
bool SkipEmptyLines(beast::flat_buffer& buffer) {
  for (;;) {
    auto bytes = static_cast<const char*>(buffer.data().data());
    std::string_view start(bytes, std::min<std::size_t>(buffer.size(), 2));
    if (start == "\r\n") {
      buffer.consume(2);
    } else {
      return start != "\r";
    }
  }
}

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

// Where a connection is with its current request.
enum class Phase {
  kIdle,      // waiting for a request's first byte
  kReading,   // part of a request is in
  kServing,   // the request is with a worker: its handler, or what runs once its reply is sent
  kReplying,  // the reply is being sent
};

// Touched on the listener's thread only; a worker only carries it along.
struct Connection {
  Connection(asio::io_context& io, std::size_t buffer_limit) : socket(io), deadline(io), buffer(buffer_limit) {}

  tcp::socket socket;
  asio::steady_timer deadline;  // of the current phase; none while serving
  // At most the head limit: it must hold a whole head, a chunk-size line
  // with its extensions, or the trailer; body bytes pass on to the request.
  beast::flat_buffer buffer;
  std::optional<RequestParser> parser;
  // What the head may still take from the socket. Beast's own header limit
  // counts only the part of a head not parsed yet, as it takes each
  // complete field line as soon as it comes.
  std::size_t head_allowance = 0;
  // What its buffer and request body hold beyond kOwnBytes, counted against
  // the shared bytes.
  std::size_t shared = 0;
  Phase phase = Phase::kIdle;
  // When the current wait on the client began: for a request, or for it to
  // take its reply. The longest waiting gives up its slot first.
  Clock::time_point since;
  HttpResponse response;
  std::string refusal;
  bool open = true;
};

using ConnectionPtr = std::shared_ptr<Connection>;

}  // namespace

struct CallbackListener::State : std::enable_shared_from_this<State> {
  // Throws when the event loop cannot be made (no descriptors for it).
  State(std::shared_ptr<const Router> routes, ListenerLimits given)
      : router(std::move(routes)), limits(given), connection_limit(ConnectionLimit(given.connections)) {}

  std::shared_ptr<const Router> router;
  ListenerLimits limits;
  std::size_t connection_limit;
  unsigned short port = 0;
  asio::io_context io;
  tcp::acceptor acceptor{io};

  // The listener thread's own.
  asio::steady_timer accept_retry{io};
  asio::steady_timer yield_check{io};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> running;
  std::set<ConnectionPtr> connections;
  std::size_t shared_in_use = 0;  // the connections' `shared`, summed
  ConnectionPtr newcomer;  // accepted, waiting for a slot; accepting waits with it
  bool accepting = false;  // an accept is under way
  bool stopped = false;    // accepting has stopped for good
  Clock::duration accept_pause{};
  std::function<void()> stopped_accepting;

  WorkerPool workers;

  // Shared with the shutdown, under the mutex.
  std::mutex mutex;
  std::condition_variable changed;  // a connection ended, or accepting stopped
  std::size_t open_connections = 0;
  bool stop_requested = false;
  bool stop_reported = false;  // stopped_accepting has returned

  // Takes what waits in the backlog at once, up to kAcceptsPerTurn while
  // slots are free, then waits for more: one accept a turn of the loop
  // would leave a connection waiting a turn for each one queued before it.
  void Accept() {
    if (accepting || stopped || newcomer) return;
    for (std::size_t taken = 0; taken < kAcceptsPerTurn; ++taken) {
      auto connection = std::make_shared<Connection>(io, limits.head_bytes);
      beast::error_code ec;
      acceptor.accept(connection->socket, ec);  // the acceptor does not block
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      if (ec) return AcceptFailed(ec);
      accept_pause = {};
      newcomer = connection;
      if (!Admit()) return;  // accepting goes on once the newcomer has a slot
    }
    auto connection = std::make_shared<Connection>(io, limits.head_bytes);
    accepting = true;
    acceptor.async_accept(connection->socket, [self = shared_from_this(), connection](beast::error_code ec) {
      self->accepting = false;
      if (self->stopped) return;
      if (ec) return self->AcceptFailed(ec);
      self->accept_pause = {};
      self->newcomer = connection;
      if (self->Admit()) self->Accept();
    });
  }

  // Out of descriptors, the connection waiting in the backlog is as a
  // newcomer at the limit: the connection that has waited longest on its
  // client gives way once it has waited `yield_after`, and the accept is
  // tried again at once. Otherwise, and for any other failure, accepting
  // pauses.
  void AcceptFailed(beast::error_code ec) {
    std::optional<Clock::time_point> due;
    if (OutOfDescriptors(ec)) {
      if (auto longest = LongestWaiting()) {
        due = longest->since + limits.yield_after;
        if (*due <= Clock::now()) {
          Close(longest);
          asio::post(io, [self = shared_from_this()] { self->Accept(); });
          return;
        }
      }
    }
    AcceptAfterPause(due);
  }

  // The pause doubles from a few milliseconds up to a second, and a
  // successful accept resets it; it ends sooner when a connection can give
  // way sooner.
  void AcceptAfterPause(std::optional<Clock::time_point> sooner = std::nullopt) {
    accept_pause = accept_pause == Clock::duration{} ? kFirstAcceptPause
                                                     : std::min(2 * accept_pause, kLongestAcceptPause);
    auto at = Clock::now() + accept_pause;
    if (sooner) at = std::min(at, *sooner);
    accept_retry.expires_at(at);
    accept_retry.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Accept();
    });
  }

  // Gives the newcomer a slot, if there is one or it can be made; false
  // while the newcomer waits.
  bool Admit() {
    if (!newcomer || stopped) return false;
    if (connections.size() >= connection_limit && !MakeRoom()) return false;
    auto connection = std::move(newcomer);
    newcomer = nullptr;
    connections.insert(connection);
    {
      std::lock_guard lock(mutex);
      ++open_connections;
    }
    AwaitRequest(connection);
    return true;
  }

  // Closes the connection that has waited longest on its client, once it has
  // waited `yield_after`; one whose request is being served keeps its slot.
  // Otherwise checks again when that time comes; with every connection in
  // service, the next to end makes room.
  bool MakeRoom() {
    ConnectionPtr longest = LongestWaiting();
    if (!longest) return false;
    auto due = longest->since + limits.yield_after;
    if (due <= Clock::now()) {
      Close(longest);
      return true;
    }
    yield_check.expires_at(due);
    yield_check.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && self->Admit()) self->Accept();
    });
    return false;
  }

  // The connection that has waited longest on its client, of those whose
  // request is not being served.
  ConnectionPtr LongestWaiting() const {
    ConnectionPtr longest;
    for (const auto& connection : connections) {
      if (connection->phase == Phase::kServing) continue;
      if (!longest || connection->since < longest->since) longest = connection;
    }
    return longest;
  }

  // Counts what the connection holds now; false when that leaves the
  // connections together holding more than their shared bytes.
  bool Account(const ConnectionPtr& connection) {
    std::size_t held = connection->buffer.capacity();
    if (connection->parser) held += connection->parser->BodyCapacity();
    std::size_t shared = held > kOwnBytes ? held - kOwnBytes : 0;
    shared_in_use = shared_in_use - connection->shared + shared;
    connection->shared = shared;
    return shared == 0 || shared_in_use <= limits.shared_bytes;
  }

  // Ends the connection at once; its pending operations end with an error.
  void Close(ConnectionPtr connection) {
    if (!connection->open) return;
    connection->open = false;
    shared_in_use -= connection->shared;
    connection->shared = 0;
    beast::error_code ignored;
    connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
    connection->socket.close(ignored);
    connection->deadline.cancel();
    connections.erase(connection);
    {
      std::lock_guard lock(mutex);
      --open_connections;
    }
    changed.notify_all();
    if (stopped && connections.empty()) running.reset();
    RecheckNewcomer();
  }

  // A connection left its slot, or may now give it up.
  void RecheckNewcomer() {
    if (newcomer) {
      asio::post(io, [self = shared_from_this()] {
        if (self->Admit()) self->Accept();
      });
    }
  }

  void SetDeadline(const ConnectionPtr& connection, Clock::time_point at) {
    connection->deadline.expires_at(at);
    connection->deadline.async_wait([self = shared_from_this(), connection](beast::error_code ec) {
      // A wait that had already ended when the deadline moved comes here too.
      if (ec || !connection->open || connection->deadline.expiry() > Clock::now()) return;
      self->Close(connection);
    });
  }

  // The next request on a connection; its first bytes may be in the buffer.
  void AwaitRequest(const ConnectionPtr& connection) {
    if (stopped) return Close(connection);  // idle at the shutdown
    connection->phase = Phase::kIdle;
    connection->since = Clock::now();
    connection->parser.emplace(limits.head_bytes, limits.body_bytes);
    connection->parser->eager(true);
    connection->head_allowance = limits.head_bytes - std::min(connection->buffer.size(), limits.head_bytes);
    SetDeadline(connection, connection->since + limits.idle_time);
    RecheckNewcomer();
    Parse(connection);
  }

  void Parse(const ConnectionPtr& connection) {
    auto& parser = *connection->parser;
    auto& buffer = connection->buffer;
    while (buffer.size() > 0) {
      if (connection->phase == Phase::kIdle) {
        if (!SkipEmptyLines(buffer)) break;
        if (buffer.size() == 0) break;
        connection->phase = Phase::kReading;
        SetDeadline(connection, Clock::now() + limits.request_time);
      }
      beast::error_code ec;
      std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if ((!ec || ec == http::error::need_more) && !Account(connection)) ec = OverTheLimit(connection);
      if (ec == http::error::need_more) break;
      if (ec) return Refuse(connection, ec);
      if (parser.is_done()) return Dispatch(connection);
      if (used == 0) break;
    }
    ReadSome(connection);
  }

  void ReadSome(const ConnectionPtr& connection) {
    auto& buffer = connection->buffer;
    bool head_done = connection->parser->is_header_done();
    std::size_t room = buffer.max_size() - buffer.size();
    if (!head_done) room = std::min(room, connection->head_allowance);
    if (room == 0) return Refuse(connection, head_done ? http::error::buffer_overflow : http::error::header_limit);
    // Into the room the buffer has, once it has a read's worth: it grows
    // only for a head longer than that.
    std::size_t spare = buffer.capacity() - buffer.size();
    std::size_t want = buffer.capacity() >= kReadSize && spare > 0 ? spare : kReadSize;
    auto space = buffer.prepare(std::min(room, want));
    if (!Account(connection)) return Refuse(connection, OverTheLimit(connection));
    connection->socket.async_read_some(
        space,
        [self = shared_from_this(), connection](beast::error_code ec, std::size_t read) {
          if (!connection->open) return;
          connection->buffer.commit(read);
          if (!connection->parser->is_header_done()) connection->head_allowance -= read;
          if (ec == asio::error::eof) return self->EndOfInput(connection);
          if (ec) return self->Close(connection);
          self->Parse(connection);
        });
  }

  void EndOfInput(const ConnectionPtr& connection) {
    if (connection->phase == Phase::kIdle) return Close(connection);  // closed between requests
    beast::error_code ec;
    connection->parser->put_eof(ec);
    if (!ec && connection->parser->is_done()) return Dispatch(connection);
    Refuse(connection, ec ? ec : beast::error_code(http::error::partial_message));
  }

  // A request that the shared bytes cannot hold is over its limit: of the
  // head, or of the body.
  static beast::error_code OverTheLimit(const ConnectionPtr& connection) {
    return connection->parser->is_header_done() ? http::error::body_limit : http::error::header_limit;
  }

  // The request goes, and what it held with it; a short reply, and the
  // connection closes.
  void Refuse(const ConnectionPtr& connection, beast::error_code ec) {
    auto status = RefusalStatus(ec, connection->parser->is_header_done());
    connection->parser.reset();
    connection->buffer.clear();
    connection->buffer.shrink_to_fit();
    Account(connection);
    if (!status) return Close(connection);
    connection->refusal = Refusal(*status);
    connection->phase = Phase::kReplying;
    connection->since = Clock::now();
    SetDeadline(connection, connection->since + limits.request_time);
    asio::async_write(connection->socket, asio::buffer(connection->refusal),
                      [self = shared_from_this(), connection](beast::error_code, std::size_t) {
                        self->Close(connection);
                      });
  }

  // The router answers here, at once, or gives work for a worker, whose
  // reply comes back here. Only such work waits for a worker, so what is
  // answered at once never queues behind it, nor it behind what is.
  void Dispatch(const ConnectionPtr& connection) {
    connection->phase = Phase::kServing;
    connection->deadline.expires_at(Clock::time_point::max());
    HttpRequest request = connection->parser->Release();
    connection->parser.reset();
    // A long head or body need not stay with the connection: the buffer
    // keeps only what the client sent beyond the request, one read at most.
    connection->buffer.shrink_to_fit();
    Account(connection);
    ReplyShape shape{request.keep_alive(), request.method() == http::verb::head};
    std::optional<RoutedReply> reply;
    DeferredReply deferred;
    console::RunGuarded("callback connection", [&] {
      Routed routed = router->Serve(request);
      if (auto* ready = std::get_if<RoutedReply>(&routed)) {
        reply = Finished(std::move(*ready), shape);
      } else {
        deferred = std::get<DeferredReply>(std::move(routed));
      }
    });
    if (!deferred) return SendReply(connection, std::move(reply));
    workers.Give([self = shared_from_this(), connection, deferred = std::move(deferred), shape] {
      std::optional<RoutedReply> made;
      console::RunGuarded("callback connection", [&] { made = Finished(deferred(), shape); });
      asio::post(self->io, [self, connection, made = std::move(made)]() mutable {
        self->SendReply(connection, std::move(made));
      });
    });
  }

  // No reply: the handler failed, and the connection goes.
  void SendReply(const ConnectionPtr& connection, std::optional<RoutedReply> reply) {
    if (!reply) return Close(connection);
    connection->response = std::move(reply->response);
    connection->phase = Phase::kReplying;
    connection->since = Clock::now();
    SetDeadline(connection, connection->since + limits.request_time);
    RecheckNewcomer();
    http::async_write(connection->socket, connection->response,
                      [self = shared_from_this(), connection, after_sent = std::move(reply->after_sent)](
                          beast::error_code ec, std::size_t) {
                        bool keep_alive = !ec && connection->response.keep_alive();
                        if (!after_sent) return self->Continue(connection, keep_alive);
                        // Sent or not, what follows the reply runs, on a worker.
                        bool open = connection->open;
                        if (open) {
                          connection->phase = Phase::kServing;
                          connection->deadline.expires_at(Clock::time_point::max());
                        }
                        self->workers.Give([self, connection, after_sent, keep_alive, open] {
                          console::RunGuarded("callback connection", after_sent);
                          if (!open) return;
                          asio::post(self->io, [self, connection, keep_alive] {
                            self->Continue(connection, keep_alive);
                          });
                        });
                      });
  }

  void Continue(const ConnectionPtr& connection, bool keep_alive) {
    if (!connection->open) return;
    connection->response = {};
    if (!keep_alive) return Close(connection);
    AwaitRequest(connection);
  }

  void StopAccepting() {
    if (stopped) return;
    stopped = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel();
    yield_check.cancel();
    newcomer = nullptr;
    for (const auto& connection : std::vector(connections.begin(), connections.end())) {
      if (connection->phase == Phase::kIdle) Close(connection);
    }
    if (stopped_accepting) stopped_accepting();
    {
      std::lock_guard lock(mutex);
      stop_reported = true;
    }
    changed.notify_all();
    if (connections.empty()) running.reset();
  }
};

CallbackListener::CallbackListener(std::shared_ptr<const Router> router, ListenerLimits limits)
    : router_(std::move(router)), limits_(limits) {}

CallbackListener::~CallbackListener() = default;

base::MaybeError CallbackListener::Listen(unsigned short port) {
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  const std::string prefix = "listen tcp 127.0.0.1:" + std::to_string(port) + ": ";
  if (!state_) {
    try {
      state_ = std::make_shared<State>(router_, limits_);
    } catch (const boost::system::system_error& e) {
      return base::Error{prefix + "event loop: " + base::ContinuingSentence(e.code().message())};
    }
  }
  beast::error_code ec;
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return base::Error{prefix + "socket: " + base::ContinuingSentence(ec.message())};
  ec = PrepareListenSocket(acceptor);
  if (ec) return base::Error{prefix + "setsockopt: " + base::ContinuingSentence(ec.message())};
  acceptor.bind(endpoint, ec);
  if (ec) return base::Error{prefix + "bind: " + base::ContinuingSentence(ec.message())};
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Error{prefix + "listen: " + base::ContinuingSentence(ec.message())};
  acceptor.non_blocking(true, ec);
  if (ec) return base::Error{prefix + "set non-blocking: " + base::ContinuingSentence(ec.message())};
  state_->port = acceptor.local_endpoint(ec).port();
  return std::nullopt;
}

unsigned short CallbackListener::Port() const { return state_ ? state_->port : 0; }

base::MaybeError CallbackListener::Serve(std::function<void()> stopped_accepting) {
  if (!state_) return base::Error{"not listening"};
  auto& state = *state_;
  if (auto failure = state.workers.Start(state.limits.workers)) return failure;
  state.stopped_accepting = std::move(stopped_accepting);
  state.running.emplace(state.io.get_executor());
  state.Accept();
  // A handler that throws (out of memory, say) loses at most its own
  // connection; the loop goes on where it was.
  for (bool ended = false; !ended;) {
    console::RunGuarded("callback listener", [&] {
      state.io.run();
      ended = true;
    });
  }
  state.workers.Finish();
  return std::nullopt;
}

base::MaybeError CallbackListener::Shutdown(std::chrono::steady_clock::duration limit) {
  if (!state_) return std::nullopt;  // never listened: nothing to stop
  auto deadline = Clock::now() + limit;
  auto& state = *state_;
  std::unique_lock lock(state.mutex);
  if (!state.stop_requested) {
    state.stop_requested = true;
    // Weak: a listener that never serves must not be kept alive by the request.
    asio::post(state.io, [weak = std::weak_ptr<State>(state_)] {
      if (auto alive = weak.lock()) alive->StopAccepting();
    });
  }
  bool ended = state.changed.wait_until(lock, deadline,
                                        [&] { return state.stop_reported && state.open_connections == 0; });
  if (!ended) return base::Error{"context deadline exceeded"};
  return std::nullopt;
}

}  // namespace oauth::listener
