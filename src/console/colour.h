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

// The two streams that messages go to. Each has its own colour switch: the
// logger's lines (standard error) are coloured only when standard error is
// a terminal, whatever writes coloured text to standard output asks about
// standard output. (The questions' colours are their own and never off.)
enum class Stream { Output, Error };

// What the colour decision for one stream looks at, read once at start-up.
struct ColourInputs {
  bool no_color_present = false;
  std::optional<std::string> term;
  bool stream_is_terminal = false;
};

// Colour is on unless NO_COLOR is present, TERM is exactly "dumb", or the
// stream is not a terminal.
bool ColourWanted(const ColourInputs& inputs);

// True for the name of a pipe that an MSYS or Cygwin terminal uses as its pty.
bool IsMsysPtyPipeName(std::string_view name);

// Whether the stream is a terminal: a console on Windows, a terminal device
// elsewhere, or an MSYS or Cygwin pty pipe. One implementation per platform.
bool StreamIsTerminal(Stream stream);

// Lets the console show the SGR sequences written to the stream: a Windows
// console needs virtual-terminal processing switched on for it, and gets its
// previous mode back when the process ends (RestoreConsoleModes); elsewhere
// nothing is needed.
void EnableColourSequences(Stream stream);

// Puts back the console modes that EnableColourSequences changed: a console
// outlives the process, and the next program must find it as it was. Runs on
// every way out: EndProcess, std::exit, and on Windows the console's control
// events (Ctrl-C, Ctrl-Break, the window closed, logoff, shutdown), whose
// default handling then ends the process. Does nothing the second time; safe
// on any thread.
void RestoreConsoleModes();

// Decides the colour switch of each stream from the environment and the
// stream. Call once, before anything is logged.
void InitColour();

// For tests and tools that fix the switches themselves.
void SetColour(Stream stream, bool on);
bool ColourOn(Stream stream);

// The text wrapped in the SGR attribute when colour is on for the stream,
// unchanged otherwise. Without a stream: for a logger line (standard error).
std::string Colour(std::string_view text, int attribute, Stream stream = Stream::Error);

}  // namespace console
