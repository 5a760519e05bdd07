#include "oauth/listener/callback_listener.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "console/guarded.h"
#include "oauth/listener/admission.h"
#include "oauth/listener/listener_context.h"
#include "oauth/listener/listener_socket.h"

namespace oauth::listener {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A listener that listens: its loop, the admission that gives connections
// their slots (each connection then serves itself), and what the shutdown
// waits for on its own thread. The loop runs until accepting has stopped
// and the last connection has closed.
struct CallbackListener::State {
  // Throws when the event loop cannot be made (no descriptors for it).
  State(std::shared_ptr<const Router> router, ListenerLimits limits)
      : context(std::make_shared<ListenerContext>(std::move(router), limits)),
        // The admission calls back only while the loop runs, within Serve.
        admission(std::make_shared<Admission>(context, [this](std::size_t open) { OpenChanged(open); })) {}

  const std::shared_ptr<ListenerContext> context;
  const std::shared_ptr<Admission> admission;
  unsigned short port = 0;

  // The listener thread's own.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> running;
  std::function<void()> stopped_accepting;

  // Shared with the shutdown, under the mutex.
  std::mutex mutex;
  std::condition_variable changed;  // a connection ended, or accepting stopped
  std::size_t open_connections = 0;
  bool stop_requested = false;
  bool stop_reported = false;  // stopped_accepting has returned

  void OpenChanged(std::size_t open) {
    {
      std::lock_guard lock(mutex);
      open_connections = open;
    }
    changed.notify_all();
    if (open == 0 && admission->Stopped()) running.reset();
  }

  void StopAccepting() {
    if (admission->Stopped()) return;
    admission->Stop();
    if (stopped_accepting) stopped_accepting();
    {
      std::lock_guard lock(mutex);
      stop_reported = true;
    }
    changed.notify_all();
    if (admission->Open() == 0) running.reset();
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
  auto& acceptor = state_->admission->acceptor();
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
  auto& context = *state.context;
  if (auto failure = context.workers.Start(context.limits.workers)) return failure;
  state.stopped_accepting = std::move(stopped_accepting);
  state.running.emplace(context.io.get_executor());
  state.admission->Start();
  // A handler that throws (out of memory, say) loses at most its own
  // connection; the loop goes on where it was.
  for (bool ended = false; !ended;) {
    console::RunGuarded("callback listener", [&] {
      context.io.run();
      ended = true;
    });
  }
  context.workers.Finish();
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
    asio::post(state.context->io, [weak = std::weak_ptr<State>(state_)] {
      if (auto alive = weak.lock()) alive->StopAccepting();
    });
  }
  bool ended = state.changed.wait_until(lock, deadline,
                                        [&] { return state.stop_reported && state.open_connections == 0; });
  if (!ended) return base::Error{"context deadline exceeded"};
  return std::nullopt;
}

}  // namespace oauth::listener
