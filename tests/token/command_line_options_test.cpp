#include "token/command_line_options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "token/option_parser.h"

namespace token {
namespace {

TEST(CommandLineOptions, DefaultsThenOptionsInCommandLineOrderFillTheirSettings) {
  Configuration start = DefaultConfiguration();
  start.ClientID = "from before";
  start.Scopes = "kept";

  Configuration defaults = WithOptionDefaults(start);
  EXPECT_EQ(defaults.ClientID, "");
  EXPECT_EQ(defaults.ClientSecret, "");
  EXPECT_FALSE(defaults.ToConsole);
  EXPECT_TRUE(defaults.ToFile);
  EXPECT_EQ(defaults.Filepath, "./generatedKey");
  EXPECT_EQ(defaults.Scopes, "kept");

  const std::vector<std::string> args = {"-clientKey",       "id",        "-c", "-f=false", "-filePath=a",
                                         "--clientSecret=s", "-filePath", "b"};
  auto outcome = ParseOptions(CommandLineOptionSpecs(), args);
  ASSERT_TRUE(std::holds_alternative<ParsedOptions>(outcome));
  Configuration applied = ApplyOptions(defaults, std::get<ParsedOptions>(outcome));
  Configuration expected = defaults;
  expected.ClientID = "id";
  expected.ClientSecret = "s";
  expected.ToConsole = true;
  expected.ToFile = false;
  expected.Filepath = "b";
  EXPECT_EQ(applied, expected);
}

}  // namespace
}  // namespace token
