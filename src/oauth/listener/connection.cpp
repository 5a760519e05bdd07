#include "oauth/listener/connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "console/guarded.h"

namespace oauth::listener {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = Connection::Clock;

constexpr std::size_t kReadSize = std::size_t{64} << 10;
// What a connection may hold without drawing on the shared bytes: a head
// and a body of one read each, so that a short request always fits.
constexpr std::size_t kOwnBytes = 2 * kReadSize;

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
  std::string line =
      std::to_string(static_cast<unsigned>(status)) + " " + std::string(http::obsolete_reason(status));
  return "HTTP/1.1 " + line + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
         line;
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

}  // namespace

Connection::Connection(tcp::socket socket, std::shared_ptr<ListenerContext> context,
                       std::shared_ptr<SlotKeeper> keeper)
    : context_(std::move(context)),
      keeper_(std::move(keeper)),
      socket_(std::move(socket)),
      deadline_(context_->io),
      buffer_(context_->limits.head_bytes) {}

void Connection::Start() { AwaitRequest(); }

void Connection::Close() {
  if (!open_) return;
  open_ = false;
  context_->shared_in_use -= shared_;
  shared_ = 0;
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  deadline_.cancel();
  keeper_->Closed(shared_from_this());
}

void Connection::SetDeadline(Clock::time_point at) {
  deadline_.expires_at(at);
  deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
    // A wait that had already ended when the deadline moved comes here too.
    if (ec || !self->open_ || self->deadline_.expiry() > Clock::now()) return;
    self->Close();
  });
}

// The next request; its first bytes may be in the buffer.
void Connection::AwaitRequest() {
  if (keeper_->Stopped()) return Close();  // idle at the shutdown
  const ListenerLimits& limits = context_->limits;
  phase_ = Phase::kIdle;
  since_ = Clock::now();
  parser_.emplace(limits.head_bytes, limits.body_bytes);
  parser_->eager(true);
  head_allowance_ = limits.head_bytes - std::min(buffer_.size(), limits.head_bytes);
  SetDeadline(since_ + limits.idle_time);
  keeper_->Waiting();
  Parse();
}

void Connection::Parse() {
  auto& parser = *parser_;
  while (buffer_.size() > 0) {
    if (phase_ == Phase::kIdle) {
      if (!SkipEmptyLines(buffer_)) break;
      if (buffer_.size() == 0) break;
      phase_ = Phase::kReading;
      SetDeadline(Clock::now() + context_->limits.request_time);
    }
    beast::error_code ec;
    std::size_t used = parser.put(buffer_.data(), ec);
    buffer_.consume(used);
    if ((!ec || ec == http::error::need_more) && !Account()) ec = OverTheLimit();
    if (ec == http::error::need_more) break;
    if (ec) return Refuse(ec);
    if (parser.is_done()) return Dispatch();
    if (used == 0) break;
  }
  ReadSome();
}

void Connection::ReadSome() {
  bool head_done = parser_->is_header_done();
  std::size_t room = buffer_.max_size() - buffer_.size();
  if (!head_done) room = std::min(room, head_allowance_);
  if (room == 0) return Refuse(head_done ? http::error::buffer_overflow : http::error::header_limit);
  // Into the room the buffer has, once it has a read's worth: it grows
  // only for a head longer than that.
  std::size_t spare = buffer_.capacity() - buffer_.size();
  std::size_t want = buffer_.capacity() >= kReadSize && spare > 0 ? spare : kReadSize;
  auto space = buffer_.prepare(std::min(room, want));
  if (!Account()) return Refuse(OverTheLimit());
  socket_.async_read_some(space, [self = shared_from_this()](beast::error_code ec, std::size_t read) {
    if (!self->open_) return;
    self->buffer_.commit(read);
    if (!self->parser_->is_header_done()) self->head_allowance_ -= read;
    if (ec == asio::error::eof) return self->EndOfInput();
    if (ec) return self->Close();
    self->Parse();
  });
}

void Connection::EndOfInput() {
  if (phase_ == Phase::kIdle) return Close();  // closed between requests
  beast::error_code ec;
  parser_->put_eof(ec);
  if (!ec && parser_->is_done()) return Dispatch();
  Refuse(ec ? ec : beast::error_code(http::error::partial_message));
}

// A request that the shared bytes cannot hold is over its limit: of the
// head, or of the body.
beast::error_code Connection::OverTheLimit() const {
  return parser_->is_header_done() ? http::error::body_limit : http::error::header_limit;
}

// Counts what the connection holds now; false when that leaves the
// connections together holding more than their shared bytes.
bool Connection::Account() {
  std::size_t held = buffer_.capacity();
  if (parser_) held += parser_->BodyCapacity();
  std::size_t shared = held > kOwnBytes ? held - kOwnBytes : 0;
  std::size_t& in_use = context_->shared_in_use;
  in_use = in_use - shared_ + shared;
  shared_ = shared;
  return shared == 0 || in_use <= context_->limits.shared_bytes;
}

// The request goes, and what it held with it; a short reply, and the
// connection closes.
void Connection::Refuse(beast::error_code ec) {
  auto status = RefusalStatus(ec, parser_->is_header_done());
  parser_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  Account();
  if (!status) return Close();
  refusal_ = Refusal(*status);
  phase_ = Phase::kReplying;
  since_ = Clock::now();
  SetDeadline(since_ + context_->limits.request_time);
  asio::async_write(socket_, asio::buffer(refusal_),
                    [self = shared_from_this()](beast::error_code, std::size_t) { self->Close(); });
}

// The router answers here, at once, or gives work for a worker, whose
// reply comes back here. Only such work waits for a worker, so what is
// answered at once never queues behind it, nor it behind what is.
void Connection::Dispatch() {
  phase_ = Phase::kServing;
  deadline_.expires_at(Clock::time_point::max());
  HttpRequest request = parser_->Release();
  parser_.reset();
  // A long head or body need not stay with the connection: the buffer
  // keeps only what the client sent beyond the request, one read at most.
  buffer_.shrink_to_fit();
  Account();
  ReplyShape shape{request.keep_alive(), request.method() == http::verb::head};
  std::optional<RoutedReply> reply;
  DeferredReply deferred;
  console::RunGuarded("callback connection", [&] {
    Routed routed = context_->router->Serve(request);
    if (auto* ready = std::get_if<RoutedReply>(&routed)) {
      reply = Finished(std::move(*ready), shape);
    } else {
      deferred = std::get<DeferredReply>(std::move(routed));
    }
  });
  if (!deferred) return SendReply(std::move(reply));
  context_->workers.Give([self = shared_from_this(), deferred = std::move(deferred), shape] {
    std::optional<RoutedReply> made;
    console::RunGuarded("callback connection", [&] { made = Finished(deferred(), shape); });
    asio::post(self->context_->io,
               [self, made = std::move(made)]() mutable { self->SendReply(std::move(made)); });
  });
}

// No reply: the handler failed, and the connection goes.
void Connection::SendReply(std::optional<RoutedReply> reply) {
  if (!reply) return Close();
  response_ = std::move(reply->response);
  phase_ = Phase::kReplying;
  since_ = Clock::now();
  SetDeadline(since_ + context_->limits.request_time);
  keeper_->Waiting();
  auto sent = [self = shared_from_this(), after_sent = std::move(reply->after_sent)](beast::error_code ec,
                                                                                     std::size_t) {
    bool keep_alive = !ec && self->response_.keep_alive();
    if (!after_sent) return self->Continue(keep_alive);
    // Sent or not, what follows the reply runs, on a worker.
    bool open = self->open_;
    if (open) {
      self->phase_ = Phase::kServing;
      self->deadline_.expires_at(Clock::time_point::max());
    }
    self->context_->workers.Give([self, after_sent, keep_alive, open] {
      console::RunGuarded("callback connection", after_sent);
      if (!open) return;
      asio::post(self->context_->io, [self, keep_alive] { self->Continue(keep_alive); });
    });
  };
  http::async_write(socket_, response_, std::move(sent));
}

void Connection::Continue(bool keep_alive) {
  if (!open_) return;
  response_ = {};
  if (!keep_alive) return Close();
  AwaitRequest();
}

}  // namespace oauth::listener
