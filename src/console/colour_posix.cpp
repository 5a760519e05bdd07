#include "console/colour.h"

#include <unistd.h>

namespace console {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void EnableColourSequences() {}

}  // namespace console
