#include "oauth/flow/windows_command_line.h"

namespace oauth::flow {
namespace {

void AppendArgument(std::string& line, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line.append(arg);
    return;
  }
  line.push_back('"');
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    line.push_back(c);
    backslashes = 0;
  }
  line.append(2 * backslashes, '\\');
  line.push_back('"');
}

}  // namespace

std::string WindowsCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& arg : args) {
    if (!line.empty()) line.push_back(' ');
    AppendArgument(line, arg);
  }
  return line;
}

std::string FileProtocolHandlerCommandLine(const std::string& rundll32, std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = WindowsCommandLine({rundll32, "url.dll,FileProtocolHandler"});
  line.push_back(' ');
  for (char c : address) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == '"' || byte >= 0x7F) {
      line.push_back('%');
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 0xF]);
    } else {
      line.push_back(c);
    }
  }
  return line;
}

}  // namespace oauth::flow
