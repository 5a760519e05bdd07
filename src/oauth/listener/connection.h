#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "oauth/listener/listener_context.h"
#include "oauth/listener/request_parser.h"
#include "oauth/listener/router.h"

namespace oauth::listener {

class SlotKeeper;

// One connection that holds a slot, served on the listener's thread. It
// reads one request at a time: one over a limit, or one it cannot read,
// gets a short refusal and the connection closes; a whole one goes to the
// router, and its reply to the client. What the router defers runs on a
// worker, whose reply comes back to this thread. The client has
// `idle_time` for a request's first byte, and `request_time` for the rest
// of it and again to take the reply; there is no deadline while a worker
// has the request. The buffer holds at most the head limit; what it and the
// request's body hold beyond 128 KiB draws on the shared bytes, and a
// request that finds them spent is over its limit. A request's buffers go
// once it is read.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ListenerContext> context,
             std::shared_ptr<SlotKeeper> keeper);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Waits for the first request; the bytes of a request may already be in.
  void Start();
  // Ends the connection at once: its pending operations end with an error,
  // what it held of the shared bytes is free again, and the keeper hears
  // of it. Nothing once closed.
  void Close();

  // Whether a worker has its request (its handler, or what runs once the
  // reply is sent): such a connection keeps its slot.
  bool InService() const { return phase_ == Phase::kServing; }
  // Whether it waits for a request's first byte.
  bool Idle() const { return phase_ == Phase::kIdle; }
  // When its current wait on the client began: for a request, or for the
  // client to take its reply. The longest waiting gives up its slot first.
  Clock::time_point WaitingSince() const { return since_; }

 private:
  // Where the connection is with its current request.
  enum class Phase {
    kIdle,  // waiting for a request's first byte
    kReading,  // part of a request is in
    kServing,  // the request is with a worker: its handler, or what runs once its reply is sent
    kReplying,  // the reply is being sent
  };

  void SetDeadline(Clock::time_point at);
  void AwaitRequest();
  void Parse();
  void ReadSome();
  void EndOfInput();
  void Refuse(boost::beast::error_code ec);
  void Dispatch();
  void SendReply(std::optional<RoutedReply> reply);
  void Continue(bool keep_alive);
  bool Account();
  boost::beast::error_code OverTheLimit() const;

  const std::shared_ptr<ListenerContext> context_;  // first: the loop outlives the socket and the timer
  const std::shared_ptr<SlotKeeper> keeper_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer deadline_;  // of the current phase; none while serving
  // At most the head limit: it must hold a whole head, a chunk-size line
  // with its extensions, or the trailer; body bytes pass on to the request.
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  // What the head may still take from the socket. Beast's own header limit
  // counts only the part of a head not parsed yet, as it takes each
  // complete field line as soon as it comes.
  std::size_t head_allowance_ = 0;
  // What its buffer and request body hold beyond its own bytes, counted
  // against the shared bytes.
  std::size_t shared_ = 0;
  Phase phase_ = Phase::kIdle;
  Clock::time_point since_;
  HttpResponse response_;
  std::string refusal_;
  bool open_ = true;
};

// What a connection tells the admission that gave it its slot, and asks it;
// on the listener's thread.
class SlotKeeper {
 public:
  // The connection has begun to wait on its client, for a request or for it
  // to take a reply, and so may now give up its slot to a newcomer.
  virtual void Waiting() = 0;
  // The connection has closed: its slot is free.
  virtual void Closed(const std::shared_ptr<Connection>& connection) = 0;
  // Whether accepting has stopped for good: a connection that would wait
  // for another request closes instead.
  virtual bool Stopped() const = 0;

 protected:
  ~SlotKeeper() = default;
};

}  // namespace oauth::listener
