#include "exchange_client_platform.h"

namespace oauth::exchange {

// Windows describes its WinHTTP codes in winhttp.dll; Wine's has no texts,
// and the code stands in for one.
std::vector<std::string> RefusedConnectionReasons(const std::string&) {
  return {"a connection with the server could not be established", "error 12029"};
}

// WinHTTP reads the reply (and Wine's refuses interim replies and status
// lines without a reason phrase).
bool ReadsRepliesWithItsOwnReader() { return false; }

}  // namespace oauth::exchange
