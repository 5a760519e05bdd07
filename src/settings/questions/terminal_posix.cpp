#include "settings/questions/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "base/file_descriptor.h"
#include "console/output.h"

namespace settings::questions {
namespace {

// While a question reads, the terminal is in key-by-key mode, and a signal
// must not leave it so:
// - a signal whose default action ends the process puts the terminal back,
//   then ends the process the default way;
// - a stop signal (Ctrl-Z from another process, a read or a mode change
//   from the background) puts the terminal back and stops the process the
//   default way; when the process goes on it takes key-by-key mode again;
// - SIGCONT (also after SIGSTOP, which cannot be caught) takes key-by-key
//   mode again and tells the read loop, through a pipe that the loop polls
//   beside the console, to draw the question anew;
// - SIGWINCH tells the read loop, through the same pipe, that the window's
//   size has changed.
// A signal the process ignores stays ignored (SIGWINCH apart: ignoring it is
// its default, and a question follows the window's size either way). The
// terminal is only touched from the foreground: in the background it belongs
// to the shell.
std::vector<int> EndingSignals() {
  std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                           SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGEMT
  signals.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
#endif
  return signals;
}

constexpr std::array<int, 3> kStopSignals{SIGTSTP, SIGTTIN, SIGTTOU};

// What the handlers write into the pipe.
constexpr char kResumeNotice = 'c';
constexpr char kResizeNotice = 'w';

// Read by the signal handlers; set before they are installed.
termios normal_mode;
termios key_by_key_mode;
int notice_pipe = -1;  // write end of the pipe the read loop polls
struct sigaction stop_action;  // our stop handler, taken back after each stop
volatile sig_atomic_t continued = 0;  // SIGCONT came since the last stop began

bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Every handler below uses only async-signal-safe calls.
extern "C" void RestoreTerminalAndEnd(int signal_number) {
  if (InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &normal_mode);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered, with the default action, once this returns
}

extern "C" void RestoreTerminalAndStop(int signal_number) {
  int saved_errno = errno;
  if (InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &normal_mode);
  continued = 0;
  // Stop right here, the default way: the signal raised again waits while
  // it is blocked in its own handler, and stops the process as soon as it
  // is unblocked. SIGCONT's handler runs before the unblocking returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
  sigaction(signal_number, &stop_action, nullptr);  // ours again, for the next stop
  // No SIGCONT: the system refused to stop the process (its process group
  // is orphaned), so the question simply goes on.
  if (!continued && InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &key_by_key_mode);
  errno = saved_errno;
}

extern "C" void ResumeQuestion(int) {
  int saved_errno = errno;
  continued = 1;
  if (InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &key_by_key_mode);
  if (::write(notice_pipe, &kResumeNotice, 1) < 0) {
    // The pipe is full: a redraw is already due.
  }
  errno = saved_errno;
}

extern "C" void NoteResize(int) {
  int saved_errno = errno;
  if (::write(notice_pipe, &kResizeNotice, 1) < 0) {
    // The pipe is full: a redraw is already due.
  }
  errno = saved_errno;
}

// Bytes read from the terminal and not handed on yet. A paste is read a
// buffer at a time, not a byte at a time; what a question leaves of it (keys
// typed ahead behind its answer) is the next question's, as it would have
// been in the terminal. What the last question leaves is dropped.
struct ReadAhead {
  std::array<unsigned char, 4096> bytes{};
  size_t size = 0;
  size_t next = 0;
};

sigset_t AllSignals() {
  sigset_t all;
  sigfillset(&all);
  return all;
}

class PosixRawMode : public RawMode {
 public:
  // Takes the two ends of a fresh pipe for the notices of the handlers.
  PosixRawMode(const termios& normal, const termios& raw, int notice_read, int notice_write,
               ReadAhead& read_ahead)
      : notice_read_(notice_read), notice_write_(notice_write), read_ahead_(read_ahead) {
    normal_mode = normal;
    key_by_key_mode = raw;
    notice_pipe = notice_write_.get();

    struct sigaction ending {};
    ending.sa_handler = RestoreTerminalAndEnd;
    ending.sa_mask = AllSignals();
    stop_action = {};
    stop_action.sa_handler = RestoreTerminalAndStop;
    stop_action.sa_flags = SA_RESTART;
    stop_action.sa_mask = AllSignals();
    sigdelset(&stop_action.sa_mask, SIGCONT);  // it must run while the stop lasts
    struct sigaction resume {};
    resume.sa_handler = ResumeQuestion;
    resume.sa_flags = SA_RESTART;
    resume.sa_mask = AllSignals();
    struct sigaction resize {};
    resize.sa_handler = NoteResize;
    resize.sa_flags = SA_RESTART;
    resize.sa_mask = AllSignals();

    for (int signal_number : EndingSignals()) Take(signal_number, ending);
    for (int signal_number : kStopSignals) Take(signal_number, stop_action);
    Take(SIGCONT, resume);
    Take(SIGWINCH, resize, Ignored::TakeAllTheSame);
  }

  ~PosixRawMode() override {
    // Signals wait until everything is back, so that none finds the
    // terminal restored but our handlers still in place.
    sigset_t all = AllSignals(), previous_mask;
    sigprocmask(SIG_BLOCK, &all, &previous_mask);
    if (InForeground()) tcsetattr(STDIN_FILENO, TCSADRAIN, &normal_mode);
    for (const auto& [signal_number, action] : previous_) sigaction(signal_number, &action, nullptr);
    notice_pipe = -1;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  }
  PosixRawMode(const PosixRawMode&) = delete;
  PosixRawMode& operator=(const PosixRawMode&) = delete;

  std::optional<ConsoleInput> Read() override {
    for (;;) {
      ReadAhead& ahead = read_ahead_;
      if (ahead.next < ahead.size) {
        unsigned char byte = ahead.bytes[ahead.next++];
        return ConsoleInput{.byte = byte, .more_waiting = ahead.next < ahead.size || InputWaiting()};
      }
      std::array<pollfd, 2> ready{{{STDIN_FILENO, POLLIN, 0}, {notice_read_.get(), POLLIN, 0}}};
      if (::poll(ready.data(), ready.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (ready[1].revents & POLLIN) {
        // Every notice that has come: one redraw serves them all, and after
        // a resumption the question is drawn anew at whatever width.
        bool resumed = false;
        char notices[64];
        ssize_t n;
        while ((n = ::read(notice_read_.get(), notices, sizeof notices)) > 0) {
          for (ssize_t i = 0; i < n; ++i) resumed = resumed || notices[i] == kResumeNotice;
        }
        return ConsoleInput{.event = resumed ? ConsoleInput::Resumed : ConsoleInput::Resized};
      }
      if (ready[0].revents == 0) continue;
      ssize_t n = ::read(STDIN_FILENO, ahead.bytes.data(), ahead.bytes.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return std::nullopt;
      ahead.size = static_cast<size_t>(n);
      ahead.next = 0;
    }
  }

 private:
  enum class Ignored { StaysIgnored, TakeAllTheSame };
  // Puts our handler in place of the signal's action, unless it is ignored.
  void Take(int signal_number, const struct sigaction& ours, Ignored ignored = Ignored::StaysIgnored) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) return;
    if (previous.sa_handler == SIG_IGN && ignored == Ignored::StaysIgnored) return;
    if (sigaction(signal_number, &ours, nullptr) == 0) previous_.emplace_back(signal_number, previous);
  }

  static bool InputWaiting() {
    pollfd behind{STDIN_FILENO, POLLIN, 0};
    return ::poll(&behind, 1, 0) == 1 && (behind.revents & POLLIN);
  }

  base::FileDescriptor notice_read_;
  base::FileDescriptor notice_write_;
  std::vector<std::pair<int, struct sigaction>> previous_;
  ReadAhead& read_ahead_;
};

class PosixTerminal : public Terminal {
 public:
  std::unique_ptr<RawMode> EnterRawMode() override {
    termios mode{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return nullptr;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    termios raw = mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | BRKINT | ISTRIP));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    auto guard = std::make_unique<PosixRawMode>(mode, raw, ends[0], ends[1], read_ahead_);
    // TCSADRAIN keeps keys typed ahead.
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) return nullptr;
    return guard;
  }

  void Write(std::string_view bytes) override { console::WriteStdout(bytes); }

  size_t Columns() override {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }

 private:
  ReadAhead read_ahead_;
};

}  // namespace

Terminal& ProcessTerminal() {
  static PosixTerminal terminal;
  return terminal;
}

}  // namespace settings::questions
