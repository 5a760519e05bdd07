#include "oauth/flow/browser.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "support/environment_variable.h"
#include "support/process.h"

namespace oauth::flow {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(BrowserLauncher, FailsWhenNoLauncherIsOnThePath) {
  testing_support::EnvironmentVariable path("PATH", "/nonexistent");
  EXPECT_FALSE(OpenInBrowser("http://127.0.0.1:1/"));
}

// The tool ignores SIGPIPE, and a thread may block signals: the launcher
// starts as from a shell all the same, its standard streams on the null
// device.
TEST(BrowserLauncher, StartsTheLauncherWithDefaultSignalsAndNullStreams) {
  TempDir dir;
  // The last command reads what the launcher's process was given, as exec
  // keeps it: the mask and the signals ignored.
  testing_support::WriteFile(
      dir / "xdg-open",
      std::string("#!/bin/sh\nstreams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n") +
          "printf '%s\\n' \"$streams\" > '" + (dir / "streams") + "'\n" + "printf '%s' \"$1\" > '" +
          (dir / "address") + "'\n" + "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" +
          (dir / "signals") + "'\n",
      0755);
  testing_support::EnvironmentVariable path("PATH", dir.path() + ":" + std::string(std::getenv("PATH")));
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t blocked, mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &mask);

  bool opened = OpenInBrowser("http://127.0.0.1:1/?a=b");

  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_TRUE(opened);
  EXPECT_EQ(ReadFile(dir / "address"), "http://127.0.0.1:1/?a=b");
  // The C library's own signals above 31 are its business.
  unsigned long long blocked_signals = ~0ull, ignored_signals = ~0ull;
  std::sscanf(ReadFile(dir / "signals").c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked_signals,
              &ignored_signals);
  EXPECT_EQ(blocked_signals & 0x7fffffff, 0u) << ReadFile(dir / "signals");
  EXPECT_EQ(ignored_signals & 0x7fffffff, 0u) << ReadFile(dir / "signals");
  EXPECT_EQ(ReadFile(dir / "streams"), "/dev/null\n/dev/null\n/dev/null\n");
}

}  // namespace
}  // namespace oauth::flow
