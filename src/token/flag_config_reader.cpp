#include "token/flag_config_reader.h"

#include "token/command_line.h"
#include "token/command_line_options.h"

namespace token {

Configuration FlagConfigReader::UpdateConfig(Configuration c) const {
  return ApplyOptions(WithOptionDefaults(std::move(c)), CommandLine().ParseOrExit());
}

}  // namespace token
