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
