#include "settings/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "console/output.h"

namespace settings {
namespace {

// Signals that end the process by default. While a question reads, their
// handler puts the terminal back first, then lets the signal end the
// process in the default way.
constexpr std::array<int, 4> kEndingSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

termios mode_to_restore;  // read by the signal handler

extern "C" void RestoreTerminalAndEnd(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &mode_to_restore);  // async-signal-safe
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered, with the default action, once this returns
}

class PosixRawMode : public RawMode {
 public:
  explicit PosixRawMode(const termios& saved) : saved_(saved) {
    mode_to_restore = saved;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndEnd;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kEndingSignals.size(); ++i) {
      sigaction(kEndingSignals[i], &action, &previous_[i]);
    }
  }
  ~PosixRawMode() override {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    for (size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  PosixRawMode(const PosixRawMode&) = delete;
  PosixRawMode& operator=(const PosixRawMode&) = delete;

 private:
  termios saved_;
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
};

class PosixTerminal : public Terminal {
 public:
  std::unique_ptr<RawMode> EnterRawMode() override {
    termios mode{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return nullptr;
    auto guard = std::make_unique<PosixRawMode>(mode);
    termios raw = mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | BRKINT | ISTRIP));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSADRAIN keeps keys typed ahead.
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) return nullptr;
    return guard;
  }

  std::optional<unsigned char> ReadByte() override {
    unsigned char byte;
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && errno == EINTR) continue;
      return std::nullopt;
    }
  }

  void Write(std::string_view bytes) override { console::WriteStdout(bytes); }
};

}  // namespace

Terminal& ProcessTerminal() {
  static PosixTerminal terminal;
  return terminal;
}

}  // namespace settings
