// Settings files. The seeds named seed-* cover anchors, aliases, merge keys
// (lists, a merge of itself, aliases of aliases, chains, lists of empty
// mappings, own keys beside a merge, merged keys that are shadowed), written
// tags, timestamps and deep nesting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/file/settings_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  token::Configuration record = token::DefaultConfiguration();
  std::string_view yaml(reinterpret_cast<const char*>(data), size);
  auto error = settings::file::DecodeSettings(yaml, record);
  if (error && !error->text.starts_with("yaml: ")) __builtin_trap();
  return 0;
}
