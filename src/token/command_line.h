#pragma once

#include <string>
#include <vector>

#include "token/option_parser.h"

namespace token {

// The process's command line: the only place where a bad command line or a
// help request prints and ends the process.
class CommandLineArguments {
 public:
  void Set(int argc, const char* const* argv);

  // The options of kCommandLineOptions found on the command line. Prints
  // and ends the process on a bad command line (status 2) or a help
  // request (status 0).
  ParsedOptions ParseOrExit() const;

  // The option listing alone, on standard error.
  void PrintListing() const;

 private:
  std::string program_;
  std::vector<std::string> arguments_;
};

// The process-wide command line.
CommandLineArguments& CommandLine();

}  // namespace token
