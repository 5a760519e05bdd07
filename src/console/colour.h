#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// SGR attributes of the console messages.
inline constexpr int kBrightWhite = 97;
inline constexpr int kBrightGreen = 92;
inline constexpr int kCyan = 36;
inline constexpr int kRed = 31;

// What the colour decision looks at, read once at start-up.
struct ColourInputs {
  bool no_color_present = false;
  std::optional<std::string> term;
  bool stdout_is_terminal = false;
};

// Colour is on unless NO_COLOR is present, TERM is exactly "dumb", or standard
// output is not a terminal.
bool ColourWanted(const ColourInputs& inputs);

// True for the name of a pipe that an MSYS or Cygwin terminal uses as its pty.
bool IsMsysPtyPipeName(std::string_view name);

// Whether standard output is a terminal: a console on Windows, a terminal
// device elsewhere, or an MSYS or Cygwin pty pipe. One implementation per
// platform.
bool StdoutIsTerminal();

// Lets the console show the SGR sequences of the messages: a Windows
// console needs virtual-terminal processing switched on for standard output
// and standard error; elsewhere nothing is needed.
void EnableColourSequences();

// Decides the process-wide colour switch from the environment and standard
// output. Call once, before anything is logged.
void InitColour();

// For tests and tools that fix the switch themselves.
void SetColour(bool on);
bool ColourOn();

// The text wrapped in the SGR attribute when colour is on, unchanged otherwise.
std::string Colour(std::string_view text, int attribute);

}  // namespace console
