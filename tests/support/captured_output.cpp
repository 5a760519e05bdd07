/*
 * Points a descriptor at a file in a temporary folder and later back, so the text can be read
 * while writers are still busy. The constructor keeps a duplicate of the old descriptor; End,
 * which the destructor also calls, restores it.
 */
#include "support/captured_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "console/line_queue.h"
#include "console/logger.h"
#include "support/eventually.h"

namespace testing_support {

CapturedOutput::CapturedOutput(int fd) : fd_(fd) {
  // Text buffered earlier must still reach the old target, or it would land in the file.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  int file = ::open((dir_ / "output").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return;
  saved_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  ::dup2(file, fd_);
  ::close(file);
}

CapturedOutput::~CapturedOutput() { End(); }

std::string CapturedOutput::Text() const { return ReadFile(dir_ / "output"); }

bool CapturedOutput::WaitFor(const std::string& piece, std::chrono::milliseconds limit) const {
  return Eventually([&] { return Text().find(piece) != std::string::npos; }, limit);
}

std::string CapturedOutput::End() {
  if (saved_ >= 0) {
    // What the console's writers still hold belongs here too.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    console::StdoutLines().WaitUntilWritten(limit);
    console::Log().WaitUntilWritten(limit);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    // A second End, such as the destructor's, then only reads the file.
    saved_ = -1;
  }
  return Text();
}

}  // namespace testing_support
