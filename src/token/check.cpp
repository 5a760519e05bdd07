#include "token/check.h"

#include "console/escape.h"
#include "console/logger.h"

namespace token {

// Error texts carry paths, values and reasons from outside: their own lines
// stay, their control characters are escaped.
void Check(const base::Error& error) {
  console::Log().Fatal(console::EscapeControlBytes(error.text, console::Lines::kMany));
}

}  // namespace token
