#pragma once

#include "console/error.h"

namespace token {

// Does nothing without an error; otherwise logs its text and ends the
// process with status 1.
void Check(const console::MaybeError& error);

}  // namespace token
