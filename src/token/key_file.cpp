#include "token/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "console/file_descriptor.h"

namespace token {
namespace {

console::Error Failure(const char* operation, const std::string& path, int errnum) {
  return {std::string(operation) + " " + path + ": " + console::SystemReason(errnum)};
}

// Removes the half-made file unless it was handed over.
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

// The file that a path finally names, following symbolic links.
std::string ResolveLinks(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  auto resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

}  // namespace

console::MaybeError WriteKeyFile(const std::string& path, const std::string& key) {
  if (path.empty()) return Failure("open", path, ENOENT);
  std::string target = ResolveLinks(path);
  std::filesystem::path folder = std::filesystem::path(target).parent_path();
  std::string pattern = (folder.empty() ? std::string(".") : folder.string()) + "/.generatedKey-XXXXXX";

  console::FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));  // mode 0600
  if (!file.valid()) return Failure("open", path, errno);
  PendingFile pending(pattern);

  size_t written = 0;
  while (written < key.size()) {
    ssize_t n = ::write(file.get(), key.data() + written, key.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Failure("write", path, n < 0 ? errno : ENOSPC);
    written += static_cast<size_t>(n);
  }
  if (int errnum = file.Close()) return Failure("close", path, errnum);
  if (::rename(pattern.c_str(), target.c_str()) != 0) return Failure("rename", path, errno);
  pending.Release();
  return std::nullopt;
}

}  // namespace token
