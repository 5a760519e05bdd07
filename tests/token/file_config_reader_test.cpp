#include "token/file_config_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <variant>

#include "support/process.h"

namespace token {
namespace {

// Every field with a value of its own, as a command line could leave it:
// each text named after its field, each switch as given.
Configuration FromTheCommandLine(bool switches) {
  Configuration c;
  for (const auto& field : kConfigurationFields) {
    if (auto* text = std::get_if<TextField>(&field.member)) {
      c.*(*text) = "command line " + std::string(field.name);
    } else {
      c.*std::get<BooleanField>(field.member) = switches;
    }
  }
  return c;
}

const ConfigurationField& FieldOfKey(std::string_view key) {
  for (const auto& field : kConfigurationFields) {
    if (field.settings_key == key) return field;
  }
  throw std::invalid_argument("no field has the key " + std::string(key));
}

TEST(FileConfigReader, WithoutASettingsFileEveryFieldComesBackAsGiven) {
  testing_support::TempDir dir;
  for (bool switches : {true, false}) {
    Configuration c = FromTheCommandLine(switches);
    EXPECT_EQ(FileConfigReader{dir / "config.yml"}.UpdateConfig(c), c) << switches;
  }
}

// Field by field, with the file setting that field's key alone: a text
// takes the file's value, a switch keeps the command line's.
TEST(FileConfigReader, TextsComeFromTheFileAndSwitchesFromTheCommandLine) {
  struct Case {
    std::string_view key;
    std::string in_file;
    bool from_file;
  };
  const Case cases[] = {
      {"ClientID", "file-id", true},
      {"ClientSecret", "file-secret", true},
      {"Scopes", "file-scope", true},
      {"AuthURL", "http://127.0.0.1/auth", true},
      {"TokenURL", "http://127.0.0.1/token", true},
      {"ToConsole", "", false},  // the switch's opposite
      {"ToFile", "", false},
      {"Filepath", "file.key", true},
  };
  testing_support::TempDir dir;
  std::set<std::string_view> keys;
  for (const auto& c : cases) {
    keys.insert(c.key);
    const auto& field = FieldOfKey(c.key);
    for (bool switches : {true, false}) {
      std::string value = c.in_file.empty() ? (switches ? "off" : "on") : c.in_file;
      testing_support::WriteFile(dir / "config.yml", std::string(c.key) + ": " + value + "\n");
      Configuration given = FromTheCommandLine(switches);
      Configuration expected = given;
      if (c.from_file) expected.*std::get<TextField>(field.member) = value;
      EXPECT_EQ(FileConfigReader{dir / "config.yml"}.UpdateConfig(given), expected) << c.key << ": " << value;
    }
  }
  EXPECT_EQ(keys.size(), kConfigurationFields.size()) << "a field without a case";
}

}  // namespace
}  // namespace token
