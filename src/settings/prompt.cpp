#include "settings/prompt.h"

#include "settings/line_editor.h"

namespace settings {
namespace {

// SGR pieces of the question line; these colours are never switched off.
constexpr std::string_view kReset = "\x1b[0m";
std::string Marker() { return "\x1b[1;92m? " + std::string(kReset); }
std::string Message(const Question& q) { return "\x1b[1;99m" + q.message + " " + std::string(kReset); }
std::string Hint() { return "\x1b[36m[? for help]" + std::string(kReset) + " "; }
std::string HelpLine(const Question& q) { return "\x1b[36m? " + q.help + std::string(kReset) + "\n"; }

constexpr std::string_view kClearLine = "\r\x1b[2K";
constexpr std::string_view kClearLineAbove = "\x1b[1A\x1b[2K";

// The question as it stands, drawn on a line of its own: after the process
// was stopped the screen belongs to whatever ran meanwhile (a shell's job
// messages), so everything is drawn anew where the cursor now is.
std::string Redrawn(const Question& question, bool help_shown, const LineEditor& editor) {
  std::string out(kClearLine);
  if (help_shown) {
    out += HelpLine(question) + "\r" + Marker() + Message(question);
  } else {
    out += Marker() + Message(question) + Hint();
  }
  return out + editor.Echo();
}

}  // namespace

std::optional<std::string> Ask(Terminal& terminal, const Question& question) {
  // Key-by-key mode first, so that keys typed as soon as the question shows
  // (Ctrl-C among them) already reach the question.
  auto raw_mode = terminal.EnterRawMode();
  std::string out;
  if (!question.masked) out += kClearLine;
  out += Marker() + Message(question) + Hint();
  terminal.Write(out);
  if (!raw_mode) return std::nullopt;

  KeyReader keys;
  LineEditor editor(question.masked);
  bool help_shown = false;
  for (;;) {
    auto input = raw_mode->Read();
    if (!input) return std::nullopt;
    if (input->resumed) {
      terminal.Write(Redrawn(question, help_shown, editor));
      continue;
    }
    for (const Key& key : keys.Feed(input->byte, input->more_waiting)) {
      out.clear();
      auto state = editor.Apply(key, out);
      if (state == LineEditor::State::Interrupted) {
        terminal.Write(out + "\r\n");
        return std::nullopt;
      }
      if (state == LineEditor::State::Done && editor.Line() == "?") {
        // Help: the help line above the question, which loses its hint.
        out += kClearLine;
        if (help_shown) out += std::string(kClearLineAbove) + "\r";
        out += HelpLine(question) + "\r" + Marker() + Message(question);
        help_shown = true;
        editor.Clear();
        terminal.Write(out);
        continue;
      }
      if (state == LineEditor::State::Done) {
        std::string answer = editor.Line();
        if (question.masked) {
          terminal.Write(out + "\r\n");
        } else {
          out += kClearLine;
          if (help_shown) out += std::string(kClearLineAbove) + "\r";
          out += Marker() + Message(question);
          if (!answer.empty()) out += "\x1b[36m" + answer + std::string(kReset);
          terminal.Write(out + "\r\n");
        }
        return answer;
      }
      terminal.Write(out);
    }
  }
}

}  // namespace settings
