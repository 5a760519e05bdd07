#include "console/console_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "base/handle_windows.h"

namespace console {
namespace {

// A named pipe of our own, seen from both ends: the server end that
// CreateNamedPipeW gives, and a client end opened by name, which is what a
// terminal hands a program as its standard output.
struct NamedPipe {
  explicit NamedPipe(const std::wstring& name)
      : server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr)),
        client(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  base::OwnedHandle server;
  base::OwnedHandle client;
};

std::wstring PipeName(const std::wstring& pattern) {
  // The process id keeps parallel test runs apart.
  std::wstring name = L"\\\\.\\pipe\\" + pattern;
  name.replace(name.find(L"ID"), 2, std::to_wstring(GetCurrentProcessId()));
  return name;
}

TEST(HandleIsTerminal, AcceptsMsysAndCygwinPtyPipes) {
  for (auto pattern : {L"msys-ID-pty0-to-master", L"cygwin-ID-pty12-from-master"}) {
    NamedPipe pipe(PipeName(pattern));
    ASSERT_TRUE(pipe.server.valid() && pipe.client.valid()) << GetLastError();
    EXPECT_TRUE(HandleIsTerminal(pipe.server.get()));
    EXPECT_TRUE(HandleIsTerminal(pipe.client.get()));
  }
}

TEST(HandleIsTerminal, RejectsOtherPipesAndFiles) {
  NamedPipe other(PipeName(L"bq-authkey-ID-pty0-to-master"));
  ASSERT_TRUE(other.server.valid() && other.client.valid()) << GetLastError();
  EXPECT_FALSE(HandleIsTerminal(other.client.get()));

  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  base::OwnedHandle anonymous_read(read_end), anonymous_write(write_end);
  EXPECT_FALSE(HandleIsTerminal(anonymous_write.get()));

  base::OwnedHandle file(CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file.valid());
  EXPECT_FALSE(HandleIsTerminal(file.get()));
}

}  // namespace
}  // namespace console
