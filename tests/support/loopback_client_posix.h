#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"

namespace testing_support {

struct Reply {
  unsigned status = 0;
  std::string body;
};

// A raw connection to 127.0.0.1:port, for tests that send what they like,
// as slowly or as partly as they like, and read what comes back. Every wait
// on it ends after 10 seconds at most.
class LoopbackClient {
 public:
  explicit LoopbackClient(unsigned short port);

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
  base::FileDescriptor fd_;
  bool connected_ = false;
  std::string pending_;
};

}  // namespace testing_support
