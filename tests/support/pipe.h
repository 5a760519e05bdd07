#pragma once

#include <string>

namespace testing_support {

// An anonymous pipe as two C runtime descriptors, for capturing what code
// writes to a descriptor. Both ends close when it goes.
class Pipe {
 public:
  Pipe();  // check open() before use
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool open() const { return read_end_ >= 0 && write_end_ >= 0; }
  int write_end() const { return write_end_; }
  void CloseWriteEnd();

  // Everything written until the write end was closed (by CloseWriteEnd).
  std::string ReadToEnd();

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

}  // namespace testing_support
