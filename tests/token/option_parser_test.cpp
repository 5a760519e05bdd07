/*
 * Table-driven tests that pin down how option arguments are parsed, how the option listing is laid
 * out and how text is quoted for messages. The parser tests go through Parse, whose result holds
 * exactly one of three things: the parsed assignments, an error with its message, or a request for
 * help. The listing and quoting tests call their functions directly, yet the quoting rules also
 * show up in the expected error messages and in the listed defaults.
 */
#include "token/option_parser.h"

#include "token/command_line_options.h"

#include <gtest/gtest.h>

namespace token {
namespace {

ParseOutcome Parse(std::vector<std::string> args) { return ParseOptions(CommandLineOptionSpecs(), args); }

// The recorded failure matters because an empty list is also a valid result: a row that expects no
// assignments would otherwise pass when parsing fails.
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
  // Assignments are compared in order with duplicates kept, so a repeated -filePath yields two
  // entries. A text option takes the next argument even if it looks like an option: "-clientKey",
  // "-c" gives clientKey the value "-c". Only the first '=' separates name from value, hence
  // "a=b". Parsing ends at "extra", "-" or "--", and a later -c is not applied.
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
  // Syntax errors repeat the argument as written, while the other messages give the name after a
  // single dash and without its value: "--nope" is reported as -nope. An error wins over options
  // already accepted, as in "-c", "--clientKey".
  const Case cases[] = {
      {{"---c"}, "bad flag syntax: ---c"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-clientkey=x"}, "flag provided but not defined: -clientkey"},
      {{"--nope", "-c"}, "flag provided but not defined: -nope"},
      {{"-c=maybe"}, "invalid boolean value \"maybe\" for -c: parse error"},
      {{"-c="}, "invalid boolean value \"\" for -c: parse error"},
      {{"-f=\"x\\"}, "invalid boolean value \"\\\"x\\\\\" for -f: parse error"},
      {{"-c=\xc2\x85"}, "invalid boolean value \"\\u0085\" for -c: parse error"},
      {{"-filePath"}, "flag needs an argument: -filePath"},
      {{"-c", "--clientKey"}, "flag needs an argument: -clientKey"},
  };
  for (const auto& c : cases) {
    auto outcome = Parse(c.args);
    auto* error = std::get_if<OptionError>(&outcome);
    // Must be fatal, since the next line dereferences the pointer; the rows after a failing one
    // are then not run.
    ASSERT_NE(error, nullptr) << c.message;
    EXPECT_EQ(error->message, c.message);
  }
}

TEST(OptionParser, HelpIsRequestedByHOrHelpWithAnyDashesAndValue) {
  // The last row shows that help is still recognised after a valid option and that the value "no"
  // does not cancel it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-help"}, {"--h"}, {"-h=1"}, {"-c", "--help=no"}}) {
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(Parse(args))) << args.back();
  }
}

TEST(OptionListing, SortsByNameAndLaysOutHelpAndDefaults) {
  // Given out of order on purpose. A one-letter boolean keeps its help on the same line after a
  // tab, while longer names move it to a new line, and each further help line gets the same
  // indent. A default of "false" is left out, "true" is shown bare and a text default is quoted.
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

TEST(QuoteText, EscapesQuotesBackslashesAndWhatIsNotPrintable) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\tb\x01\x7f", "\"a\\tb\\x01\\x7f\""},
      {"caf\xc3\xa9 \xff", "\"caf\xc3\xa9 \\xff\""},
      {"\xe6\x97\xa5 \xf0\x9f\x98\x80", "\"\xe6\x97\xa5 \xf0\x9f\x98\x80\""},  // printable beyond ASCII
      {"\xc2\x85\xc2\x9f", "\"\\u0085\\u009f\""},  // C1 controls
      {"a\xe2\x80\x8b"
       "b\xef\xbb\xbf",
       "\"a\\u200bb\\ufeff\""},  // format characters
      {"\xc2\xa0\xe2\x80\xa8", "\"\\u00a0\\u2028\""},  // separators other than space
      {"\xf3\xa0\x80\x81\xf3\xb0\x80\x80", "\"\\U000e0001\\U000f0000\""},  // tag, private use
      {"\xef\xbf\xbe", "\"\\ufffe\""},  // not a character
      {"\xc0\xaf\xe0\x80\xaf", "\"\\xc0\\xaf\\xe0\\x80\\xaf\""},  // overlong
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // above U+10FFFF
      {"\xe2\x82", "\"\\xe2\\x82\""},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteText(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace token
