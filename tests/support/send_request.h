#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace testing_support {

struct ReceivedReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One request over a fresh connection to 127.0.0.1:port; nullopt when the
// connection or the reply fails.
std::optional<ReceivedReply> SendRequest(std::uint16_t port, const std::string& method,
                                         const std::string& target, const std::string& body = "",
                                         const std::string& content_type = "");

}  // namespace testing_support
