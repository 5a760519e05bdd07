#pragma once

// The whole run of the tool on a command line given in UTF-8; ends the
// process itself, with the run's exit status.
[[noreturn]] void RunTool(int argc, const char* const* argv);
