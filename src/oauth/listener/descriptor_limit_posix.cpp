#include "oauth/listener/descriptor_limit.h"

#include <sys/resource.h>

namespace oauth::listener {

std::optional<std::size_t> DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace oauth::listener
