#include "settings/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/output.h"

namespace settings {
namespace {

// Puts the terminal back as it was when the guard goes.
struct SavedMode {
  int fd;
  termios mode;
};

void Restore(void* saved) {
  auto* mode = static_cast<SavedMode*>(saved);
  tcsetattr(mode->fd, TCSADRAIN, &mode->mode);
  delete mode;
}

class PosixTerminal : public Terminal {
 public:
  std::unique_ptr<void, void (*)(void*)> EnterRawMode() override {
    termios mode{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return {nullptr, Restore};
    auto saved = std::unique_ptr<void, void (*)(void*)>(new SavedMode{STDIN_FILENO, mode}, Restore);
    termios raw = mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | BRKINT | ISTRIP));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSADRAIN keeps keys typed ahead.
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) return {nullptr, Restore};
    return saved;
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
