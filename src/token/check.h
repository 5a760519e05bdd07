#pragma once

#include "console/error.h"

namespace token {

// Logs the error's text, its control characters escaped (see
// console/escape.h; its line feeds and tabs stay), and ends the process with
// status 1.
[[noreturn]] void Check(const console::Error& error);

// Does nothing without an error; otherwise as above.
inline void Check(const console::MaybeError& error) {
  if (error) Check(*error);
}

}  // namespace token
