/*
 * Changes the C runtime's environment first, then the process's own, where a null pointer removes
 * the variable.
 */
#include <windows.h>

#include <stdlib.h>

#include "support/environment_variable.h"

namespace testing_support {

void SetEnvironmentVariableTo(const std::string& name, const std::optional<std::string>& value) {
  _putenv((name + "=" + value.value_or("")).c_str());  // "NAME=" removes it
  SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

}  // namespace testing_support
