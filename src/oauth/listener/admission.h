#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "oauth/listener/connection.h"
#include "oauth/listener/listener_context.h"

namespace oauth::listener {

// Gives accepted connections their slots, on the listener's thread. It
// takes what waits in the backlog at once, a few dozen a turn of the loop;
// at the connection limit the newcomer waits, and accepting with it, until a
// slot is free or the connection that has waited longest on its client
// gives way, once it has waited `yield_after` (one whose request a worker
// has keeps its slot). The limit is the configured one, lower where the
// descriptor limit leaves less beside a reserve for the rest of the run,
// and never none. Out of descriptors, the connection waiting in the backlog
// is as a newcomer at the limit; for that and any other failure to accept,
// accepting pauses, from a few milliseconds doubling up to a second.
class Admission final : public SlotKeeper, public std::enable_shared_from_this<Admission> {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws when the event loop cannot be made (no descriptors for it).
  // `open_changed` hears how many connections hold a slot whenever that
  // changes.
  Admission(std::shared_ptr<ListenerContext> context, std::function<void(std::size_t open)> open_changed);
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // The listening socket, for Listen to open, bind and set listening and
  // non-blocking before Start.
  boost::asio::ip::tcp::acceptor& acceptor() { return acceptor_; }
  void Start();
  // Stops accepting for good: the listening socket and the newcomer close,
  // and so do the connections waiting for a request; the others go on to
  // the end of theirs.
  void Stop();
  // The connections that hold a slot.
  std::size_t Open() const { return connections_.size(); }

  void Waiting() override;
  void Closed(const std::shared_ptr<Connection>& connection) override;
  bool Stopped() const override { return stopped_; }

 private:
  void Accept();
  void AcceptFailed(boost::beast::error_code ec);
  void AcceptAfterPause(std::optional<Clock::time_point> sooner = std::nullopt);
  bool Admit();
  bool MakeRoom();
  bool GiveWay(std::optional<Clock::time_point>& due);

  const std::shared_ptr<ListenerContext> context_;  // first: the loop outlives the sockets and timers
  const std::function<void(std::size_t)> open_changed_;
  const std::size_t connection_limit_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_retry_;
  boost::asio::steady_timer yield_check_;
  std::set<std::shared_ptr<Connection>> connections_;
  // Accepted, waiting for a slot; accepting waits with it.
  std::optional<boost::asio::ip::tcp::socket> newcomer_;
  bool accepting_ = false;  // an accept is under way
  bool stopped_ = false;  // accepting has stopped for good
  Clock::duration accept_pause_{};
};

}  // namespace oauth::listener
