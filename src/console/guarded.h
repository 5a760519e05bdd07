#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "console/logger.h"

namespace console {

// Runs the body of one of our threads. An exception escaping a thread would
// end the whole process, so one that escapes `work` becomes a logger line,
// "WHAT: unexpected error: REASON", and ends only that thread's work. Outside
// clients can cause such lines, so they may be dropped (Logger::DroppableLine).
template <class Work>
void RunGuarded(std::string_view what, Work&& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    Log().DroppableLine(std::string(what) + ": unexpected error: " + e.what());
  } catch (...) {
    Log().DroppableLine(std::string(what) + ": unexpected error");
  }
}

}  // namespace console
