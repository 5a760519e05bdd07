#pragma once

namespace console {

// Ends the process at once with the status, from any thread: nothing else
// runs, no other thread goes on, nothing is cleaned up, save that the
// console gets back the modes the colour setup changed (RestoreConsoleModes
// in colour.h), since it outlives the process.
[[noreturn]] void EndProcess(int status);

}  // namespace console
