#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace token {

// The settings of one run. An empty text means the setting is not set.
struct Configuration {
  std::string ClientID;
  std::string ClientSecret;
  std::string Scopes;  // comma-separated
  std::string AuthURL;
  std::string TokenURL;
  bool ToConsole = false;
  bool ToFile = false;
  std::string Filepath;

  bool operator==(const Configuration&) const = default;
};

// What the settings loader knows of a field besides its value.
enum class LoaderAttribute {
  None,  // asked with plain input when empty
  Secret,  // asked with masked input when empty
  Never,  // never asked
};

using TextField = std::string Configuration::*;
using BooleanField = bool Configuration::*;

struct ConfigurationField {
  std::string_view name;  // the declared name, shown in questions
  std::string_view settings_key;  // the key in the settings file
  LoaderAttribute attribute;
  std::variant<TextField, BooleanField> member;
};

// Every field of Configuration, in declaration order: the settings file and
// the questions walk this table instead of naming fields one by one.
inline const std::array<ConfigurationField, 8> kConfigurationFields{{
    {"ClientID", "ClientID", LoaderAttribute::Secret, &Configuration::ClientID},
    {"ClientSecret", "ClientSecret", LoaderAttribute::Secret, &Configuration::ClientSecret},
    {"Scopes", "Scopes", LoaderAttribute::None, &Configuration::Scopes},
    {"AuthURL", "AuthURL", LoaderAttribute::None, &Configuration::AuthURL},
    {"TokenURL", "TokenURL", LoaderAttribute::None, &Configuration::TokenURL},
    {"ToConsole", "ToConsole", LoaderAttribute::Never, &Configuration::ToConsole},
    {"ToFile", "ToFile", LoaderAttribute::Never, &Configuration::ToFile},
    {"Filepath", "Filepath", LoaderAttribute::None, &Configuration::Filepath},
}};

// Google's BigQuery scope and OAuth 2.0 endpoints: the built-in defaults.
inline constexpr std::string_view kBigQueryScope = "https://www.googleapis.com/auth/bigquery";
inline constexpr std::string_view kGoogleAuthURL = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kGoogleTokenURL = "https://accounts.google.com/o/oauth2/token";
inline constexpr std::string_view kDefaultKeyFile = "./generatedKey";

// A record with everything empty or false except the scope and the two endpoints.
Configuration DefaultConfiguration();

}  // namespace token
