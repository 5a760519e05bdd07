#include "oauth/windows_command_line.h"

#include <gtest/gtest.h>

namespace oauth {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhatTheSplittingRulesWouldChange) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"C:\\Windows\\System32\\rundll32.exe", "url.dll,FileProtocolHandler",
        "https://accounts.example/o/oauth2/v2/auth?access_type=offline&scope=a+b&state=x%2By"},
       "C:\\Windows\\System32\\rundll32.exe url.dll,FileProtocolHandler "
       "https://accounts.example/o/oauth2/v2/auth?access_type=offline&scope=a+b&state=x%2By"},
      {{"C:\\Program Files\\x.exe", ""}, "\"C:\\Program Files\\x.exe\" \"\""},
      {{"a b", "tab\there", "line\nfeed", "v\vt"}, "\"a b\" \"tab\there\" \"line\nfeed\" \"v\vt\""},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"a\\\"b"}, "\"a\\\\\\\"b\""},             // a backslash before a quote doubles
      {{"dir with space\\"}, "\"dir with space\\\\\""},  // and before the closing quote
      {{"a\\\\b c"}, "\"a\\\\b c\""},             // elsewhere backslashes stay
      {{"no\\quote\\"}, "no\\quote\\"},           // nothing to quote: left as it is
      {{"%PATH%", "a&b|c^d"}, "%PATH% a&b|c^d"},  // no shell reads it
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsCommandLine(c.args), c.line) << c.line;
}

}  // namespace
}  // namespace oauth
