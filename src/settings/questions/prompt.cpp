#include "settings/questions/prompt.h"

#include <algorithm>

#include "settings/questions/line_editor.h"
#include "settings/questions/prompt_drawing.h"

namespace settings::questions {
namespace {

// Keys that have already arrived are applied before the line is drawn
// again, so that a paste draws once for each read rather than once for
// each key; a long stream of them is still drawn as it goes.
constexpr size_t kMostKeysBetweenDrawings = 4096;

// The edits not drawn yet.
struct Undrawn {
  size_t keys = 0;
  size_t changed_from = LineEditor::kNothingChanged;
  size_t bells = 0;
};

}  // namespace

std::optional<std::string> Ask(Terminal& terminal, const Question& question) {
  // Key-by-key mode first, so that keys typed as soon as the question shows
  // (Ctrl-C among them) already reach the question.
  auto raw_mode = terminal.EnterRawMode();
  PromptDrawing drawing(question, terminal.Columns());
  terminal.Write(drawing.Start());
  if (!raw_mode) return std::nullopt;

  KeyReader keys;
  LineEditor editor;
  Undrawn undrawn;
  auto draw_edits = [&] {
    if (undrawn.keys == 0) return;
    terminal.Write(drawing.Edited(editor, undrawn.changed_from, undrawn.bells));
    undrawn = {};
  };
  for (;;) {
    auto input = raw_mode->Read();
    if (!input) {
      draw_edits();
      return std::nullopt;
    }
    if (input->event == ConsoleInput::Resumed) {
      undrawn = {};
      terminal.Write(drawing.Resumed(terminal.Columns(), editor));
      continue;
    }
    if (input->event == ConsoleInput::Resized) {
      draw_edits();
      terminal.Write(drawing.Resized(terminal.Columns(), editor));
      continue;
    }
    for (const Key& key : keys.Feed(input->byte, input->more_waiting)) {
      auto change = editor.Apply(key);
      if (change.state != LineEditor::State::Editing) draw_edits();
      if (change.state == LineEditor::State::Interrupted) {
        terminal.Write(drawing.LeftAsItIs());
        return std::nullopt;
      }
      if (change.state == LineEditor::State::Done && editor.Line() == "?") {
        editor.Clear();
        terminal.Write(drawing.ShowHelp(editor));
        continue;
      }
      if (change.state == LineEditor::State::Done) {
        terminal.Write(question.masked ? drawing.LeftAsItIs() : drawing.Answered(editor));
        return editor.Line();
      }
      ++undrawn.keys;
      undrawn.changed_from = std::min(undrawn.changed_from, change.changed_from);
      undrawn.bells += change.bell ? 1 : 0;
    }
    if (!input->more_waiting || undrawn.keys >= kMostKeysBetweenDrawings) draw_edits();
  }
}

}  // namespace settings::questions
