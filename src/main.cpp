// bq-authkey: gets an OAuth 2.0 refresh token for BigQuery through the
// browser and turns it into an authentication key.
#include <cstdlib>

#include "console/colour.h"
#include "token/config_validator.h"
#include "token/configuration.h"
#include "token/flag_config_reader.h"
#include "token/option_set.h"

int main(int argc, char** argv) {
  console::InitColour();
  token::CommandLine().SetCommandLine(argc, argv);

  token::Configuration c = token::DefaultConfiguration();
  c = token::FlagConfigReader{}.UpdateConfig(c);
  token::ConfigValidator{}.Validate(c);
  return 0;
}
