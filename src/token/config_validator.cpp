#include "token/config_validator.h"

#include "console/process_exit.h"
#include "token/command_line.h"

namespace token {

void ConfigValidator::Validate(const Configuration& c) const {
  if (!c.ClientID.empty() && !c.ClientSecret.empty()) return;
  CommandLine().PrintListing();
  console::EndProcess(1);
}

}  // namespace token
