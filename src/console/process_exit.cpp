#include "console/process_exit.h"

#include <cstdlib>

#include "console/colour.h"

namespace console {

void EndProcess(int status) {
  RestoreConsoleModes();
  std::_Exit(status);
}

}  // namespace console
