#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace settings {

// What the questions need of the console; a Windows console would be a
// second implementation.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Key-by-key input without echo or interrupt keys, for as long as the
  // returned guard lives; nullptr when the input is not a console.
  virtual std::unique_ptr<void, void (*)(void*)> EnterRawMode() = 0;
  // One byte, or nullopt when reading fails.
  virtual std::optional<unsigned char> ReadByte() = 0;
  virtual void Write(std::string_view bytes) = 0;
};

// Standard input and standard output of the process.
Terminal& ProcessTerminal();

}  // namespace settings
