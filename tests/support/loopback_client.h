#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

struct Reply {
  unsigned status = 0;
  std::string body;
};

// A raw connection to 127.0.0.1:port, for tests that send what they like,
// as slowly or as partly as they like, and read what comes back. Every wait
// on it (connecting too) ends after 10 seconds at most.
//
// The clients made on one thread share one event loop, so that a client
// costs one socket and no thread: tests hold hundreds of them, some under a
// descriptor limit or with no room for another thread. Each waits by
// running that loop, so a client is used on the thread that made it (it may
// end on another).
class LoopbackClient {
 public:
  explicit LoopbackClient(unsigned short port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return connected_; }

  // False when the peer closed the connection (or stopped reading) before
  // all of the bytes were sent.
  bool Send(std::string_view bytes);

  // Whether anything (bytes or the end) arrives within the wait.
  bool Readable(std::chrono::milliseconds wait);

  // The next reply; nullopt when the connection ends before a whole one.
  std::optional<Reply> ReadReply();

  // True once the peer has closed the connection: the end of the stream or
  // a reset, whatever came before it.
  bool Closed();

 private:
  struct Connection;  // the socket on its thread's event loop
  std::unique_ptr<Connection> connection_;
  bool connected_ = false;
  std::string pending_;
};

}  // namespace testing_support
