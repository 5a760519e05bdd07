#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace settings::questions {

// What reading the console in key-by-key mode brought: one byte typed; the
// news that the process was stopped (Ctrl-Z, a job-control shell) and has
// gone on, so the question must be drawn anew; or the news that the
// terminal's size has changed, so the question must be drawn for its width.
struct ConsoleInput {
  enum Event { Byte, Resumed, Resized };
  Event event = Byte;
  unsigned char byte = 0;
  bool more_waiting = false;  // further bytes have already arrived behind `byte`
};

// Holds the console in key-by-key mode, without echo or interrupt keys; the
// previous mode comes back when it goes, and also when the process is
// stopped or ended meanwhile (by a signal, or on Windows by a console
// control event such as the window being closed).
class RawMode {
 public:
  virtual ~RawMode() = default;
  // Waits for a byte, a resumption or a change of size; nullopt when
  // reading fails.
  virtual std::optional<ConsoleInput> Read() = 0;
};

// What the questions need of the console: a terminal device on POSIX
// systems (terminal_posix.cpp), a console on Windows (terminal_windows.cpp).
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Key-by-key mode; nullptr when the input is not a console.
  virtual std::unique_ptr<RawMode> EnterRawMode() = 0;
  virtual void Write(std::string_view bytes) = 0;
  // How many columns wide the terminal that shows standard output is, where
  // longer lines wrap; 0 when that is not known (not a terminal).
  virtual size_t Columns() = 0;
};

// Standard input and standard output of the process.
Terminal& ProcessTerminal();

}  // namespace settings::questions
