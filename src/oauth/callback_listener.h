#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "console/error.h"
#include "oauth/router.h"

namespace oauth {

// A plain HTTP listener on 127.0.0.1 that serves a router, one thread per
// connection, with no time limits of its own.
class CallbackListener {
 public:
  explicit CallbackListener(std::shared_ptr<const Router> router);
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  // Binds and listens; "listen tcp 127.0.0.1:PORT: STEP: reason" on failure.
  console::MaybeError Listen(unsigned short port);
  // Accepts and serves until Shutdown stops accepting; returns then.
  void Serve();
  // Stops accepting at once, closes idle connections, and waits for the
  // requests in progress until the deadline: "context deadline exceeded".
  console::MaybeError Shutdown(std::chrono::steady_clock::duration limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace oauth
