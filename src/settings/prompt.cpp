/*
 * Puts one question to the terminal and runs it until an answer, an interrupt or the end of input.
 * Console bytes pass through KeyReader to LineEditor, and PromptDrawing supplies what is written
 * to the terminal as the editor's state changes.
 */
#include "settings/prompt.h"

#include "settings/line_editor.h"
#include "settings/prompt_drawing.h"

namespace settings {

std::optional<std::string> Ask(Terminal& terminal, const Question& question) {
  // Key-by-key mode first, so that keys typed as soon as the question shows
  // (Ctrl-C among them) already reach the question.
  auto raw_mode = terminal.EnterRawMode();
  PromptDrawing drawing(question, terminal.Columns());
  terminal.Write(drawing.Start());
  // Tested only after the question is written, so the question still shows where raw mode cannot
  // be had.
  if (!raw_mode) return std::nullopt;

  KeyReader keys;
  LineEditor editor;
  for (;;) {
    auto input = raw_mode->Read();
    if (!input) return std::nullopt;
    if (input->event == ConsoleInput::Resumed) {
      terminal.Write(drawing.Resumed(terminal.Columns(), editor));
      continue;
    }
    if (input->event == ConsoleInput::Resized) {
      terminal.Write(drawing.Resized(terminal.Columns(), editor));
      continue;
    }
    for (const Key& key : keys.Feed(input->byte, input->more_waiting)) {
      auto change = editor.Apply(key);
      if (change.state == LineEditor::State::Interrupted) {
        terminal.Write(drawing.LeftAsItIs());
        return std::nullopt;
      }
      // Only a line that is exactly ? asks for help; it is cleared first, so the help is drawn
      // with an empty line.
      if (change.state == LineEditor::State::Done && editor.Line() == "?") {
        editor.Clear();
        terminal.Write(drawing.ShowHelp(editor));
        continue;
      }
      if (change.state == LineEditor::State::Done) {
        terminal.Write(question.masked ? drawing.LeftAsItIs() : drawing.Answered(editor));
        return editor.Line();
      }
      terminal.Write(drawing.Edited(editor, change.bell));
    }
  }
}

}  // namespace settings
