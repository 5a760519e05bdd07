#include "oauth/listener/descriptor_limit.h"

namespace oauth::listener {

// Sockets are kernel handles, which have no per-process limit of the kind.
std::optional<std::size_t> DescriptorLimit() { return std::nullopt; }

}  // namespace oauth::listener
