#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "console/error.h"
#include "oauth/router.h"

namespace oauth {

// What one client may make the listener hold. Browsers send every cookie
// they keep for 127.0.0.1, so a request head may be long; beyond these limits
// a connection is refused or closed, and the wait for the callback goes on.
struct ListenerLimits {
  // Connections served at once; beyond it, accepting waits until one ends.
  std::size_t connections = 256;
  // The request line and header fields. It also bounds the read buffer, and
  // so a chunk-size line with its extensions and the trailer fields.
  std::size_t head_bytes = std::size_t{1} << 20;
  std::size_t body_bytes = std::size_t{1} << 20;
  // From the start of the wait for a request (an idle keep-alive connection
  // included) until its head is complete.
  std::chrono::steady_clock::duration head_time = std::chrono::seconds(30);
};

// A plain HTTP listener on 127.0.0.1 that serves a router, one thread per
// connection.
class CallbackListener {
 public:
  explicit CallbackListener(std::shared_ptr<const Router> router, ListenerLimits limits = {});
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  // Binds and listens; "listen tcp 127.0.0.1:PORT: STEP: reason" on failure.
  console::MaybeError Listen(unsigned short port);
  // The port listened on (the system's choice after Listen(0)).
  unsigned short Port() const;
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
