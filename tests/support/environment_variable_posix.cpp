/*
 * Sets the variable, replacing an old value, or removes it on nullopt; an empty string is still
 * set.
 */
#include <stdlib.h>

#include "support/environment_variable.h"

namespace testing_support {

void SetEnvironmentVariableTo(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace testing_support
