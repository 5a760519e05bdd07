#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

struct TinyProxyOptions {
  // Names that the proxy, and nobody else, resolves to 127.0.0.1.
  std::vector<std::string> local_names;
  // The user and password it asks for (Basic); none: it asks for nothing.
  std::optional<std::pair<std::string, std::string>> basic_auth;
  // The one port that it opens tunnels to; none: every port.
  std::optional<unsigned> connect_port;
};

// Debian's tinyproxy, started on 127.0.0.1 and a port of its own, in a
// mount namespace of its own whose /etc/hosts is a file of the test's:
// the local names resolve there and nowhere else. Needs the right to make
// mount namespaces (root, or root of a user namespace). Starting waits at
// most 10 seconds for it to listen, and throws if it does not; stopping
// gives it 5 seconds before it is killed.
class TinyProxy {
 public:
  explicit TinyProxy(const TinyProxyOptions& options = {});
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://[USERINFO@]127.0.0.1:PORT"
  std::string Url(const std::string& userinfo = "") const;
  // What it has logged so far: every request line among the rest.
  std::string Log() const;
  // Stops it; its port is then closed.
  void Stop();

 private:
  bool Start(const TinyProxyOptions& options);

  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace testing_support
