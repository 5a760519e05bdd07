#include "console/colour.h"

#include <unistd.h>

namespace console {

bool StreamIsTerminal(Stream stream) {
  return isatty(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

// A terminal device takes the sequences as they are: no mode is changed.
void EnableColourSequences(Stream) {}
void RestoreConsoleModes() {}

}  // namespace console
