#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Checks the condition every few milliseconds until it holds or the limit
// has passed; true if it held. A bounded wait instead of a fixed sleep.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testing_support
