#pragma once

#include "base/error.h"

namespace token {

// Logs the error's text, its control characters escaped (see
// console/escape.h; its line feeds and tabs stay), and ends the process with
// status 1.
[[noreturn]] void Check(const base::Error& error);

// Does nothing without an error; otherwise as above.
inline void Check(const base::MaybeError& error) {
  if (error) Check(*error);
}

}  // namespace token
