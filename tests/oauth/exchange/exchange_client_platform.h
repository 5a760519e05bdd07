#pragma once

// Where the exchange clients of the platforms differ because the system has
// its say: exchange_client_platform_posix.cpp, _windows.cpp.

#include <string>
#include <vector>

namespace oauth::exchange {

// The reasons a Post may give for a connection to `host_port`
// ("127.0.0.1:PORT") that nothing accepts; any one of them will do.
std::vector<std::string> RefusedConnectionReasons(const std::string& host_port);

// Whether the client reads replies with the reader of reply_reader.h, which
// pins what becomes of interim replies, of a status line without a reason
// phrase and of reason phrases that are not ASCII. A system's HTTP stack
// reads those its own way.
bool ReadsRepliesWithItsOwnReader();

}  // namespace oauth::exchange
