#include "console/colour.h"

#include <atomic>
#include <cstdlib>
#include <vector>

namespace console {
namespace {

std::atomic<bool> output_colour_on{false};
std::atomic<bool> error_colour_on{false};

std::atomic<bool>& Switch(Stream stream) {
  return stream == Stream::Output ? output_colour_on : error_colour_on;
}

std::vector<std::string_view> SplitAtDash(std::string_view name) {
  std::vector<std::string_view> pieces;
  for (;;) {
    auto dash = name.find('-');
    pieces.push_back(name.substr(0, dash));
    if (dash == std::string_view::npos) return pieces;
    name.remove_prefix(dash + 1);
  }
}

}  // namespace

bool ColourWanted(const ColourInputs& inputs) {
  if (inputs.no_color_present) return false;
  if (inputs.term && *inputs.term == "dumb") return false;
  return inputs.stream_is_terminal;
}

bool IsMsysPtyPipeName(std::string_view name) {
  auto pieces = SplitAtDash(name);
  if (pieces.size() < 5) return false;
  auto first = pieces[0];
  if (first != "\\msys" && first != "\\cygwin" && first != "\\Device\\NamedPipe\\msys" &&
      first != "\\Device\\NamedPipe\\cygwin") {
    return false;
  }
  return !pieces[1].empty() && pieces[2].starts_with("pty") && (pieces[3] == "from" || pieces[3] == "to") &&
         pieces[4] == "master";
}

void InitColour() {
  ColourInputs inputs;
  inputs.no_color_present = std::getenv("NO_COLOR") != nullptr;
  if (const char* term = std::getenv("TERM")) inputs.term = term;
  for (Stream stream : {Stream::Error, Stream::Output}) {
    inputs.stream_is_terminal = StreamIsTerminal(stream);
    SetColour(stream, ColourWanted(inputs));
    if (ColourOn(stream)) EnableColourSequences(stream);
  }
}

void SetColour(Stream stream, bool on) { Switch(stream).store(on, std::memory_order_relaxed); }
bool ColourOn(Stream stream) { return Switch(stream).load(std::memory_order_relaxed); }

std::string Colour(std::string_view text, int attribute, Stream stream) {
  if (!ColourOn(stream)) return std::string(text);
  std::string wrapped = "\x1b[" + std::to_string(attribute) + "m";
  wrapped.append(text);
  wrapped.append("\x1b[0m");
  return wrapped;
}

}  // namespace console
