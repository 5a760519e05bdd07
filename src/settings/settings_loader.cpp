#include "settings/settings_loader.h"

#include <utility>

#include "settings/file/settings_decoder.h"
#include "settings/questions/ask_missing_settings.h"

namespace settings {
namespace {

std::optional<file::SettingsError> ReadAndDecode(const std::string& path, token::Configuration& record) {
  std::string content;
  if (auto error = file::ReadSettingsFile(path, content)) return error;
  if (auto error = file::DecodeSettings(content, record)) return file::SettingsError{std::move(*error)};
  return std::nullopt;
}

}  // namespace

std::optional<file::SettingsError> LoadSettings(const std::string& path, token::Configuration& record) {
  auto error = ReadAndDecode(path, record);
  questions::AskMissingSettings(record);
  return error;
}

}  // namespace settings
