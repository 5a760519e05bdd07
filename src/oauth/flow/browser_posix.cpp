#include "oauth/flow/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace oauth::flow {
namespace {

// What the launcher is started with; released when it goes.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

void InitBrowserLauncher() {}

bool OpenInBrowser(const std::string& address) {
#ifdef __APPLE__
  std::string launcher = "open";
#else
  std::string launcher = "xdg-open";
#endif
  std::vector<char*> argv{launcher.data(), const_cast<char*>(address.c_str()), nullptr};
  SpawnSettings spawn;
  // Nothing the launcher starts may take the person's terminal: a browser
  // in the terminal would draw over the tool's lines, read the keys typed at
  // it and leave its modes changed behind it. So the standard streams are
  // the null device, and a session of its own leaves it no controlling
  // terminal to open and keeps a Ctrl-C typed at the tool from reaching it.
  // A launcher that then finds nothing to open fails, and the tool says so.
  posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(spawn.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(spawn.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The browser may run on long after this process: it must not inherit the
  // listener's socket (or any other descriptor), which would keep the
  // callback port taken.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(spawn.actions(), 3);
#endif
  // Every signal at its default action and none blocked, as a program
  // started from a shell expects: this process ignores SIGPIPE.
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(spawn.attributes(), &all);
  posix_spawnattr_setsigmask(spawn.attributes(), &none);
  posix_spawnattr_setflags(spawn.attributes(),
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  if (posix_spawnp(&pid, launcher.c_str(), spawn.actions(), spawn.attributes(), argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace oauth::flow
