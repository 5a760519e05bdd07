#pragma once

#include <windows.h>

#include <string_view>
#include <utility>

namespace base {

// Owns a Windows handle (process, thread, pipe, file) and closes it when it
// goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

  // Closes the handle now; ERROR_SUCCESS, or the error of the close itself
  // (a file's last buffered data may fail to reach the disk there).
  DWORD Close() {
    HANDLE handle = std::exchange(handle_, nullptr);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
    return CloseHandle(handle) ? ERROR_SUCCESS : GetLastError();
  }

 private:
  HANDLE handle_;
};

// Writes all of the bytes to a file, pipe or device handle as they are.
// Returns ERROR_SUCCESS, or the error of the write that failed.
DWORD WriteAll(HANDLE file, std::string_view bytes);

}  // namespace base
