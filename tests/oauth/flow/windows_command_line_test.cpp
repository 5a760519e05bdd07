#include "oauth/flow/windows_command_line.h"

#include <gtest/gtest.h>

namespace oauth::flow {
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
      {{"a\\\"b"}, "\"a\\\\\\\"b\""},  // a backslash before a quote doubles
      {{"dir with space\\"}, "\"dir with space\\\\\""},  // and before the closing quote
      {{"a\\\\b c"}, "\"a\\\\b c\""},  // elsewhere backslashes stay
      {{"no\\quote\\"}, "no\\quote\\"},  // nothing to quote: left as it is
      {{"%PATH%", "a&b|c^d"}, "%PATH% a&b|c^d"},  // no shell reads it
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsCommandLine(c.args), c.line) << c.line;
}

// rundll32 hands the rest of its line to the handler unsplit: the address
// must arrive without quotes, whatever the settings file's AuthURL holds.
TEST(FileProtocolHandlerCommandLine, GivesTheAddressLastUnquotedWithBlanksAndQuotesEncoded) {
  const std::string rundll32 = "C:\\Windows\\System32\\rundll32.exe";
  const std::string launcher = rundll32 + " url.dll,FileProtocolHandler ";
  struct Case {
    std::string address;
    std::string line;
  };
  const Case cases[] = {
      {"https://accounts.example/o/oauth2/auth?access_type=offline&client_id=id&scope=a+b&state=x%2By",
       launcher +
           "https://accounts.example/o/oauth2/auth?access_type=offline&client_id=id&scope=a+b&state=x%2By"},
      {"https://auth.example/o auth?hint=\"me\"&a=1",
       launcher + "https://auth.example/o%20auth?hint=%22me%22&a=1"},
      {"http://h/\t\n\r\x01\x7f", launcher + "http://h/%09%0A%0D%01%7F"},
      {"http://caf\xc3\xa9.example/\xe2\x82\xac", launcher + "http://caf%C3%A9.example/%E2%82%AC"},
      // Already encoded, or meaningful only to a shell, which is not used.
      {"http://h/a%20b?c=%22&d=|^<>&e=%PATH%\\", launcher + "http://h/a%20b?c=%22&d=|^<>&e=%PATH%\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileProtocolHandlerCommandLine(rundll32, c.address), c.line);
  EXPECT_EQ(FileProtocolHandlerCommandLine("C:\\Win dows\\System32\\rundll32.exe", "http://h/"),
            "\"C:\\Win dows\\System32\\rundll32.exe\" url.dll,FileProtocolHandler http://h/");
}

}  // namespace
}  // namespace oauth::flow
