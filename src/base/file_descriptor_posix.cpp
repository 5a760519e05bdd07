#include "base/file_descriptor.h"

namespace base {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;  // no progress and no reason: do not spin
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace base
