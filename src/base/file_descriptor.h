#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace base {

// Owns an open file descriptor and closes it when it goes; moving it hands
// the descriptor on.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Gives the descriptor up to the caller, who closes it from now on.
  int Release() { return std::exchange(fd_, -1); }

  // Closes it now, for callers that must know: 0, or the errno of close.
  int Close() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all of the bytes to the descriptor, unbuffered, so an exit at any
// point loses nothing that was written before it. Returns 0, or the errno
// of the write that failed.
int WriteAll(int fd, std::string_view bytes);

}  // namespace base
