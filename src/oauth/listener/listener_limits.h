#pragma once

#include <chrono>
#include <cstddef>

namespace oauth::listener {

// What one client may make the listener hold. Browsers send every cookie
// they keep for 127.0.0.1, so a request head may be long; beyond these limits
// a connection is refused or closed, and the wait for the callback goes on.
// Any local program can open connections, so none of them may keep the
// callback out for long.
struct ListenerLimits {
  // Connections open at once, and fewer where the descriptor limit leaves
  // less beside a reserve for the rest of the run (the key file, the token
  // request, the launcher, the terminal). A connection beyond it waits for
  // a slot: one that has held its slot for `yield_after` without
  // delivering a request gives it up. So it does when accepting fails for
  // want of descriptors.
  std::size_t connections = 256;
  // The request line and header fields. It also bounds the read buffer, and
  // so a chunk-size line with its extensions and the trailer fields.
  std::size_t head_bytes = std::size_t{1} << 20;
  std::size_t body_bytes = std::size_t{1} << 20;
  // What the connections together may hold for requests being read beyond
  // 128 KiB each (a head and a body of 64 KiB): a longer head or body draws
  // on it, and a request that finds it spent is refused as over its limit
  // (431 or 413). So the listener holds at most this and 128 KiB a
  // connection, with a reply each, while a short request such as the
  // callback always fits.
  std::size_t shared_bytes = std::size_t{32} << 20;
  // From the end of a reply, or the accept, until a request's first byte.
  std::chrono::steady_clock::duration idle_time = std::chrono::seconds(30);
  // From a request's first byte until all of it is in; and for a reply to be sent.
  std::chrono::steady_clock::duration request_time = std::chrono::seconds(30);
  // Far more than a local client needs to send its request; short, so that
  // a crowd of new connections cycles through the slots quickly and the
  // callback's connection, among them, is soon read.
  std::chrono::steady_clock::duration yield_after = std::chrono::milliseconds(100);
  // Threads that run the handlers' deferred work (Router), started before
  // the first connection is accepted (fewer if the process cannot start so
  // many): reading requests, routing them and sending replies needs none.
  std::size_t workers = 8;
};

}  // namespace oauth::listener
