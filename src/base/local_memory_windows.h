#pragma once

#include <windows.h>

#include <memory>

namespace base {

// Frees memory that the system allocated for its caller with LocalAlloc:
// FormatMessage's text, a SID as text, a security descriptor.
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// Owns such memory; T is what it holds.
template <class T>
using LocalMemory = std::unique_ptr<T, LocalFreeDeleter>;

}  // namespace base
