#include "settings/settings_loader.h"

#include "settings/ask_missing_settings.h"
#include "settings/settings_decoder.h"
#include "settings/settings_file.h"

namespace settings {
namespace {

console::MaybeError ReadAndDecode(const std::string& path, token::Configuration& record) {
  auto content = ReadSettingsFile(path);
  if (!content) return content.error();
  return DecodeSettings(content.value(), record);
}

}  // namespace

console::MaybeError LoadSettings(const std::string& path, token::Configuration& record) {
  auto error = ReadAndDecode(path, record);
  AskMissingSettings(record);
  return error;
}

}  // namespace settings
