#include "settings/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "console/file_descriptor.h"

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
    if (content.size() > kLargestSettingsFile) return console::Error{"read " + path + ": " + kTooLargeReason};
  }
}

}  // namespace

console::Result<std::string> ReadSettingsFile(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // The working folder itself may be gone; the reason is the system's, in
  // the lower-case form of our messages.
  if (ec) return console::Error{"getwd: " + console::SystemReason(ec.value())};
  return ReadWholeFile(absolute.lexically_normal().string());
}

}  // namespace settings
