#include "token/check.h"

#include "console/logger.h"

namespace token {

void Check(const console::Error& error) { console::Log().Fatal(error.text); }

}  // namespace token
