#pragma once

#include <functional>
#include <string>
#include <vector>

#include "token/option_parser.h"

namespace token {

// The process's command line and the options registered on it. Parsing
// ends the process on a bad command line (status 2) or a help request (0).
class OptionSet {
 public:
  void SetCommandLine(int argc, const char* const* argv);

  // Binds the option to the variable; its current value is the default.
  void Register(std::string name, std::string help, std::string& target);
  void Register(std::string name, std::string help, bool& target);

  // Applies the options of the command line to the bound variables.
  void Parse();

  // The option listing alone, on standard error.
  void PrintListing() const;

 private:
  struct Registered {
    OptionSpec definition;
    std::function<void(const OptionValue&)> assign;
  };
  void Add(OptionSpec definition, std::function<void(const OptionValue&)> assign);
  std::vector<OptionSpec> Specs() const;

  std::string program_;
  std::vector<std::string> arguments_;
  std::vector<Registered> options_;
};

// The process-wide option set.
OptionSet& CommandLine();

}  // namespace token
