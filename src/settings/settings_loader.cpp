#include "settings/settings_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "settings/ask_missing_settings.h"
#include "settings/settings_decoder.h"

namespace settings {
namespace {

// Owns an open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

console::Result<std::string> ReadWholeFile(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return console::Error{"open " + path + ": " + console::SystemReason(errno)};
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
  if (ec) return console::Error{"getwd: " + ec.message()};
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
