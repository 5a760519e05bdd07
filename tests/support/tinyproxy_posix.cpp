#include "support/tinyproxy_posix.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/file_descriptor.h"
#include "support/eventually.h"

namespace testing_support {
namespace {

constexpr char kProgram[] = "/usr/bin/tinyproxy";

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port that nothing listens on now: the system's choice for port 0.
std::uint16_t FreePort() {
  base::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (!socket.valid() || bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free port for tinyproxy");
  }
  return ntohs(address.sin_port);
}

bool Accepts(std::uint16_t port) {
  base::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(port);
  return socket.valid() && connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// In the child, between fork and exec: system calls only. A step that
// fails says so in the log and ends the child.
[[noreturn]] void Fail(int log, const char* step) {
  constexpr char kPrefix[] = "tinyproxy test set-up failed: ";
  (void)!write(log, kPrefix, sizeof kPrefix - 1);
  (void)!write(log, step, __builtin_strlen(step));
  (void)!write(log, "\n", 1);
  _exit(127);
}

[[noreturn]] void RunInOwnMountNamespace(const char* hosts, const char* log_path, char* const argv[]) {
  int log = open(log_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log < 0) _exit(127);
  if (dup2(log, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) Fail(log, "dup2");
  int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) Fail(log, "stdin");
  // The test's sockets and files stay with the test.
  if (close_range(3, ~0U, 0) != 0) Fail(STDERR_FILENO, "close_range");
  if (unshare(CLONE_NEWNS) != 0) Fail(STDERR_FILENO, "unshare(CLONE_NEWNS)");
  // Nothing mounted here may reach the test's namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail(STDERR_FILENO, "make / private");
  if (mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) Fail(STDERR_FILENO, "bind /etc/hosts");
  execv(kProgram, argv);
  Fail(STDERR_FILENO, "execv /usr/bin/tinyproxy");
}

}  // namespace

TinyProxy::TinyProxy(const TinyProxyOptions& options) {
  // The port is free when chosen, but another program may take it before
  // tinyproxy binds it: then it ends at once and another port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Start(options)) return;
  }
  throw std::runtime_error("tinyproxy did not start:\n" + Log());
}

TinyProxy::~TinyProxy() { Stop(); }

bool TinyProxy::Start(const TinyProxyOptions& options) {
  port_ = FreePort();
  std::string hosts = "127.0.0.1 localhost\n::1 localhost\n";
  for (const auto& name : options.local_names) hosts += "127.0.0.1 " + name + "\n";
  WriteFile(dir_ / "hosts", hosts);
  std::string config =
      "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nLogLevel Connect\n";
  if (options.basic_auth) {
    config += "BasicAuth " + options.basic_auth->first + " " + options.basic_auth->second + "\n";
  }
  if (options.connect_port) config += "ConnectPort " + std::to_string(*options.connect_port) + "\n";
  WriteFile(dir_ / "tinyproxy.conf", config);

  // Everything the child needs is made before the fork.
  std::string hosts_path = dir_ / "hosts";
  std::string log_path = dir_ / "tinyproxy.log";
  std::vector<std::string> args = {"tinyproxy", "-d", "-c", dir_ / "tinyproxy.conf"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) RunInOwnMountNamespace(hosts_path.c_str(), log_path.c_str(), argv.data());

  bool ended = false;
  bool listening = Eventually(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          ended = true;
          return true;
        }
        return Accepts(port_);
      },
      std::chrono::seconds(10));
  if (ended) pid_ = -1;
  if (listening && !ended) return true;
  Stop();
  return false;
}

std::string TinyProxy::Url(const std::string& userinfo) const {
  return "http://" + (userinfo.empty() ? "" : userinfo + "@") + "127.0.0.1:" + std::to_string(port_);
}

std::string TinyProxy::Log() const { return ReadFile(dir_ / "tinyproxy.log"); }

void TinyProxy::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  bool ended = Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5));
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace testing_support
