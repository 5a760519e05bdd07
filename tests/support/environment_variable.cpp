#include "support/environment_variable.h"

#include <cstdlib>
#include <utility>

namespace testing_support {

// Copies the old value before the change, since getenv's pointer need not survive it; a variable
// that was unset is removed again at the end.
EnvironmentVariable::EnvironmentVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* before = std::getenv(name_.c_str())) before_ = before;
  SetEnvironmentVariableTo(name_, value);
}

EnvironmentVariable::~EnvironmentVariable() { SetEnvironmentVariableTo(name_, before_); }

}  // namespace testing_support
