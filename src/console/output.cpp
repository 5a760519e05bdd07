#include "console/output.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace console {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    auto written = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
    auto written = ::write(fd, bytes.data(), bytes.size());
#endif
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;  // no progress and no reason: do not spin
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace console
