#include "settings/settings_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "console/file_descriptor.h"
#include "settings/ask_missing_settings.h"
#include "settings/settings_decoder.h"

namespace settings {
namespace {

console::Result<std::string> ReadWholeFile(const std::string& path) {
  console::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return console::Error{"open " + path + ": " + console::SystemReason(errno)};
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return console::Error{"read " + path + ": " + console::SystemReason(errno)};
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
  }
}

console::MaybeError ReadAndDecode(const std::string& path, token::Configuration& record) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // The working folder itself may be gone; the reason is the system's, in
  // the lower-case form of our messages.
  if (ec) return console::Error{"getwd: " + console::SystemReason(ec.value())};
  auto content = ReadWholeFile(absolute.lexically_normal().string());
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
