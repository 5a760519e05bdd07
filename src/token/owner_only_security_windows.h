#pragma once

#include <windows.h>

#include "base/local_memory_windows.h"

namespace token {

// Security for a key file that is created: full access for the user, the
// system account and the administrators, and nobody else; protected, so
// that the folder's inherited entries do not widen it.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();

  // nullptr when no access list could be built: `error()` then says why,
  // and no key file may be created with the folder's defaults instead.
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }
  DWORD error() const { return error_; }

 private:
  base::LocalMemory<void> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
  DWORD error_ = 0;
};

}  // namespace token
