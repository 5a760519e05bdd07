#pragma once

#include <optional>
#include <string>

namespace testing_support {

// An environment variable set (or, with nullopt, removed) for a while; it
// has its old value again when this goes. On Windows both the C runtime's
// environment (which getenv reads) and the process's (which children get).
class EnvironmentVariable {
 public:
  EnvironmentVariable(std::string name, const std::optional<std::string>& value);
  ~EnvironmentVariable();
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// Sets or removes the variable now, for good.
void SetEnvironmentVariableTo(const std::string& name, const std::optional<std::string>& value);

}  // namespace testing_support
