#pragma once

#include <windows.h>

#include <memory>

namespace token {

// Security for a key file that is created: full access for the user, the
// system account and the administrators, and nobody else; protected, so
// that the folder's inherited entries do not widen it.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();

  // nullptr (the folder's defaults) when no access list could be built.
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
  };
  std::unique_ptr<void, LocalFreeDeleter> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace token
