#include "token/key_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "token/key_file_common.h"

namespace token {
namespace {

namespace fs = std::filesystem;

base::Error Failure(const char* operation, const std::string& path, int errnum) {
  return KeyFileFailure(operation, path, base::SystemReason(errnum));
}

// The standard stream, output or error, whose file the path names
// (/dev/stdout, /proc/self/fd/2, or the file it was redirected to); the key
// goes into that stream as it stands, since opening the path anew could
// truncate the file behind it or replace it with a new one.
std::optional<int> StandardStreamAt(const std::string& path) {
  struct stat named {};
  if (path.empty() || ::stat(path.c_str(), &named) != 0) return std::nullopt;
  for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat file {};
    bool same = ::fstat(stream, &file) == 0 && file.st_dev == named.st_dev && file.st_ino == named.st_ino;
    if (same) return stream;
  }
  return std::nullopt;
}

base::MaybeError WriteToStream(int stream, const std::string& path, const std::string& key) {
  if (int errnum = base::WriteAll(stream, key)) return Failure("write", path, errnum);
  return std::nullopt;
}

// 0 when the whole key can be written into the regular file without a
// failure for want of room, else the errno to report: checked against the
// file size limit, and the blocks it needs beyond the old content are
// reserved (the file's size and content stay). A file system that cannot
// reserve blocks is trusted to have them.
int ReserveRoom(int fd, size_t length) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && length > limit.rlim_cur) {
    return EFBIG;
  }
  if (length == 0) return 0;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    return errno;
  }
  return 0;
}

// The plain way: open (created with mode 0600), write, close. A regular
// file is not truncated first: the key goes over the old content once it is
// sure to fit, and the rest of the old content is cut off after it, so that
// a full disk or a file size limit leaves the old key whole.
base::MaybeError WriteInPlace(const std::string& path, const std::string& key) {
  base::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!file.valid()) return Failure("open", path, errno);
  struct stat info {};
  bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
  if (regular) {
    if (int errnum = ReserveRoom(file.get(), key.size())) return Failure("write", path, errnum);
  }
  if (int errnum = base::WriteAll(file.get(), key)) return Failure("write", path, errnum);
  if (regular && ::ftruncate(file.get(), static_cast<off_t>(key.size())) != 0) {
    return Failure("write", path, errno);
  }
  if (int errnum = file.Close()) return Failure("close", path, errnum);
  return std::nullopt;
}

// The name that a path stands for once the symbolic links of its last part
// are followed, whether or not a file is there; nullopt for links that go
// round too long.
std::optional<fs::path> FinalName(fs::path name) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code not_a_link;
    fs::path link = fs::read_symlink(name, not_a_link);
    if (not_a_link) return name;
    name = link.is_absolute() ? link : name.parent_path() / link;
  }
  return std::nullopt;
}

bool IsLink(const std::string& path) {
  std::error_code ignored;
  return fs::is_symlink(fs::symlink_status(path, ignored));
}

// A list of extended attribute names, or one attribute's value: read with a
// size asked for first, again while it grows in between.
template <class Read>
std::optional<std::vector<char>> ReadGrowing(Read read) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = read(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> bytes(static_cast<size_t>(size));
    size = read(bytes.data(), bytes.size());
    if (size >= 0) {
      bytes.resize(static_cast<size_t>(size));
      return bytes;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

// The names in a list of extended attributes, each ended by a NUL byte.
std::vector<std::string> AttributeNames(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    size_t length = ::strnlen(list.data() + at, list.size() - at);
    names.emplace_back(list.data() + at, length);
    at += length + 1;
  }
  return names;
}

// Gives the new file the extended attributes of the old one that this
// process can see, and only those: its access list (system.posix_acl_access),
// user.* attributes, its security label; one that the folder gave the new
// file (an access list inherited from the folder's default one) and the old
// file lacks goes again, lest it let others read the key. False when one of
// them cannot be read, set or taken away (a label the process may not set,
// say): the key then goes in place.
bool CopyExtendedAttributes(const fs::path& from, int to) {
  const char* name = from.c_str();
  auto old_list = ReadGrowing([&](char* list, size_t size) { return ::llistxattr(name, list, size); });
  if (!old_list) return errno == ENOTSUP;  // a file system without them: none to keep
  auto new_list = ReadGrowing([&](char* list, size_t size) { return ::flistxattr(to, list, size); });
  if (!new_list) return false;
  std::vector<std::string> kept = AttributeNames(*old_list);
  for (const auto& given : AttributeNames(*new_list)) {
    if (std::find(kept.begin(), kept.end(), given) == kept.end() && ::fremovexattr(to, given.c_str()) != 0) {
      return false;
    }
  }
  for (const auto& attribute : kept) {
    auto value = ReadGrowing(
        [&](char* bytes, size_t size) { return ::lgetxattr(name, attribute.c_str(), bytes, size); });
    if (!value || ::fsetxattr(to, attribute.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

// What a key written beside its place would replace: the file at the end of
// the links, and what the new file must keep of an old one.
struct Replacement {
  fs::path target;
  std::optional<struct stat> existing;
};

// The rename protects an existing regular file that the user may write, or
// gives a new one all at once. Special files are written into; a file with
// other names would keep the old key under them; and a file that may not be
// written is refused by the open in place, untouched. A link to a regular
// file is followed here, so that the rename replaces that file and not the
// link.
std::optional<Replacement> PlanReplacement(const std::string& path) {
  if (path.empty() || path.back() == '/') return std::nullopt;
  Replacement plan;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return std::nullopt;
    // Writable by this user as the system judges it (root may write a 0444 file).
    base::FileDescriptor probe(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!probe.valid()) return std::nullopt;
    plan.existing = info;
  } else if (errno != ENOENT || IsLink(path)) {
    // A dangling link is left to the open in place, which follows it under
    // the system's own guards for links in shared folders.
    return std::nullopt;
  }
  auto target = FinalName(path);
  if (!target || !target->has_filename()) return std::nullopt;
  plan.target = std::move(*target);
  return plan;
}

// A new file beside the key file that is meant to take its place; removed
// unless it did.
class ReplacementFile {
 public:
  explicit ReplacementFile(const fs::path& folder)
      : name_((folder / ".generatedKey-XXXXXX").string()),
        file_(::mkostemp(name_.data(), O_CLOEXEC)),  // mode 0600
        made_(file_.valid()) {}
  ~ReplacementFile() {
    if (made_) ::unlink(name_.c_str());
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // False when the folder takes no new file.
  bool valid() const { return made_; }
  int fd() const { return file_.get(); }
  int Close() { return file_.Close(); }

  // The same owner, extended attributes and permissions as the file it
  // replaces, as a write in place would leave them. Only for the complete
  // key: until then the file stays owner-only. In this order, since a change
  // of owner drops some attributes (file capabilities), and the permissions
  // agree with a copied access list.
  bool KeepAttributesOf(const fs::path& old_name, const struct stat& old) {
    struct stat made {};
    if (::fstat(file_.get(), &made) != 0) return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(file_.get(), old.st_uid, old.st_gid) != 0) {
      return false;
    }
    return CopyExtendedAttributes(old_name, file_.get()) && ::fchmod(file_.get(), old.st_mode & 07777) == 0;
  }

  bool RenameOver(const fs::path& target) {
    if (::rename(name_.c_str(), target.c_str()) != 0) return false;
    made_ = false;
    return true;
  }

 private:
  std::string name_;
  base::FileDescriptor file_;
  bool made_;
};

// While it lives, a write past the file size limit fails with EFBIG, which
// is reported and cleaned up after, instead of ending the process at once
// with a half-written file behind it. Only for the key's write: a signal sent
// to the process at other times keeps its usual effect.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    taken_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
  }
  ~FileSizeSignalIgnored() {
    if (taken_) ::sigaction(SIGXFSZ, &previous_, nullptr);
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
  bool taken_ = false;
};

// Makes the rename itself durable. A folder that cannot be flushed is no
// failure: the key is in place.
void SyncFolder(const fs::path& folder) {
  base::FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.valid()) ::fsync(handle.get());
}

}  // namespace

base::MaybeError WriteKeyFile(const std::string& path, const std::string& key) {
  FileSizeSignalIgnored file_size_errors;
  if (auto stream = StandardStreamAt(path)) return WriteToStream(*stream, path, key);
  if (auto plan = PlanReplacement(path)) {
    fs::path folder = FolderOf(plan->target);
    ReplacementFile file(folder);
    if (file.valid()) {
      // From here on a failure keeps the old key, and the new file goes.
      if (int errnum = base::WriteAll(file.fd(), key)) return Failure("write", path, errnum);
      if (!plan->existing || file.KeepAttributesOf(plan->target, *plan->existing)) {
        // On disk before it takes the old key's place, so that a power cut
        // never leaves an empty key file.
        if (::fsync(file.fd()) != 0) return Failure("write", path, errno);
        if (int errnum = file.Close()) return Failure("close", path, errnum);
        if (file.RenameOver(plan->target)) {
          SyncFolder(folder);
          return std::nullopt;
        }
      }
    }
    // No file can be made, kept like the old one or renamed beside it: the
    // key is written in place instead.
  }
  return WriteInPlace(path, key);
}

base::MaybeError CheckKeyFileWritable(const std::string& path) {
  if (path.empty()) return Failure("open", path, ENOENT);
  if (StandardStreamAt(path)) return std::nullopt;
  // As the write's open would judge it, with this process's effective
  // rights (root may write a 0444 file, not one on a read-only mount).
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Failure("open", path, EISDIR);
    if (S_ISREG(info.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return Failure("open", path, errno);
    }
    return std::nullopt;  // writable, or a device, pipe or socket: left to the write
  }
  if (errno != ENOENT) return Failure("open", path, errno);
  // Nothing there yet (or a link to nothing): the folder of the file the
  // open would create must take a new one.
  std::string name = path;
  bool names_a_folder = name.back() == '/';
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  auto target = FinalName(name);
  if (!target) return Failure("open", path, ELOOP);
  if (::faccessat(AT_FDCWD, FolderOf(*target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Failure("open", path, errno);
  }
  if (names_a_folder) return Failure("open", path, EISDIR);
  return std::nullopt;
}

}  // namespace token
