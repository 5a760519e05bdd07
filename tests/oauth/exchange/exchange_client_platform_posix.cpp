#include "exchange_client_platform.h"

namespace oauth::exchange {

std::vector<std::string> RefusedConnectionReasons(const std::string& host_port) {
  return {"connect " + host_port + ": connection refused"};
}

bool ReadsRepliesWithItsOwnReader() { return true; }

}  // namespace oauth::exchange
