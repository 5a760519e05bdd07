// The process's own colour decision, with each standard stream on a
// pseudo-terminal or on a file.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/file_descriptor.h"
#include "console/colour.h"
#include "support/environment_variable.h"

namespace console {
namespace {

// Standard output and standard error on other descriptors for a while.
class StreamsOn {
 public:
  StreamsOn(int output, int error) {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(output, 1);
    dup2(error, 2);
  }
  ~StreamsOn() {
    dup2(output_.get(), 1);
    dup2(error_.get(), 2);
  }
  StreamsOn(const StreamsOn&) = delete;
  StreamsOn& operator=(const StreamsOn&) = delete;

 private:
  base::FileDescriptor output_{dup(1)};
  base::FileDescriptor error_{dup(2)};
};

using Variable = testing_support::EnvironmentVariable;

// `2>run.log` on a terminal leaves the log file free of escape sequences,
// and `>out.txt` still colours the logger's lines on the terminal.
TEST(InitColour, DecidesEachStreamByWhetherThatStreamIsATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  base::FileDescriptor terminal(slave), terminal_master(master),
      file(open("/dev/null", O_WRONLY | O_CLOEXEC));
  struct Case {
    bool output_on_terminal, error_on_terminal;
    std::optional<std::string> no_color, term;
  };
  const Case cases[] = {
      {true, false, std::nullopt, "xterm"},
      {false, true, std::nullopt, "xterm"},
      {true, true, std::nullopt, "xterm"},
      {false, false, std::nullopt, "xterm"},
      {true, true, "", "xterm"},
      {true, true, std::nullopt, "dumb"},
      {true, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    {
      Variable no_color("NO_COLOR", c.no_color), term("TERM", c.term);
      StreamsOn streams(c.output_on_terminal ? terminal.get() : file.get(),
                        c.error_on_terminal ? terminal.get() : file.get());
      InitColour();
    }
    bool allowed = !c.no_color && c.term != "dumb";
    EXPECT_EQ(ColourOn(Stream::Output), allowed && c.output_on_terminal)
        << c.output_on_terminal << c.error_on_terminal;
    EXPECT_EQ(ColourOn(Stream::Error), allowed && c.error_on_terminal)
        << c.output_on_terminal << c.error_on_terminal;
  }
  SetColour(Stream::Output, false);
  SetColour(Stream::Error, false);
}

}  // namespace
}  // namespace console
