#pragma once

namespace console {

// Ends the process with the status, from any thread. First the lines already
// queued for the console go out (LineQueue): the logger's all, standard
// output's for up to kLineWait. Then it ends at once: no other thread goes
// on, nothing is cleaned up, save that the console gets back the modes the
// colour setup changed (RestoreConsoleModes in colour.h), since it outlives
// the process.
[[noreturn]] void EndProcess(int status);

}  // namespace console
