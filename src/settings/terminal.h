#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace settings {

// Holds the console in key-by-key mode; the previous mode comes back when
// it goes.
class RawMode {
 public:
  virtual ~RawMode() = default;
};

// What the questions need of the console; a Windows console would be a
// second implementation.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Key-by-key input without echo or interrupt keys; nullptr when the input
  // is not a console.
  virtual std::unique_ptr<RawMode> EnterRawMode() = 0;
  // One byte, or nullopt when reading fails.
  virtual std::optional<unsigned char> ReadByte() = 0;
  virtual void Write(std::string_view bytes) = 0;
};

// Standard input and standard output of the process.
Terminal& ProcessTerminal();

}  // namespace settings
