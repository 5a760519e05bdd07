#include "settings/questions/terminal.h"

#include <io.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <deque>

#include "console/output.h"
#include "settings/questions/console_drawing_windows.h"
#include "settings/questions/key_events_windows.h"

namespace settings::questions {
namespace {

// Console input modes that a question turns off: whole lines, the system's
// echo, and Ctrl-C handled by the system (so that it arrives as a key).
constexpr DWORD kLineModes = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;

// Read by the control handler, which the system runs on a thread of its
// own; set before the handler is installed.
HANDLE input_console = nullptr;
std::atomic<DWORD> normal_input_mode{0};

// Ctrl-Break, the window closed, the user logging off or the system
// shutting down end the process while a question reads: the console gets
// its mode back first, then the ending goes on the default way.
BOOL WINAPI RestoreConsoleAndEnd(DWORD) {
  SetConsoleMode(input_console, normal_input_mode.load());
  return FALSE;
}

// Console input read and not handed on yet, in the order the events came.
// A paste is read many events at a time; what a question leaves of it (keys
// typed ahead behind its answer) is the next question's, as it would have
// been in the console. What the last question leaves is dropped.
using ReadAhead = std::deque<ConsoleInput>;

class WindowsRawMode : public RawMode {
 public:
  WindowsRawMode(HANDLE input, DWORD normal, ReadAhead& pending)
      : input_(input), normal_(normal), pending_(pending) {
    input_console = input;
    normal_input_mode = normal;
    handler_installed_ = SetConsoleCtrlHandler(RestoreConsoleAndEnd, TRUE);
  }
  ~WindowsRawMode() override {
    SetConsoleMode(input_, normal_);
    if (handler_installed_) SetConsoleCtrlHandler(RestoreConsoleAndEnd, FALSE);
  }
  WindowsRawMode(const WindowsRawMode&) = delete;
  WindowsRawMode& operator=(const WindowsRawMode&) = delete;

  std::optional<ConsoleInput> Read() override {
    while (pending_.empty()) {
      std::array<INPUT_RECORD, 512> records{};
      DWORD count = 0;
      if (!ReadConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &count)) {
        return std::nullopt;
      }
      for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == KEY_EVENT) {
          for (char byte : keys_.Decode(record.Event.KeyEvent)) {
            pending_.push_back({.byte = static_cast<unsigned char>(byte)});
          }
        }
        // The screen buffer's size has changed (the window was resized).
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
          pending_.push_back({.event = ConsoleInput::Resized});
        }
        // Mouse, focus and menu events type nothing.
      }
    }
    ConsoleInput input = pending_.front();
    pending_.pop_front();
    // The bytes of one key are decoded together, so the rest of a sequence
    // is always already waiting.
    input.more_waiting = input.event == ConsoleInput::Byte && !pending_.empty() &&
                         pending_.front().event == ConsoleInput::Byte;
    return input;
  }

 private:
  HANDLE input_;
  DWORD normal_;
  bool handler_installed_ = false;
  KeyEventDecoder keys_;
  ReadAhead& pending_;
};

class WindowsTerminal : public Terminal {
 public:
  std::unique_ptr<RawMode> EnterRawMode() override {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
      return nullptr;
    }
    // Changes of the screen buffer's size come as input events.
    DWORD key_by_key = (mode & ~(kLineModes | ENABLE_VIRTUAL_TERMINAL_INPUT)) | ENABLE_WINDOW_INPUT;
    auto guard = std::make_unique<WindowsRawMode>(input, mode, read_ahead_);
    if (!SetConsoleMode(input, key_by_key)) return nullptr;
    return guard;
  }

  void Write(std::string_view bytes) override {
    HANDLE output = Output();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output, &info)) {
      // A file or a pipe gets the sequences as they are.
      console::WriteStdout(bytes);
      return;
    }
    // Every coloured piece of a question ends with a reset within the same
    // write, so the colours at the start of a write are the normal ones.
    Draw(output, info.wAttributes, SplitDrawing(bytes));
  }

  // A console wraps its lines at the width of its screen buffer (wider than
  // the window where the window scrolls sideways).
  size_t Columns() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(Output(), &info) || info.dwSize.X <= 0) return 0;
    return static_cast<size_t>(info.dwSize.X);
  }

 private:
  // The handle behind descriptor 1, where console::WriteStdout writes.
  static HANDLE Output() { return reinterpret_cast<HANDLE>(_get_osfhandle(1)); }

  ReadAhead read_ahead_;
};

}  // namespace

Terminal& ProcessTerminal() {
  static WindowsTerminal terminal;
  return terminal;
}

}  // namespace settings::questions
