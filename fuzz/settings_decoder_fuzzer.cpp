// Settings files. The seeds named seed-* cover anchors, aliases, merge keys
// (lists, a merge of itself, aliases of aliases, chains, lists of empty
// mappings, own keys beside a merge, merged keys that are shadowed), written
// tags, timestamps and deep nesting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  token::Configuration record = token::DefaultConfiguration();
  auto error = settings::DecodeSettings(std::string_view(reinterpret_cast<const char*>(data), size), record);
  if (error && !error->text.starts_with("yaml: ")) __builtin_trap();
  return 0;
}
