/*
 * Wraps the C runtime's _pipe, marking a closed or unopened end with -1.
 */
#include "support/pipe.h"

#include <fcntl.h>
#include <io.h>

#include <utility>

namespace testing_support {

Pipe::Pipe() {
  int fds[2];
  // Binary mode keeps newlines untranslated, and _O_NOINHERIT keeps child processes from holding
  // the write end open, which would delay the end in ReadToEnd.
  if (_pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) return;
  read_end_ = fds[0];
  write_end_ = fds[1];
}

Pipe::~Pipe() {
  CloseWriteEnd();
  if (read_end_ >= 0) _close(read_end_);
}

void Pipe::CloseWriteEnd() {
  if (int fd = std::exchange(write_end_, -1); fd >= 0) _close(fd);
}

std::string Pipe::ReadToEnd() {
  std::string out;
  char buffer[4096];
  int n;
  while ((n = _read(read_end_, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

}  // namespace testing_support
