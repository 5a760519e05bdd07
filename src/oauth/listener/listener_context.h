#pragma once

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <utility>

#include "oauth/listener/listener_limits.h"
#include "oauth/listener/router.h"
#include "oauth/listener/worker_pool.h"

namespace oauth::listener {

// What the parts of one listener share: the event loop on which its one
// thread accepts, reads and replies, its limits and router, the workers that
// run deferred work, and the shared bytes in use. The admission and each
// connection hold it, so the loop outlives the sockets and timers made on it.
struct ListenerContext {
  // The loop makes its descriptors with the first socket or timer on it.
  ListenerContext(std::shared_ptr<const Router> routes, ListenerLimits given)
      : router(std::move(routes)), limits(given) {}

  const std::shared_ptr<const Router> router;
  const ListenerLimits limits;
  boost::asio::io_context io;
  WorkerPool workers;
  // What the connections hold beyond their own bytes, summed; touched on
  // the loop's thread only.
  std::size_t shared_in_use = 0;
};

}  // namespace oauth::listener
