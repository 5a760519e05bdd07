#include "base/handle_windows.h"

#include <algorithm>

namespace base {

DWORD WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;  // no progress and no reason: do not spin
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

}  // namespace base
