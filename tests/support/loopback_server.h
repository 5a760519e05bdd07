#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
};

// Bytes written as they are instead of a proper reply: `head`, then `filler`
// `filler_times` times over (fewer when the client goes first), then `tail`.
// Replies that no proper server would send, of any length.
struct RawBytes {
  std::string head;
  std::string filler;
  std::uint64_t filler_times = 0;
  std::string tail;
};

struct CannedReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<RawBytes> raw;  // written instead of a proper reply
  bool hold_open = false;  // never answer; the request stays open until the server goes
};

struct TlsFiles {
  std::string certificate_chain;
  std::string private_key;
};

class LoopbackTls;

// A small HTTP server on 127.0.0.1 and a port of the system's choosing, for
// tests that need a real peer, on every platform; with TLS where the build
// has OpenSSL (elsewhere asking for it throws). Each connection carries one
// request, answered on a thread of its own, and is closed only once the
// client has read the reply.
class LoopbackServer {
 public:
  using Handler = std::function<CannedReply(const RecordedRequest&)>;
  explicit LoopbackServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  std::string Url(const std::string& path) const;  // http:// or https://127.0.0.1:port
  std::vector<RecordedRequest> Requests() const;  // read so far, in order

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
