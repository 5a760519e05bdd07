#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace oauth {

// Starts `body` on a thread of its own that nobody joins: it ends when the
// body returns, or with the process. An exception that escapes the body
// becomes the logger line "NAME: unexpected error: REASON" (console::RunGuarded)
// instead of ending the process. A thread that cannot start (no room for its
// stack, a limit on threads) is the error "start NAME thread: reason", and
// the body never runs; the caller decides whether the run can go on without it.
[[nodiscard]] base::MaybeError StartDetachedThread(const std::string& name, std::function<void()> body);

}  // namespace oauth
