// The key writer against real files of each kind that a key path can name.
#include "token/key_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "support/pipe.h"
#include "support/process.h"

namespace token {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kKey = "SECRET||||1//refresh";

// What a child process reported: the text its body returned (the body may
// also end the child itself, with its own status) and how it ended.
struct ChildReport {
  std::string text;
  int status = 0;  // as waitpid gives it
};

// The child ends, and the test with it, after a while in any case: a write
// or a check that blocks (a FIFO opened without a reader) is a fault.
ChildReport RunInChild(const std::function<std::string()>& body) {
  testing_support::Pipe report;
  if (!report.open()) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    std::string text = body();
    _exit(write(report.write_end(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  report.CloseWriteEnd();
  ChildReport result;
  result.text = report.ReadToEnd();
  waitpid(pid, &result.status, 0);
  return result;
}

bool EndedWell(const ChildReport& report) {
  return WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0;
}

// Runs `body` in a child process working in `folder`, as an ordinary user:
// CI runs as root, to whom every file and folder is writable, so the child
// first gives up root's powers (its effective capabilities). It may be held
// to a file size limit as well, with the signal of that limit at its default
// action. Returns the text the body returned.
std::string AsOrdinaryUser(const std::string& folder, const std::function<std::string()>& body,
                           std::optional<rlim_t> file_size_limit = std::nullopt) {
  auto child = RunInChild([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[2]{};
    bool ready = syscall(SYS_capget, &header, capabilities) == 0;
    for (auto& set : capabilities) set.effective = 0;
    ready = ready && syscall(SYS_capset, &header, capabilities) == 0 && chdir(folder.c_str()) == 0;
    if (file_size_limit) {
      signal(SIGXFSZ, SIG_DFL);
      rlimit limit{*file_size_limit, *file_size_limit};
      ready = ready && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    if (!ready) _exit(2);
    return body();
  });
  EXPECT_TRUE(EndedWell(child)) << "the child failed: " << child.status;
  return child.text;
}

std::string ErrorText(const base::MaybeError& failure) { return failure ? failure->text : std::string(); }

// Writes the key as an ordinary user (above). Returns the error's text, or ""
// when the key was written.
std::string WriteAsOrdinaryUser(const std::string& folder, const std::string& path,
                                std::optional<rlim_t> file_size_limit = std::nullopt) {
  return AsOrdinaryUser(
      folder, [&] { return ErrorText(WriteKeyFile(path, kKey)); }, file_size_limit);
}

// Checks beforehand, as an ordinary user, whether the key could be written.
std::string CheckAsOrdinaryUser(const std::string& folder, const std::string& path) {
  return AsOrdinaryUser(folder, [&] { return ErrorText(CheckKeyFileWritable(path)); });
}

// Files that a write beside the key file left behind.
std::vector<std::string> LeftOvers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".generatedKey")) found.push_back(entry.path());
  }
  return found;
}

// Read-only folders of a case can be removed again.
void AllowRemoval(const std::string& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_symlink() && entry.is_directory()) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

int PermissionBits(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(KeyFile, WritesEachKindOfPathAsTheSystemAllows) {
  using Prepare = std::function<void(const std::string& dir)>;
  const Prepare nothing = [](const std::string&) {};
  struct Case {
    const char* what;
    Prepare prepare;
    std::string path;  // relative to the case's folder
    std::string error;  // "" when the key is written
    std::string holder;  // the file that holds the key, or still the old content
    std::string content;
    int mode = -1;  // the holder's permission bits afterwards; -1: not checked
    bool path_stays_a_link = false;
    bool fifo = false;  // the path is a FIFO; the content is what its reader got
  };
  const Case cases[] = {
      {"a new file", nothing, "key", "", "key", kKey, 0600},
      {"an existing file, which keeps its permissions",
       [](const std::string& d) { WriteFile(d + "/key", "old key that is longer than the new one", 0640); },
       "key", "", "key", kKey, 0640},
      {"a writable file in a folder that takes no new file",
       [](const std::string& d) {
         mkdir((d + "/ro").c_str(), 0755);
         WriteFile(d + "/ro/key", "old key that is longer than the new one", 0600);
         chmod((d + "/ro").c_str(), 0555);
       },
       "ro/key", "", "ro/key", kKey, 0600},
      {"a file the user may not write", [](const std::string& d) { WriteFile(d + "/key", "old", 0444); },
       "key", "open key: permission denied", "key", "old", 0444},
      {"a file with a second name, which gets the key as well",
       [](const std::string& d) {
         WriteFile(d + "/key", "old", 0600);
         link((d + "/key").c_str(), (d + "/other").c_str());
       },
       "key", "", "other", kKey, 0600},
      {"a dangling link", [](const std::string& d) { symlink("target", (d + "/link").c_str()); }, "link", "",
       "target", kKey, 0600, true},
      {"a link to a file in another folder",
       [](const std::string& d) {
         mkdir((d + "/keys").c_str(), 0755);
         WriteFile(d + "/keys/target", "old key that is longer than the new one", 0640);
         symlink("keys/target", (d + "/link").c_str());
       },
       "link", "", "keys/target", kKey, 0640, true},
      {"a chain of links from folder to folder",
       [](const std::string& d) {
         mkdir((d + "/a").c_str(), 0755);
         mkdir((d + "/b").c_str(), 0755);
         symlink("a/link", (d + "/link").c_str());
         symlink("../b/target", (d + "/a/link").c_str());
       },
       "link", "", "b/target", kKey, 0600, true},
      {"a FIFO with a reader", [](const std::string& d) { mkfifo((d + "/fifo").c_str(), 0600); }, "fifo", "",
       "", kKey, -1, false, true},
      {"a folder", [](const std::string& d) { mkdir((d + "/adir").c_str(), 0755); }, "adir",
       "open adir: is a directory"},
      {"a path that ends in a slash", nothing, "key/", "open key/: is a directory"},
      {"a missing folder", nothing, "no/such/key", "open no/such/key: no such file or directory"},
      {"a file where a folder should be", [](const std::string& d) { WriteFile(d + "/file", "x"); },
       "file/key", "open file/key: not a directory"},
      {"a link that leads round in a loop",
       [](const std::string& d) { symlink("loop", (d + "/loop").c_str()); }, "loop",
       "open loop: too many levels of symbolic links"},
      {"an empty path", nothing, "", "open : no such file or directory"},
      // A line feed in the path cannot start a line that looks like a logger line.
      {"a missing folder named with a line feed and a tab", nothing, "no\n2026/01/01 00:00:00 forged\t/key",
       "open no\\x0a2026/01/01 00:00:00 forged\\x09/key: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir.path());
    int reader = c.fifo ? open((dir / c.path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

    EXPECT_EQ(WriteAsOrdinaryUser(dir.path(), c.path), c.error);

    if (c.fifo) {
      std::string received;
      char buffer[256];
      ssize_t n = 0;
      while ((n = read(reader, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
      close(reader);
      EXPECT_EQ(received, c.content);
      EXPECT_TRUE(fs::is_fifo(dir / c.path));
    } else if (!c.holder.empty()) {
      EXPECT_EQ(ReadFile(dir / c.holder), c.content);
    }
    if (c.mode >= 0) {
      EXPECT_EQ(PermissionBits(dir / c.holder), c.mode);
    }
    if (c.path_stays_a_link) {
      EXPECT_TRUE(fs::is_symlink(dir / c.path));
    }
    if (!c.error.empty() && c.holder.empty() && !c.path.empty() && c.path.back() != '/') {
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(dir / c.path))) << "made a file";
    }
    EXPECT_EQ(LeftOvers(dir.path()), std::vector<std::string>{});
    AllowRemoval(dir.path());
  }
}

// A file size limit binds root as well: the write fails half-way, and the
// process lives on to say so.
TEST(KeyFile, FailedWriteKeepsTheOldKeyAndLeavesNothingBehind) {
  TempDir dir;
  WriteFile(dir / "key", "old key", 0644);
  EXPECT_EQ(WriteAsOrdinaryUser(dir.path(), "key", 8), "write key: file too large");
  EXPECT_EQ(ReadFile(dir / "key"), "old key");
  EXPECT_EQ(PermissionBits(dir / "key"), 0644);
  EXPECT_EQ(WriteAsOrdinaryUser(dir.path(), "new", 8), "write new: file too large");
  EXPECT_FALSE(fs::exists(dir / "new"));
  // Written in place: checked before anything of it changes.
  WriteFile(dir / "linked", "old key", 0600);
  ASSERT_EQ(link((dir / "linked").c_str(), (dir / "other").c_str()), 0);
  EXPECT_EQ(WriteAsOrdinaryUser(dir.path(), "linked", 8), "write linked: file too large");
  EXPECT_EQ(ReadFile(dir / "linked"), "old key");
  EXPECT_EQ(ReadFile(dir / "other"), "old key");
  EXPECT_EQ(LeftOvers(dir.path()), std::vector<std::string>{});
}

// The key written on a file system that is full: in a child with a mount
// namespace of its own, on a small tmpfs. Returns what it found, or nullopt
// when the system gives no such namespace.
struct FullDiskOutcome {
  std::string error;
  std::string content;  // of the key file afterwards
  std::string second_name;  // of its other name, when it has one
  std::vector<std::string> left_overs;
};

std::optional<FullDiskOutcome> WriteOnAFullDisk(const std::string& mount_point, bool second_name,
                                                const std::string& key) {
  auto child = RunInChild([&] {
    bool alone = unshare(CLONE_NEWNS) == 0;
    if (!alone) {
      // An ordinary user: a user namespace of its own, in which it is root.
      uid_t uid = geteuid();
      gid_t gid = getegid();
      alone = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
      auto write_text = [](const char* file, const std::string& text) {
        int fd = open(file, O_WRONLY | O_CLOEXEC);
        bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) close(fd);
        return written;
      };
      alone = alone && write_text("/proc/self/setgroups", "deny") &&
              write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
              write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // Private first, so that the mount stays in this child.
    if (!alone || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=16k") != 0 || chdir(mount_point.c_str()) != 0) {
      _exit(77);
    }
    WriteFile("key", "old key");
    if (second_name && link("key", "other") != 0) _exit(2);
    // Every block taken.
    int filler = open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    auto failure = WriteKeyFile("key", key);
    std::string text = (failure ? failure->text : "") + '\0' + ReadFile("key") + '\0' +
                       (second_name ? ReadFile("other") : "") + '\0';
    for (const auto& name : LeftOvers(".")) text += name + '\0';
    return text;
  });
  if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 77) return std::nullopt;
  EXPECT_TRUE(EndedWell(child)) << "the writing child failed: " << child.status;
  const std::string& text = child.text;
  std::vector<std::string> pieces;
  for (size_t start = 0, end = 0; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    pieces.push_back(text.substr(start, end - start));
  }
  if (pieces.size() < 3) return FullDiskOutcome{"(no report)"};
  return FullDiskOutcome{pieces[0], pieces[1], pieces[2], {pieces.begin() + 3, pieces.end()}};
}

// Replaced whole or written in place, the key file keeps its old key when
// the new one does not fit; a key that fits in its old blocks is written.
TEST(KeyFile, FullDiskKeepsTheOldKeyUnderEveryName) {
  const std::string large(8192, 'S');  // more than the old key's one block
  struct Case {
    bool second_name;
    std::string key;
    std::string error;
    std::string content;
  };
  const Case cases[] = {
      {false, large, "write key: no space left on device", "old key"},
      {true, large, "write key: no space left on device", "old key"},
      {true, kKey, "", kKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_name ? "two names" : "one name");
    TempDir dir;
    auto outcome = WriteOnAFullDisk(dir.path(), c.second_name, c.key);
    if (!outcome) GTEST_SKIP() << "no mount namespace for a small file system";
    EXPECT_EQ(outcome->error, c.error);
    EXPECT_EQ(outcome->content, c.content);
    if (c.second_name) {
      EXPECT_EQ(outcome->second_name, c.content);
    }
    EXPECT_EQ(outcome->left_overs, std::vector<std::string>{});
  }
}

// Root writing a user's key file leaves it the user's, as a write in place would.
TEST(KeyFile, ReplacedFileKeepsItsOwner) {
  TempDir dir;
  WriteFile(dir / "key", "old", 0640);
  if (geteuid() != 0 || chown((dir / "key").c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "needs root, with another user to give the file to";
  }
  auto failure = WriteKeyFile(dir / "key", kKey);
  ASSERT_FALSE(failure.has_value()) << failure->text;
  struct stat info {};
  ASSERT_EQ(stat((dir / "key").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(dir / "key"), kKey);
}

// What a folder holds, to see that nothing in it was made or changed: each
// entry's name, kind and permissions, size, and times of change.
std::vector<std::string> Snapshot(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    entries.push_back(entry.path().string() + " " + std::to_string(info.st_mode) + " " +
                      std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_nsec) + " " +
                      std::to_string(info.st_ctim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_sec));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Before the person signs in, the check says what the write's open would
// say, and neither makes nor changes anything; a FIFO without a reader,
// which an open would wait on, is not opened.
TEST(KeyFile, CheckBeforehandGivesTheWritesOwnErrorAndChangesNothing) {
  using Prepare = std::function<void(const std::string& dir)>;
  const Prepare nothing = [](const std::string&) {};
  const Prepare read_only_folder = [](const std::string& d) {
    mkdir((d + "/ro").c_str(), 0755);
    WriteFile(d + "/ro/key", "old key", 0600);
    chmod((d + "/ro").c_str(), 0555);
  };
  struct Case {
    const char* what;
    Prepare prepare;
    std::string path;  // relative to the case's folder
    std::string error;  // "" when the key can be written
    bool written_too = true;  // the write is tried as well, and gives the same
  };
  const Case cases[] = {
      {"a new file", nothing, "key", ""},
      {"an existing file", [](const std::string& d) { WriteFile(d + "/key", "old key", 0600); }, "key", ""},
      {"a dangling link", [](const std::string& d) { symlink("target", (d + "/link").c_str()); }, "link", ""},
      {"a FIFO without a reader", [](const std::string& d) { mkfifo((d + "/fifo").c_str(), 0600); }, "fifo",
       "", false},
      {"the null device", nothing, "/dev/null", ""},
      {"a writable file in a folder that takes no new file", read_only_folder, "ro/key", ""},
      {"a new file in a folder that takes no new file", read_only_folder, "ro/new",
       "open ro/new: permission denied"},
      {"a file the user may not write", [](const std::string& d) { WriteFile(d + "/key", "old", 0444); },
       "key", "open key: permission denied"},
      {"a folder", [](const std::string& d) { mkdir((d + "/adir").c_str(), 0755); }, "adir",
       "open adir: is a directory"},
      {"a path that ends in a slash", nothing, "key/", "open key/: is a directory"},
      {"a missing folder", nothing, "no/such/key", "open no/such/key: no such file or directory"},
      {"a missing folder, with a trailing slash", nothing, "no/such/",
       "open no/such/: no such file or directory"},
      {"a file where a folder should be", [](const std::string& d) { WriteFile(d + "/file", "x"); },
       "file/key", "open file/key: not a directory"},
      {"a dangling link into a missing folder",
       [](const std::string& d) { symlink("no/such/target", (d + "/link").c_str()); }, "link",
       "open link: no such file or directory"},
      {"a link that leads round in a loop",
       [](const std::string& d) { symlink("loop", (d + "/loop").c_str()); }, "loop",
       "open loop: too many levels of symbolic links"},
      {"an empty path", nothing, "", "open : no such file or directory"},
      {"a missing folder named with a line feed", nothing, "no\nsuch/key",
       "open no\\x0asuch/key: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir.path());
    auto before = Snapshot(dir.path());
    EXPECT_EQ(CheckAsOrdinaryUser(dir.path(), c.path), c.error);
    EXPECT_EQ(Snapshot(dir.path()), before);
    if (c.written_too) {
      EXPECT_EQ(WriteAsOrdinaryUser(dir.path(), c.path), c.error) << "the write disagrees";
    }
    AllowRemoval(dir.path());
  }
}

// The path names the very file that the tool's standard output or error is:
// the key goes into that stream where it stands, appended where it was
// opened for appending, and the file is neither truncated nor replaced.
TEST(KeyFile, PathOfAStandardStreamWritesIntoThatStreamAsItStands) {
  const std::string old = "EARLIER LINES OF THE LOG, LONGER THAN THE KEY\n";
  struct Case {
    int stream;
    bool append;  // else opened for writing at offset 3
    std::string path;
  };
  const Case cases[] = {
      {STDOUT_FILENO, true, "/dev/stdout"},      {STDOUT_FILENO, false, "/dev/stdout"},
      {STDERR_FILENO, true, "/dev/stderr"},      {STDOUT_FILENO, true, "/dev/fd/1"},
      {STDERR_FILENO, false, "/proc/self/fd/2"}, {STDOUT_FILENO, true, "log.txt"},
      {STDERR_FILENO, false, "link-to-log.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.append ? " appending" : " at an offset"));
    TempDir dir;
    WriteFile(dir / "log.txt", old, 0644);
    symlink("log.txt", (dir / "link-to-log.txt").c_str());
    struct stat before {};
    ASSERT_EQ(stat((dir / "log.txt").c_str(), &before), 0);
    auto child = RunInChild([&] {
      int log = open((dir / "log.txt").c_str(), O_WRONLY | O_CLOEXEC | (c.append ? O_APPEND : 0));
      if (log < 0 || chdir(dir.path().c_str()) != 0 || (!c.append && lseek(log, 3, SEEK_SET) != 3) ||
          dup2(log, c.stream) != c.stream) {
        _exit(2);
      }
      return ErrorText(WriteKeyFile(c.path, kKey));
    });
    EXPECT_TRUE(EndedWell(child)) << child.status;
    EXPECT_EQ(child.text, "");
    const std::string expected =
        c.append ? old + kKey : old.substr(0, 3) + kKey + old.substr(3 + kKey.size());
    EXPECT_EQ(ReadFile(dir / "log.txt"), expected);
    struct stat after {};
    ASSERT_EQ(stat((dir / "log.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(LeftOvers(dir.path()), std::vector<std::string>{});
  }
}

// A pipe whose reader has gone, with SIGPIPE ignored as the tool has it: the
// write fails with the system's reason, and nothing is left behind.
TEST(KeyFile, PipeWhoseReaderHasGoneIsABrokenPipe) {
  for (const auto& [path, descriptor] : {std::pair{"/dev/fd/9", 9}, std::pair{"/dev/stdout", 1}}) {
    SCOPED_TRACE(path);
    TempDir dir;
    auto child = RunInChild([&, path = path, descriptor = descriptor] {
      signal(SIGPIPE, SIG_IGN);
      int ends[2];
      if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], descriptor) != descriptor ||
          chdir(dir.path().c_str()) != 0) {
        _exit(2);
      }
      return ErrorText(WriteKeyFile(path, kKey));
    });
    EXPECT_TRUE(EndedWell(child)) << child.status;
    EXPECT_EQ(child.text, "write " + std::string(path) + ": broken pipe");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// The extended attributes of a file that this process can see, by name.
std::map<std::string, std::string> ExtendedAttributes(const std::string& path) {
  std::map<std::string, std::string> attributes;
  char names[4096];
  ssize_t length = llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    ssize_t size = lgetxattr(path.c_str(), names + at, value, sizeof value);
    attributes[names + at] = size < 0 ? "(unreadable)" : std::string(value, static_cast<size_t>(size));
  }
  return attributes;
}

// A POSIX access list in the form the system stores it: the owner may read
// and write, user `reader` may read, nobody else anything.
std::string AccessListForAnotherReader(uint32_t reader = 65534) {
  struct Entry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, reader}, {0x04, 0, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::string list(reinterpret_cast<const char*>(&version), sizeof version);
  list.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return list;
}

// Sets an access list (`name`: the access or the default one) for another
// reader; in a user namespace, where user 65534 has no id, for this user.
bool SetAccessList(const std::string& path, const char* name) {
  for (uint32_t reader : {65534u, static_cast<uint32_t>(geteuid())}) {
    std::string list = AccessListForAnotherReader(reader);
    if (lsetxattr(path.c_str(), name, list.data(), list.size(), 0) == 0) return true;
    if (errno != EINVAL) return false;
  }
  return false;
}

// An old key file with extended attributes, replaced or written in place;
// nullopt and a reason when the file system or the user cannot give it them.
struct AttributeOutcome {
  std::map<std::string, std::string> before, after;
  bool replaced = false;  // a new file in its place, not the old one written into
  std::string error;
  std::string content;
  int mode = 0;
};

std::optional<AttributeOutcome> WriteOverAttributes(const std::map<std::string, std::string>& attributes,
                                                    bool as_ordinary_user, std::string& skipped) {
  TempDir dir;
  WriteFile(dir / "key", "old key that is longer than the new one", 0640);
  for (const auto& [name, value] : attributes) {
    bool set = name == "system.posix_acl_access"
                   ? SetAccessList(dir / "key", name.c_str())
                   : lsetxattr((dir / "key").c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
    if (!set) {
      skipped = "the file system of " + dir.path() + " or this user cannot set " + name + ": " +
                std::strerror(errno);
      return std::nullopt;
    }
  }
  AttributeOutcome outcome;
  outcome.before = ExtendedAttributes(dir / "key");
  struct stat before {};
  stat((dir / "key").c_str(), &before);
  outcome.error =
      as_ordinary_user ? WriteAsOrdinaryUser(dir.path(), "key") : ErrorText(WriteKeyFile(dir / "key", kKey));
  outcome.after = ExtendedAttributes(dir / "key");
  struct stat after {};
  stat((dir / "key").c_str(), &after);
  outcome.replaced = after.st_ino != before.st_ino;
  outcome.content = ReadFile(dir / "key");
  outcome.mode = PermissionBits(dir / "key");
  EXPECT_EQ(LeftOvers(dir.path()), std::vector<std::string>{});
  return outcome;
}

// Access lists and user.* attributes go with the key into the new file, for
// root and for an ordinary user alike.
TEST(KeyFile, ReplacedFileKeepsItsAccessListAndUserAttributes) {
  const std::map<std::string, std::string> attributes{{"system.posix_acl_access", ""},  // set as above
                                                      {"user.note", "kept with the key"}};
  for (bool as_ordinary_user : {false, true}) {
    SCOPED_TRACE(as_ordinary_user ? "an ordinary user" : "this process");
    std::string skipped;
    auto outcome = WriteOverAttributes(attributes, as_ordinary_user, skipped);
    if (!outcome) GTEST_SKIP() << skipped;
    EXPECT_EQ(outcome->error, "");
    EXPECT_TRUE(outcome->replaced);
    EXPECT_EQ(outcome->content, kKey);
    EXPECT_EQ(outcome->before.size(), 2u);
    EXPECT_EQ(outcome->after, outcome->before);
    EXPECT_EQ(outcome->mode, 0640);
  }
}

// A folder's default access list would give the new file entries that the
// old one lacks (here: user 65534 may read the key): they go again.
TEST(KeyFile, ReplacedFileTakesNothingFromTheFoldersDefaultAccessList) {
  for (bool as_ordinary_user : {false, true}) {
    SCOPED_TRACE(as_ordinary_user ? "an ordinary user" : "this process");
    TempDir dir;
    WriteFile(dir / "key", "old key that is longer than the new one", 0640);
    if (!SetAccessList(dir.path(), "system.posix_acl_default")) {
      GTEST_SKIP() << "the file system of " << dir.path()
                   << " keeps no access lists: " << std::strerror(errno);
    }
    struct stat before {};
    stat((dir / "key").c_str(), &before);
    std::string error = as_ordinary_user ? WriteAsOrdinaryUser(dir.path(), "key")
                                         : ErrorText(WriteKeyFile(dir / "key", kKey));
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(dir / "key"), kKey);
    struct stat after {};
    stat((dir / "key").c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ExtendedAttributes(dir / "key"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(PermissionBits(dir / "key"), 0640);
  }
}

// An attribute that the writer may not set on a new file (a security.*
// attribute needs root's powers) keeps the file: the key is written in
// place, and the attribute stays. Root copies it.
TEST(KeyFile, AttributeThatCannotBeCopiedLeavesTheKeyWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the file a security.* attribute";
  const std::map<std::string, std::string> attributes{{"security.bq-authkey-test", "a label"}};
  for (bool as_ordinary_user : {false, true}) {
    SCOPED_TRACE(as_ordinary_user ? "an ordinary user" : "root");
    std::string skipped;
    auto outcome = WriteOverAttributes(attributes, as_ordinary_user, skipped);
    if (!outcome) GTEST_SKIP() << skipped;
    EXPECT_EQ(outcome->error, "");
    EXPECT_EQ(outcome->replaced, !as_ordinary_user);
    EXPECT_EQ(outcome->content, kKey);
    EXPECT_EQ(outcome->after, outcome->before);
  }
}

}  // namespace
}  // namespace token
