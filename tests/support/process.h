#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessOptions {
  std::vector<std::string> args;  // after the program
  std::map<std::string, std::optional<std::string>> env;  // set, or unset with nullopt
  std::string cwd;  // empty: the test's own
  std::string stdin_file = "/dev/null";
  std::chrono::seconds timeout{30};
  // The largest file it may write, in bytes (RLIMIT_FSIZE). The program
  // starts with the default action of SIGXFSZ, which ends it at a write
  // beyond the limit unless it ignores the signal itself.
  std::optional<unsigned long> file_size_limit;
  // How fast standard output is read, in bytes a second: as fast as it
  // comes without one; with 0 not at all while the program runs (a terminal
  // paused with Ctrl-S), and what it wrote is read once it has ended.
  std::optional<std::size_t> stdout_bytes_per_second;
};

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  long peak_rss_kib = 0;  // the largest resident set it had
};

// Runs the program to the end (killing it at the time limit) and collects
// what it wrote to standard output and standard error.
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

// The built tool, found beside the test binaries.
std::string ToolPath();

// A fresh folder under the system's temporary folder, removed by its owner.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content, int mode = 0644);
std::string ReadFile(const std::string& path);

}  // namespace testing_support
