#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> env;
  for (const auto& [name, value] : merged) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child takes its limits from this process at the spawn, so they are
// set here for that moment only.
class ChildFileSizeLimit {
 public:
  explicit ChildFileSizeLimit(std::optional<unsigned long> limit) : active_(limit.has_value()) {
    if (!active_) return;
    getrlimit(RLIMIT_FSIZE, &saved_limit_);
    rlimit lowered{*limit, saved_limit_.rlim_max};  // the soft limit only, so that it can be undone
    if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~ChildFileSizeLimit() {
    if (active_) setrlimit(RLIMIT_FSIZE, &saved_limit_);
  }
  ChildFileSizeLimit(const ChildFileSizeLimit&) = delete;
  ChildFileSizeLimit& operator=(const ChildFileSizeLimit&) = delete;

 private:
  bool active_;
  rlimit saved_limit_{};
};

}  // namespace

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.stdin_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // The three standard streams only, whatever this process was given (ctest
  // leaves descriptors of its own open): a run under a descriptor limit
  // counts from there.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that what it starts can be stopped with it;
  // the file size signal as a shell would leave it, whatever this process does.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  auto env_strings = MergedEnvironment(options.env);
  auto argv = Pointers(argv_strings);
  auto envp = Pointers(env_strings);

  pid_t pid = 0;
  int rc = 0;
  {
    ChildFileSizeLimit limit(options.file_size_limit);
    rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error("spawn failed: " + std::string(std::strerror(rc)));

  ProcessResult result;
  auto started = std::chrono::steady_clock::now();
  auto deadline = started + options.timeout;
  const auto pace = options.stdout_bytes_per_second;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  if (pace == 0u) {
    fds[0].fd = -1;  // read once the program has ended
    --open_count;
  }
  while (open_count > 0) {
    auto now = std::chrono::steady_clock::now();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    // What standard output may take now at its pace; while it may take
    // nothing, it is not polled, and the wait is short.
    size_t out_room = 4096;
    int wait = static_cast<int>(left.count());
    if (pace && fds[0].fd >= 0) {
      auto seconds = std::chrono::duration<double>(now - started).count();
      double due = seconds * static_cast<double>(*pace) - static_cast<double>(result.out.size());
      out_room = due < 1 ? 0 : static_cast<size_t>(std::min(due, 4096.0));
      fds[0].events = out_room > 0 ? POLLIN : 0;
      if (out_room == 0) wait = std::min(wait, 10);
    }
    if (poll(fds, 2, wait) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (i == 0 && out_room == 0) continue;  // its end waits for its turn too
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, i == 0 ? out_room : sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.peak_rss_kib = usage.ru_maxrss;
  if (pace == 0u) {
    // What was written while nobody read: what the pipe held at the end.
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
    close(out_pipe[0]);
  }
  kill(-pid, SIGKILL);  // anything it left behind in its group
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string ToolPath() {
  if (const char* path = std::getenv("BQ_AUTHKEY_BINARY")) return path;
  return BQ_AUTHKEY_BINARY_PATH;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bq-authkey-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace testing_support
