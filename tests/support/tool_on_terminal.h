#pragma once

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/screen_model.h"

namespace testing_support {

// Alone: the tool leads the terminal's session. AsJob: it runs as a
// job-control shell's foreground job, in a process group of its own.
enum class Start { Alone, AsJob };

// The tool on the slave side of a new pseudo-terminal, in an empty folder;
// a terminal of no known width unless `columns` is given. It starts with
// the signals at their default actions, none blocked, NO_COLOR set and the
// rest of this process's environment; it is killed when this goes.
class ToolOnTerminal {
 public:
  explicit ToolOnTerminal(std::vector<std::string> args, Start start = Start::Alone,
                          unsigned short columns = 0);
  ~ToolOnTerminal();
  ToolOnTerminal(const ToolOnTerminal&) = delete;
  ToolOnTerminal& operator=(const ToolOnTerminal&) = delete;

  // Reads until the text appears on the screen or time runs out.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Reads until the text appears right after what was already seen.
  bool WaitForNext(const std::string& text);
  void Type(const std::string& keys);
  // Types a long text as a paste does, reading what the tool draws all the
  // while, so that neither side waits on the other's full buffer.
  bool Paste(const std::string& keys);
  int ExitStatus();
  int TermSignal();
  // To the tool itself: as a job, it is the terminal's foreground group.
  void Signal(int signal_number);
  bool WaitUntilStopped();
  // The mode of the tool's terminal, read from its slave side.
  termios SlaveMode() const;
  const std::string& screen() const { return screen_; }
  // The tool's process; it leads the terminal's session when started alone.
  pid_t pid() const { return pid_; }

  // A new width, as when the window is resized: the tool is told by SIGWINCH.
  void Resize(unsigned short columns);
  // What a terminal shows after everything read so far, with the resizes
  // where they happened among the bytes.
  ScreenModel Shown() const;

 private:
  int Wait();

  TempDir dir_;
  Start start_;
  bool reaped_ = false;
  int status_ = 0;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
  size_t seen_ = 0;
  std::vector<std::pair<size_t, unsigned short>> widths_;  // where in screen_, and the new width
};

}  // namespace testing_support
