#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "oauth/listener/listener_limits.h"
#include "oauth/listener/router.h"

namespace oauth::listener {

// A plain HTTP listener on 127.0.0.1 that serves a router. One thread reads
// every request, routes it and sends every reply; what a handler defers goes
// to one of a fixed set of worker threads, where it may take its time. A
// request's buffers go once it is read: a connection whose client reads
// nothing holds its reply and one read's worth of what it sent next.
class CallbackListener {
 public:
  explicit CallbackListener(std::shared_ptr<const Router> router, ListenerLimits limits = {});
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  // Makes the event loop, binds and listens; "listen tcp 127.0.0.1:PORT:
  // STEP: reason" on failure, the step "event loop" when there are no
  // descriptors even for that.
  base::MaybeError Listen(unsigned short port);
  // The port listened on (the system's choice after Listen(0)).
  unsigned short Port() const;
  // Starts the workers, then accepts and serves until Shutdown. Once it has
  // stopped accepting it calls `stopped_accepting` on this thread, serves the
  // requests still in progress to their end, and returns. Fails at once,
  // accepting nothing, with "start worker thread: reason" when not even one
  // worker can start.
  base::MaybeError Serve(std::function<void()> stopped_accepting = {});
  // Stops accepting at once, closes idle connections, and waits until the
  // listener has stopped accepting (its `stopped_accepting` has returned)
  // and the requests in progress have ended, until the deadline: "context
  // deadline exceeded".
  base::MaybeError Shutdown(std::chrono::steady_clock::duration limit);

 private:
  struct State;
  std::shared_ptr<const Router> router_;
  ListenerLimits limits_;
  std::shared_ptr<State> state_;  // made by Listen
};

}  // namespace oauth::listener
