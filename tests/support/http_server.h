#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

struct CannedReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> raw;  // written as is instead of a proper reply
  bool hold_open = false;  // never answer; the request stays open until the server goes
};

struct TlsFiles {
  std::string certificate_chain;
  std::string private_key;
};

// A small HTTP(S) server on 127.0.0.1 and a port of the system's choosing,
// for tests that need a real peer. Each connection carries one request.
class HttpServer {
 public:
  using Handler = std::function<CannedReply(const RecordedRequest&)>;
  explicit HttpServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string Url(const std::string& path) const;
  std::vector<RecordedRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace testing_support

namespace testing_support {

struct RawReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One request over a fresh connection to 127.0.0.1:port; nullopt when the
// connection or the reply fails.
std::optional<RawReply> SendRequest(std::uint16_t port, const std::string& method,
                                    const std::string& target, const std::string& body = "",
                                    const std::string& content_type = "");

}  // namespace testing_support
