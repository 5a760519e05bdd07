#include "console/colour.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(ColourDecision, FollowsNoColorThenTermThenTerminal) {
  struct Case {
    ColourInputs inputs;
    bool wanted;
  };
  const Case cases[] = {
      {{false, std::nullopt, true}, true}, {{false, "xterm-256color", true}, true},
      {{true, std::nullopt, true}, false},  // NO_COLOR present, even empty
      {{false, "dumb", true}, false},      {{false, "DUMB", true}, true},  // the comparison keeps case
      {{false, "xterm", false}, false},  // the stream redirected
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColourWanted(c.inputs), c.wanted)
        << c.inputs.no_color_present << " " << c.inputs.term.value_or("<unset>") << " "
        << c.inputs.stream_is_terminal;
  }
}

TEST(ColourDecision, RecognisesMsysAndCygwinPtyPipes) {
  struct Case {
    std::string_view name;
    bool pty;
  };
  const Case cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {"\\cygwin-e022582115c10879-pty4-to-master", true},
      {"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\Device\\NamedPipe\\cygwin-x-pty12-from-master-extra", true},
      {"\\msys--pty0-from-master", false},  // empty second piece
      {"\\msys-1888ae32e00d56aa-tty0-from-master", false},
      {"\\msys-1888ae32e00d56aa-pty0-into-master", false},
      {"\\msys-1888ae32e00d56aa-pty0-from-slave", false},
      {"\\msys-1888ae32e00d56aa-pty0-from", false},  // four pieces
      {"msys-1888ae32e00d56aa-pty0-from-master", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMsysPtyPipeName(c.name), c.pty) << c.name;
}

TEST(ColourWrapping, WrapsWhenOnAndKeepsTextWhenOff) {
  SetColour(Stream::Error, true);
  EXPECT_EQ(Colour("key 100%s\nnext", kBrightGreen), "\x1b[92mkey 100%s\nnext\x1b[0m");
  SetColour(Stream::Error, false);
  EXPECT_EQ(Colour("key 100%s", kBrightGreen), "key 100%s");
}

// Each stream by its own switch; a logger line by standard error's.
TEST(ColourWrapping, FollowsTheSwitchOfTheStreamWrittenTo) {
  for (bool error_on : {false, true}) {
    SetColour(Stream::Error, error_on);
    SetColour(Stream::Output, !error_on);
    EXPECT_EQ(Colour("x", kCyan) == "\x1b[36mx\x1b[0m", error_on);
    EXPECT_EQ(Colour("x", kCyan, Stream::Error) == "\x1b[36mx\x1b[0m", error_on);
    EXPECT_EQ(Colour("x", kCyan, Stream::Output) == "\x1b[36mx\x1b[0m", !error_on);
  }
  SetColour(Stream::Error, false);
  SetColour(Stream::Output, false);
}

}  // namespace
}  // namespace console
