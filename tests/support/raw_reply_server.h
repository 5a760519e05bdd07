#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace testing_support {

// What a RawReplyServer writes after each request: `head`, then `filler`
// `filler_times` times over (fewer when the client goes first), then `tail`.
// Replies that no proper server would send, of any length.
struct RawReplyScript {
  std::string head;
  std::string filler;
  std::uint64_t filler_times = 0;
  std::string tail;
};

// A server on 127.0.0.1 and a port of the system's choosing that reads each
// request and answers it with the same bytes. One request per connection.
class RawReplyServer {
 public:
  explicit RawReplyServer(RawReplyScript script);
  ~RawReplyServer();
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  std::string Url(const std::string& path) const;
  int Requests() const;  // read so far

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
