/*
 * Lowers this process's address-space limit and reads the default thread stack size, through Linux
 * and glibc calls. A failed call gives nullopt; LimitAddressSpace hands back the old limit, which
 * the caller needs to restore it.
 */
#include "support/address_space_posix.h"

#include <pthread.h>
#include <unistd.h>

#include <fstream>

namespace testing_support {

std::optional<rlimit> LimitAddressSpace(rlim_t more) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit old{};
  if (getrlimit(RLIMIT_AS, &old) != 0) return std::nullopt;
  // Only the soft limit shrinks: the hard one keeps its value, so the process may raise the soft
  // limit again.
  rlimit tight{
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + more + (rlim_t{1} << 20),
      old.rlim_max};
  if (setrlimit(RLIMIT_AS, &tight) != 0) return std::nullopt;
  return old;
}

std::optional<std::size_t> DefaultThreadStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0) return std::nullopt;
  std::size_t stack = 0;
  bool known = pthread_attr_getstacksize(&attributes, &stack) == 0;
  pthread_attr_destroy(&attributes);
  return known ? std::optional<std::size_t>(stack) : std::nullopt;
}

}  // namespace testing_support
