#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/http_server.h"  // RecordedRequest, CannedReply

namespace testing_support {

// A plain HTTP server on 127.0.0.1 and a port of the system's choosing, on
// every platform (no TLS). Each connection carries one request.
class PlainHttpServer {
 public:
  using Handler = HttpServer::Handler;
  explicit PlainHttpServer(Handler handler);
  ~PlainHttpServer();
  PlainHttpServer(const PlainHttpServer&) = delete;
  PlainHttpServer& operator=(const PlainHttpServer&) = delete;

  std::uint16_t port() const;
  std::string Url(const std::string& path) const;
  std::vector<RecordedRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
