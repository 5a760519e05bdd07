#include "support/tool_on_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// In the child of forkpty, plays a job-control shell: the tool runs in a
// process group of its own that has the terminal, and this process waits
// for it to end. Returns in the tool's process. (Alone on the terminal, the
// tool would be in an orphaned process group, which the system never stops.)
void BecomeForegroundJob() {
  signal(SIGTTOU, SIG_IGN);
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    return;
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// The state letter in /proc/PID/stat: 'T' while the process is stopped.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() ? '?' : text[name_end + 2];
}

}  // namespace

ToolOnTerminal::ToolOnTerminal(std::vector<std::string> args, Start start, unsigned short columns)
    : start_(start) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (columns != 0) widths_.emplace_back(0, columns);
  pid_ = forkpty(&master_, nullptr, nullptr, columns != 0 ? &size : nullptr);
  if (pid_ == 0) {
    // Started as from a login shell: default actions, nothing blocked, no core files.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    chdir(dir_.path().c_str());
    setenv("NO_COLOR", "1", 1);
    if (start == Start::AsJob) BecomeForegroundJob();
    std::vector<char*> argv;
    std::string tool = ToolPath();
    argv.push_back(tool.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
}

ToolOnTerminal::~ToolOnTerminal() {
  if (!reaped_) {
    if (start_ == Start::AsJob && tcgetpgrp(master_) > 0 && tcgetpgrp(master_) != pid_) {
      kill(tcgetpgrp(master_), SIGKILL);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
}

bool ToolOnTerminal::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (screen_.find(text, seen_) == std::string::npos) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen_.append(buffer, static_cast<size_t>(n));
  }
  seen_ = screen_.find(text, seen_) + text.size();
  return true;
}

bool ToolOnTerminal::WaitForNext(const std::string& text) {
  size_t from = seen_;
  return WaitFor(text) && seen_ == from + text.size();
}

void ToolOnTerminal::Type(const std::string& keys) { write(master_, keys.data(), keys.size()); }

bool ToolOnTerminal::Paste(const std::string& keys) {
  int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  size_t written = 0;
  while (written < keys.size()) {
    pollfd fd{master_, POLLIN | POLLOUT, 0};
    if (poll(&fd, 1, 10000) <= 0) break;
    char buffer[4096];
    ssize_t n = (fd.revents & POLLIN) ? read(master_, buffer, sizeof buffer) : 0;
    if (n > 0) screen_.append(buffer, static_cast<size_t>(n));
    n = (fd.revents & POLLOUT) ? write(master_, keys.data() + written, keys.size() - written) : 0;
    if (n > 0) written += static_cast<size_t>(n);
  }
  fcntl(master_, F_SETFL, flags);
  return written == keys.size();
}

int ToolOnTerminal::ExitStatus() {
  int status = Wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ToolOnTerminal::TermSignal() {
  int status = Wait();
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void ToolOnTerminal::Signal(int signal_number) {
  kill(start_ == Start::AsJob ? tcgetpgrp(master_) : pid_, signal_number);
}

bool ToolOnTerminal::WaitUntilStopped() {
  for (int i = 0; i < 500; ++i) {
    if (ProcessState(tcgetpgrp(master_)) == 'T') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

termios ToolOnTerminal::SlaveMode() const {
  termios mode{};
  int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
  tcgetattr(slave, &mode);
  close(slave);
  return mode;
}

void ToolOnTerminal::Resize(unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  widths_.emplace_back(screen_.size(), columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

ScreenModel ToolOnTerminal::Shown() const {
  // A terminal of no known width is shown as a wide one.
  ScreenModel model(widths_.empty() ? 1000 : widths_.front().second);
  size_t fed = 0;
  for (const auto& [at, columns] : widths_) {
    model.Feed(std::string_view(screen_).substr(fed, at - fed));
    model.Resize(columns);
    fed = at;
  }
  model.Feed(std::string_view(screen_).substr(fed));
  return model;
}

int ToolOnTerminal::Wait() {
  // What it still writes is read, so that it cannot block on a full
  // terminal. One that has not ended within 5 s is killed when this goes.
  for (int i = 0; i < 500 && !reaped_; ++i) {
    reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    pollfd fd{master_, POLLIN, 0};
    char buffer[4096];
    bool read_some = !reaped_ && poll(&fd, 1, 0) > 0 && read(master_, buffer, sizeof buffer) > 0;
    if (!reaped_ && !read_some) usleep(10000);
  }
  return reaped_ ? status_ : 0xffff;  // neither ended nor killed
}

}  // namespace testing_support
