#include "settings/file/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/file_descriptor.h"
#include "console/escape.h"

namespace settings::file {
namespace {

// The path comes from the working folder's name: a line feed or a tab in it
// must not break or pad the one line the error is shown as.
std::string Shown(const std::string& path) { return console::EscapeControlBytes(path); }

SettingsError Failure(const char* operation, const std::string& path, int errnum) {
  return {base::Error{std::string(operation) + " " + Shown(path) + ": " + base::SystemReason(errnum)},
          errnum == ENOENT};
}

std::optional<SettingsError> ReadWholeFile(const std::string& path, std::string& content) {
  base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return Failure("open", path, errno);
  content.clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure("read", path, errno);
    if (n == 0) return std::nullopt;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > kLargestSettingsFile) {
      content.clear();
      return SettingsError{base::Error{"read " + Shown(path) + ": " + kTooLargeReason}};
    }
  }
}

}  // namespace

std::optional<SettingsError> ReadSettingsFile(const std::string& path, std::string& content) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // The working folder itself may be gone, and the file with it; the reason
  // is the system's, in the lower-case form of our messages.
  if (ec) return SettingsError{base::Error{"getwd: " + base::SystemReason(ec.value())}, ec.value() == ENOENT};
  return ReadWholeFile(absolute.lexically_normal().string(), content);
}

}  // namespace settings::file
