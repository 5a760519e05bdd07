// Runs of the real binary that end at the command line or the credential check.
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::ToolPath;

const std::string kListing =
    "  -c\toutput generated key to console\n"
    "  -clientKey string\n"
    "    \t(Required) The OAuth2 client key. \n"
    "    \tCopy from https://console.developers.google.com/project/<project-id>/apiui/credential\n"
    "  -clientSecret string\n"
    "    \t(Required) The OAuth2 client secret. Copy from "
    "https://console.developers.google.com/project/<project-id>/apiui/credential\n"
    "  -f\toutput generated key to file (default true)\n"
    "  -filePath string\n"
    "    \tFilepath at which to output the generated auth key. (default \"./generatedKey\")\n";

class CommandLineRun : public ::testing::Test {
 protected:
  testing_support::ProcessResult Run(std::vector<std::string> args) {
    ProcessOptions options;
    options.args = std::move(args);
    options.cwd = dir_.path();
    return RunProcess(ToolPath(), options);
  }
  TempDir dir_;
};

TEST_F(CommandLineRun, HelpPrintsHeadingAndListingAndExitsZero) {
  for (const char* help : {"-h", "--help", "-h=1"}) {
    auto result = Run({help});
    EXPECT_EQ(result.exit_status, 0) << help;
    EXPECT_EQ(result.err, "Usage of " + ToolPath() + ":\n" + kListing) << help;
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(CommandLineRun, BadCommandLinePrintsMessageHeadingAndListingAndExitsTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"---c"}, "bad flag syntax: ---c"},
      {{"-clientkey=x"}, "flag provided but not defined: -clientkey"},
      {{"-c=maybe"}, "invalid boolean value \"maybe\" for -c: parse error"},
      {{"-clientKey", "id", "-filePath"}, "flag needs an argument: -filePath"},
  };
  for (const auto& c : cases) {
    auto result = Run(c.args);
    EXPECT_EQ(result.exit_status, 2) << c.message;
    EXPECT_EQ(result.err, c.message + "\nUsage of " + ToolPath() + ":\n" + kListing);
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(CommandLineRun, MissingCredentialPrintsListingAloneAndExitsOne) {
  auto result = Run({"-clientKey", "id"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, kListing);
}

}  // namespace
