// The POSIX side of the console's platform interfaces: colour.h's terminal
// and mode functions, logger.h's LocalTime and output.h's WriteOutput.
#include <unistd.h>

#include "base/file_descriptor.h"
#include "console/colour.h"
#include "console/logger.h"
#include "console/output.h"

namespace console {

bool StreamIsTerminal(Stream stream) {
  return isatty(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

// A terminal device takes the sequences as they are: no mode is changed.
void EnableColourSequences(Stream) {}
void RestoreConsoleModes() {}

std::tm LocalTime(std::time_t instant) {
  std::tm local{};
  localtime_r(&instant, &local);
  return local;
}

int WriteOutput(int fd, std::string_view bytes) { return base::WriteAll(fd, bytes); }

}  // namespace console
