// The browser launcher of a whole run on a real pseudo-terminal: nothing it
// starts may take the person's terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/environment_variable.h"
#include "support/eventually.h"
#include "support/process.h"
#include "support/tool_on_terminal.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::ToolOnTerminal;

// A launcher like a browser in the terminal (w3m, say): it writes to its
// standard output and error, draws on the controlling terminal, switches it
// to key-by-key mode without echo, and stays; a Ctrl-C that reaches it is
// noted. It notes its process and session first.
void WriteTerminalHungryLauncher(const TempDir& dir) {
  testing_support::WriteFile(dir / "bin/xdg-open",
                             "#!/bin/sh\n"
                             "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat)\" > '" +
                                 (dir / "launcher") +
                                 "'\n"
                                 "trap 'echo INT >> \"" +
                                 (dir / "signals") +
                                 "\"' INT\n"
                                 "echo LAUNCHER-OUT\n"
                                 "echo LAUNCHER-ERR >&2\n"
                                 "stty -echo -icanon -isig 2>/dev/null\n"
                                 "(echo LAUNCHER-TTY > /dev/tty) 2>/dev/null\n"
                                 "(stty -echo -icanon -isig < /dev/tty) 2>/dev/null && touch '" +
                                 (dir / "tty-changed") +
                                 "'\n"
                                 "touch '" +
                                 (dir / "started") +
                                 "'\n"
                                 "sleep 30 &\nwait\nwait\n",
                             0755);
}

TEST(BrowserOnTerminal, LauncherCannotReadDrawOnOrChangeTheTerminalNorGetCtrlC) {
  TempDir dir;
  std::filesystem::create_directory(dir / "bin");
  WriteTerminalHungryLauncher(dir);
  testing_support::EnvironmentVariable path("PATH", dir.path() + "/bin:" + std::string(std::getenv("PATH")));
  ToolOnTerminal tool({"-clientKey", "ID", "-clientSecret", "SECRET"});
  const termios before = tool.SlaveMode();
  ASSERT_TRUE(tool.WaitFor("Authentication will be cancelled in 120 seconds", std::chrono::seconds(20)))
      << tool.screen();
  ASSERT_TRUE(testing_support::Eventually([&] { return std::filesystem::exists(dir / "started"); }));
  pid_t launcher = 0;
  pid_t session = 0;
  std::istringstream(ReadFile(dir / "launcher")) >> launcher >> session;
  ASSERT_GT(launcher, 0);

  tool.Type("\x03");  // Ctrl-C at the tool
  EXPECT_EQ(tool.TermSignal(), SIGINT);
  // Time for a Ctrl-C, or the hang-up of the terminal's end, to reach the launcher.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bool launcher_lives = kill(launcher, 0) == 0;
  kill(-launcher, SIGKILL);  // it leads a process group of its own
  kill(launcher, SIGKILL);

  EXPECT_NE(session, tool.pid()) << "the launcher is in the tool's session";
  EXPECT_TRUE(launcher_lives);
  EXPECT_FALSE(std::filesystem::exists(dir / "signals")) << ReadFile(dir / "signals");
  EXPECT_FALSE(std::filesystem::exists(dir / "tty-changed"));
  EXPECT_EQ(tool.screen().find("LAUNCHER-"), std::string::npos) << tool.screen();
  EXPECT_EQ(tool.screen().find("Failed to open browser"), std::string::npos) << tool.screen();
  const termios after = tool.SlaveMode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

}  // namespace
