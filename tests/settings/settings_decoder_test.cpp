#include "settings/settings_decoder.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

using token::Configuration;

Configuration Start() {
  Configuration c = token::DefaultConfiguration();
  c.ClientID = "cli-id";
  c.Filepath = "./generatedKey";
  c.ToFile = true;
  return c;
}

TEST(SettingsDecoder, AppliesKeysByTheirRules) {
  struct Case {
    std::string yaml;
    std::function<void(Configuration&)> expect;  // changes from Start()
  };
  const Case cases[] = {
      {"", [](Configuration&) {}},
      {"# only a comment\n\n", [](Configuration&) {}},
      {"ClientID: abc\nClientSecret: 's p'\n", [](Configuration& c) { c.ClientID = "abc"; c.ClientSecret = "s p"; }},
      {"Scopes: 12\nAuthURL: yes\nTokenURL: 1e3\n",
       [](Configuration& c) { c.Scopes = "12"; c.AuthURL = "yes"; c.TokenURL = "1e3"; }},
      {"ClientID:\nScopes: ~\nFilepath: \"\"\n",
       [](Configuration& c) { c.ClientID = ""; c.Scopes = ""; c.Filepath = ""; }},
      {"ToConsole: true\nToFile: off\nclientid: x\nOther: [1]\n", [](Configuration&) {}},
      {"Filepath: a\nFilepath: b\n", [](Configuration& c) { c.Filepath = "b"; }},
      {"base: &b {Scopes: merged, Filepath: m}\n<<: *b\nFilepath: own\n",
       [](Configuration& c) { c.Scopes = "merged"; c.Filepath = "own"; }},
      {"a: &a {Scopes: first}\nb: &b {Scopes: second, Filepath: second}\n<<: [*a, *b]\n",
       [](Configuration& c) { c.Scopes = "first"; c.Filepath = "second"; }},  // the earlier map wins
      {"Scopes: !!str ~\nAuthURL: !!str null\nTokenURL: ! ~\nFilepath: !!null ~\n",
       [](Configuration& c) { c.Scopes = "~"; c.AuthURL = "null"; c.TokenURL = "~"; c.Filepath = ""; }},
      {"ToConsole: !!bool yes\nToFile: !!null\n", [](Configuration&) {}},
      // Long plain scalars that look like numbers or timestamps stay text.
      {"Scopes: " + std::string(200000, '1') + "\nAuthURL: 2024-01-01T" + std::string(200000, '9') + "\n",
       [](Configuration& c) {
         c.Scopes = std::string(200000, '1');
         c.AuthURL = "2024-01-01T" + std::string(200000, '9');
       }},
      {"---\n", [](Configuration& c) { c = Configuration{}; }},
      {"null\n", [](Configuration& c) { c = Configuration{}; }},
  };
  for (const auto& c : cases) {
    Configuration record = Start();
    auto error = DecodeSettings(c.yaml, record);
    EXPECT_FALSE(error) << c.yaml << ": " << error->text;
    Configuration expected = Start();
    c.expect(expected);
    EXPECT_EQ(record, expected) << c.yaml;
  }
}

TEST(SettingsDecoder, ReportsTypeAndSyntaxErrorsExactly) {
  struct Case {
    std::string yaml;
    std::string error;
  };
  const Case cases[] = {
      {"ClientID: [a, b]\nToFile: maybe\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string\n"
       "  line 2: cannot unmarshal !!str `maybe` into bool"},
      {"ToConsole: 12345678901\nToFile: \"true\"\nScopes: {a: 1}\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `1234567...` into bool\n"
       "  line 2: cannot unmarshal !!str `true` into bool\n"
       "  line 3: cannot unmarshal !!map into string"},
      {"- a\n- b\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into token.Configuration"},
      {"just text\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `just text` into token.Configuration"},
      {"ToConsole: !!str yes\nToFile: !!bool maybe\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `yes` into bool\n"
       "  line 2: cannot unmarshal !!bool `maybe` into bool"},
      {"a: &a {ToFile: x1}\nb: &b {ToConsole: x2}\n<<: [*a, *b, [3]]\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x1` into bool\n"
       "  line 2: cannot unmarshal !!str `x2` into bool\n"
       "  line 3: map merge requires map or sequence of maps as the value"},
      // The value shown is one line without control characters, whatever it holds.
      {"ToFile: \"\\e]0;TITLE\\a\\e[2J\"\nToConsole: \"a\\nb\"\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `\\x1b]0;TIT...` into bool\n"
       "  line 2: cannot unmarshal !!str `a\\x0ab` into bool"},
      {"<<: &a {ClientID: x, <<: *a}\n",
       "yaml: unmarshal errors:\n  line 1: map merge refers to a mapping that is being merged"},
      {// aliases of aliases: 10^8 merges asked for by under 600 bytes
       "a0: &a0 {ClientID: x, ClientSecret: y}\n"
       "a1: &a1 {<<: [*a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0]}\n"
       "a2: &a2 {<<: [*a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1]}\n"
       "a3: &a3 {<<: [*a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2]}\n"
       "a4: &a4 {<<: [*a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3]}\n"
       "a5: &a5 {<<: [*a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4]}\n"
       "a6: &a6 {<<: [*a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5]}\n"
       "a7: &a7 {<<: [*a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6]}\n"
       "a8: &a8 {<<: [*a7, *a7, *a7, *a7, *a7, *a7, *a7, *a7, *a7, *a7]}\n"
       "<<: *a8\n",
       "yaml: map merges bring in more than 10000 keys"},
      {"a: 1\nClientID: *nowhere\n", "yaml: line 2: found undefined alias"},
      {"ClientID: a: b\n", "yaml: line 1: mapping values are not allowed in this context"},
  };
  for (const auto& c : cases) {
    Configuration record = Start();
    auto error = DecodeSettings(c.yaml, record);
    ASSERT_TRUE(error) << c.yaml;
    EXPECT_EQ(error->text, c.error);
  }
}

TEST(SettingsDecoder, KeepsApplyingKeysAfterATypeError) {
  Configuration record = Start();
  auto error = DecodeSettings("ClientID: [x]\nFilepath: out.key\n", record);
  ASSERT_TRUE(error);
  EXPECT_EQ(record.Filepath, "out.key");
  EXPECT_EQ(record.ClientID, "cli-id");
}

}  // namespace
}  // namespace settings
