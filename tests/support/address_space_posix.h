#pragma once

// Limits on the address space, for tests that show what happens where no
// thread stack fits (containers and shared hosts set such limits).

#include <sys/resource.h>

#include <cstddef>
#include <optional>

namespace testing_support {

// Limits this process's address space to what it uses now, `more` bytes
// besides and 1 MiB of room for small allocations. The limit it had, or
// nullopt when the new one cannot be set.
std::optional<rlimit> LimitAddressSpace(rlim_t more = 0);

// The stack size a new thread gets when nothing asks for another; nullopt
// when the system does not say.
std::optional<std::size_t> DefaultThreadStackSize();

}  // namespace testing_support
