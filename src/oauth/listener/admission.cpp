#include "oauth/listener/admission.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "oauth/listener/descriptor_limit.h"

namespace oauth::listener {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = Admission::Clock;

// Retrying a failed accept at once would spin while descriptors are out.
constexpr Clock::duration kFirstAcceptPause = std::chrono::milliseconds(5);
constexpr Clock::duration kLongestAcceptPause = std::chrono::seconds(1);
constexpr std::size_t kAcceptsPerTurn = 64;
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

}  // namespace

Admission::Admission(std::shared_ptr<ListenerContext> context,
                     std::function<void(std::size_t open)> open_changed)
    : context_(std::move(context)),
      open_changed_(std::move(open_changed)),
      connection_limit_(ConnectionLimit(context_->limits.connections)),
      acceptor_(context_->io),
      accept_retry_(context_->io),
      yield_check_(context_->io) {}

void Admission::Start() { Accept(); }

// Takes what waits in the backlog at once, up to kAcceptsPerTurn while
// slots are free, then waits for more: one accept a turn of the loop
// would leave a connection waiting a turn for each one queued before it.
void Admission::Accept() {
  if (accepting_ || stopped_ || newcomer_) return;
  for (std::size_t taken = 0; taken < kAcceptsPerTurn; ++taken) {
    tcp::socket socket(context_->io);
    beast::error_code ec;
    acceptor_.accept(socket, ec);  // the acceptor does not block
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) return AcceptFailed(ec);
    accept_pause_ = {};
    newcomer_.emplace(std::move(socket));
    if (!Admit()) return;  // accepting goes on once the newcomer has a slot
  }
  accepting_ = true;
  acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    self->accepting_ = false;
    if (self->stopped_) return;
    if (ec) return self->AcceptFailed(ec);
    self->accept_pause_ = {};
    self->newcomer_.emplace(std::move(socket));
    if (self->Admit()) self->Accept();
  });
}

// Out of descriptors, the connection waiting in the backlog is as a
// newcomer at the limit: the connection that has waited longest on its
// client gives way once it has waited `yield_after`, and the accept is
// tried again at once. Otherwise, and for any other failure, accepting
// pauses.
void Admission::AcceptFailed(beast::error_code ec) {
  std::optional<Clock::time_point> due;
  if (OutOfDescriptors(ec) && GiveWay(due)) {
    asio::post(context_->io, [self = shared_from_this()] { self->Accept(); });
    return;
  }
  AcceptAfterPause(due);
}

// The pause doubles from a few milliseconds up to a second, and a
// successful accept resets it; it ends sooner when a connection can give
// way sooner.
void Admission::AcceptAfterPause(std::optional<Clock::time_point> sooner) {
  accept_pause_ = accept_pause_ == Clock::duration{} ? kFirstAcceptPause
                                                     : std::min(2 * accept_pause_, kLongestAcceptPause);
  auto at = Clock::now() + accept_pause_;
  if (sooner) at = std::min(at, *sooner);
  accept_retry_.expires_at(at);
  accept_retry_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->Accept();
  });
}

// Gives the newcomer a slot, if there is one or it can be made; false
// while the newcomer waits.
bool Admission::Admit() {
  if (!newcomer_ || stopped_) return false;
  if (connections_.size() >= connection_limit_ && !MakeRoom()) return false;
  auto connection = std::make_shared<Connection>(std::move(*newcomer_), context_, shared_from_this());
  newcomer_.reset();
  connections_.insert(connection);
  open_changed_(connections_.size());
  connection->Start();
  return true;
}

// Makes room at the limit, or checks again when a connection can give way;
// with every connection in service, the next to end makes room.
bool Admission::MakeRoom() {
  std::optional<Clock::time_point> due;
  if (GiveWay(due)) return true;
  if (!due) return false;
  yield_check_.expires_at(*due);
  yield_check_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && self->Admit()) self->Accept();
  });
  return false;
}

// Closes the connection that has waited longest on its client, once it has
// waited `yield_after`; one whose request is being served keeps its slot.
// True when one closed; otherwise `due` is when one can, and nothing with
// every connection in service. The one rule for a newcomer at the limit
// and for an accept out of descriptors.
bool Admission::GiveWay(std::optional<Clock::time_point>& due) {
  std::shared_ptr<Connection> longest;
  for (const auto& connection : connections_) {
    if (connection->InService()) continue;
    if (!longest || connection->WaitingSince() < longest->WaitingSince()) longest = connection;
  }
  if (!longest) return false;
  due = longest->WaitingSince() + context_->limits.yield_after;
  if (*due > Clock::now()) return false;
  longest->Close();
  return true;
}

// A connection may now give up its slot, or has left it: the newcomer may
// have one.
void Admission::Waiting() {
  if (newcomer_) {
    asio::post(context_->io, [self = shared_from_this()] {
      if (self->Admit()) self->Accept();
    });
  }
}

void Admission::Closed(const std::shared_ptr<Connection>& connection) {
  connections_.erase(connection);
  open_changed_(connections_.size());
  Waiting();
}

void Admission::Stop() {
  if (stopped_) return;
  stopped_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  accept_retry_.cancel();
  yield_check_.cancel();
  newcomer_.reset();
  for (const auto& connection : std::vector(connections_.begin(), connections_.end())) {
    if (connection->Idle()) connection->Close();
  }
}

}  // namespace oauth::listener
