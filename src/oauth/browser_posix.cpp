#include "oauth/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace oauth {

void InitBrowserLauncher() {}

bool OpenInBrowser(const std::string& address) {
#ifdef __APPLE__
  std::string launcher = "open";
#else
  std::string launcher = "xdg-open";
#endif
  std::vector<char*> argv{launcher.data(), const_cast<char*>(address.c_str()), nullptr};
  // The browser may run on long after this process: it must not inherit the
  // listener's socket (or any other descriptor), which would keep the
  // callback port taken.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace oauth
