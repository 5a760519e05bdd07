#include "token/config_validator.h"

#include <cstdlib>

#include "token/command_line.h"

namespace token {

void ConfigValidator::Validate(const Configuration& c) const {
  if (!c.ClientID.empty() && !c.ClientSecret.empty()) return;
  CommandLine().PrintListing();
  std::exit(1);
}

}  // namespace token
