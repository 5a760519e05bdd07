#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace base {

// Owns an open file descriptor and closes it when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }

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
