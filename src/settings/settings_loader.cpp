#include "settings/settings_loader.h"

#include <utility>

#include "settings/ask_missing_settings.h"
#include "settings/settings_decoder.h"

namespace settings {
namespace {

std::optional<SettingsError> ReadAndDecode(const std::string& path, token::Configuration& record) {
  std::string content;
  if (auto error = ReadSettingsFile(path, content)) return error;
  if (auto error = DecodeSettings(content, record)) return SettingsError{std::move(*error)};
  return std::nullopt;
}

}  // namespace

std::optional<SettingsError> LoadSettings(const std::string& path, token::Configuration& record) {
  auto error = ReadAndDecode(path, record);
  AskMissingSettings(record);
  return error;
}

}  // namespace settings
