#pragma once

#include <cstddef>
#include <optional>

namespace oauth::listener {

// How many descriptors the process may hold at once (the soft RLIMIT_NOFILE
// on POSIX); none where the system sets no such limit on sockets (Windows).
std::optional<std::size_t> DescriptorLimit();

}  // namespace oauth::listener
