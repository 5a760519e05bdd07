#include "console/process_exit.h"

#include <chrono>
#include <cstdlib>

#include "console/colour.h"
#include "console/line_queue.h"
#include "console/logger.h"

namespace console {

void EndProcess(int status) {
  // Standard output's lines may be dropped, so they get a while; the
  // logger's are the run's own (the key, the reason for a failure): a
  // terminal that the person paused holds the end until it goes on.
  StdoutLines().WaitUntilWritten(std::chrono::steady_clock::now() + kLineWait);
  Log().WaitUntilWritten();
  RestoreConsoleModes();
  std::_Exit(status);
}

}  // namespace console
