#include "token/option_parser.h"

#include <gtest/gtest.h>

namespace token {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"clientKey", OptionKind::Text, "key help", ""},
    {"clientSecret", OptionKind::Text, "secret help", ""},
    {"c", OptionKind::Boolean, "console help", "false"},
    {"f", OptionKind::Boolean, "file help", "true"},
    {"filePath", OptionKind::Text, "path help", "./generatedKey"},
};

ParseOutcome Parse(std::vector<std::string> args) { return ParseOptions(kOptions, args); }

std::vector<OptionAssignment> Assignments(std::vector<std::string> args) {
  auto outcome = Parse(args);
  if (auto* parsed = std::get_if<ParsedOptions>(&outcome)) return parsed->assignments;
  ADD_FAILURE() << "not parsed";
  return {};
}

TEST(OptionParser, AppliesOptionsUntilTheFirstNonOption) {
  struct Case {
    std::vector<std::string> args;
    std::vector<OptionAssignment> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"-c"}, {{"c", true}}},
      {{"--c"}, {{"c", true}}},
      {{"-f=false"}, {{"f", false}}},
      {{"-f", "false"}, {{"f", true}}},  // a boolean never takes the next argument
      {{"extra", "-c"}, {}},
      {{"-", "-c"}, {}},
      {{"--", "-c"}, {}},
      {{"-clientKey", "-c"}, {{"clientKey", std::string("-c")}}},
      {{"--clientKey=a=b"}, {{"clientKey", std::string("a=b")}}},
      {{"-clientKey="}, {{"clientKey", std::string("")}}},
      {{"-filePath", "a", "-filePath", "b"},
       {{"filePath", std::string("a")}, {"filePath", std::string("b")}}},
      {{"-c=T", "-c=0", "-f=TRUE"}, {{"c", true}, {"c", false}, {"f", true}}},
      {{"-clientSecret", "s p", "x", "-c"}, {{"clientSecret", std::string("s p")}}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(Assignments(c.args), c.expected) << joined;
  }
}

TEST(OptionParser, ReportsErrorsWithTheirExactMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"---c"}, "bad flag syntax: ---c"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-clientkey=x"}, "flag provided but not defined: -clientkey"},
      {{"--nope", "-c"}, "flag provided but not defined: -nope"},
      {{"-c=maybe"}, "invalid boolean value \"maybe\" for -c: parse error"},
      {{"-c="}, "invalid boolean value \"\" for -c: parse error"},
      {{"-f=\"x\\"}, "invalid boolean value \"\\\"x\\\\\" for -f: parse error"},
      {{"-filePath"}, "flag needs an argument: -filePath"},
      {{"-c", "--clientKey"}, "flag needs an argument: -clientKey"},
  };
  for (const auto& c : cases) {
    auto outcome = Parse(c.args);
    auto* error = std::get_if<OptionError>(&outcome);
    ASSERT_NE(error, nullptr) << c.message;
    EXPECT_EQ(error->message, c.message);
  }
}

TEST(OptionParser, HelpIsRequestedByHOrHelpWithAnyDashesAndValue) {
  for (std::vector<std::string> args : {std::vector<std::string>{"-help"}, {"--h"}, {"-h=1"},
                                        {"-c", "--help=no"}}) {
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(Parse(args))) << args.back();
  }
}

TEST(OptionListing, SortsByNameAndLaysOutHelpAndDefaults) {
  std::vector<OptionSpec> options = {
      {"zeta", OptionKind::Text, "two\nlines", "a\"b"},
      {"b", OptionKind::Boolean, "flag", "true"},
      {"a", OptionKind::Boolean, "off by default", "false"},
      {"long", OptionKind::Boolean, "wide", "false"},
  };
  EXPECT_EQ(OptionListing(options),
            "  -a\toff by default\n"
            "  -b\tflag (default true)\n"
            "  -long\n    \twide\n"
            "  -zeta string\n    \ttwo\n    \tlines (default \"a\\\"b\")\n");
}

TEST(QuoteText, EscapesQuotesBackslashesAndControlBytes) {
  EXPECT_EQ(QuoteText("plain"), "\"plain\"");
  EXPECT_EQ(QuoteText("a\tb\x01\x7f"), "\"a\\tb\\x01\\x7f\"");
  EXPECT_EQ(QuoteText("caf\xc3\xa9 \xff"), "\"caf\xc3\xa9 \\xff\"");
}

}  // namespace
}  // namespace token
