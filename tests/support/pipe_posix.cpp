/*
 * Wraps pipe(), marking a closed or unopened end with -1.
 */
#include "support/pipe.h"

#include <unistd.h>

#include <utility>

namespace testing_support {

Pipe::Pipe() {
  int fds[2];
  if (pipe(fds) != 0) return;
  read_end_ = fds[0];
  write_end_ = fds[1];
}

Pipe::~Pipe() {
  CloseWriteEnd();
  if (read_end_ >= 0) close(read_end_);
}

void Pipe::CloseWriteEnd() {
  if (int fd = std::exchange(write_end_, -1); fd >= 0) close(fd);
}

// Call CloseWriteEnd first: read reports the end only once every copy of the write descriptor is
// closed, and would otherwise block.
std::string Pipe::ReadToEnd() {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(read_end_, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

}  // namespace testing_support
