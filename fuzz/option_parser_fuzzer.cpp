// Command lines: the input split at NUL bytes into arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "token/command_line_options.h"
#include "token/option_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  auto outcome = token::ParseOptions(token::CommandLineOptionSpecs(), args);
  if (auto* error = std::get_if<token::OptionError>(&outcome)) {
    if (error->message.empty()) __builtin_trap();
  }
  // The quoted text never carries a control character itself (C0, DEL, or
  // C1 and the no-break space, which UTF-8 writes as C2 80 to C2 A0).
  std::string quoted = token::QuoteText(args.back());
  for (size_t i = 0; i < quoted.size(); ++i) {
    auto byte = static_cast<unsigned char>(quoted[i]);
    auto next = i + 1 < quoted.size() ? static_cast<unsigned char>(quoted[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0xA0)) __builtin_trap();
  }
  return 0;
}
