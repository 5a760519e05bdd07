#pragma once

#include <chrono>
#include <string>

#include "support/process.h"

namespace testing_support {

// Sends what is written to a descriptor (1 or 2) into a file until End or
// the object goes, so that a test can wait for a line while the code under
// test is still writing.
class CapturedOutput {
 public:
  explicit CapturedOutput(int fd);
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Everything written so far.
  std::string Text() const;
  // Waits until the text holds `piece`; false if it did not within the limit.
  bool WaitFor(const std::string& piece, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Puts the descriptor back, once the console's queued lines are written
  // (console::LineQueue), and returns everything written.
  std::string End();

 private:
  int fd_;
  int saved_ = -1;
  TempDir dir_;
};

}  // namespace testing_support
