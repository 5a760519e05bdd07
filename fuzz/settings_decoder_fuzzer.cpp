// Settings files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  token::Configuration record = token::DefaultConfiguration();
  (void)settings::DecodeSettings(std::string_view(reinterpret_cast<const char*>(data), size), record);
  return 0;
}
