// How WinHTTP sessions find their way to the token endpoint: the system's
// proxy settings, or directly for this machine.
#include "oauth/exchange/session_access_windows.h"

#include <winhttp.h>

#include <gtest/gtest.h>

namespace oauth::exchange {
namespace {

TEST(SessionAccess, LoopbackHostsGoDirectAndOthersThroughTheSystemsProxySettings) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LocalHost."}) {
    EXPECT_EQ(SessionAccessType(host), static_cast<DWORD>(WINHTTP_ACCESS_TYPE_NO_PROXY)) << host;
  }
  for (const char* host : {"oauth2.googleapis.com", "10.0.0.1", "fd00::1", "localhost.example"}) {
    EXPECT_EQ(SessionAccessType(host), static_cast<DWORD>(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY)) << host;
  }
}

// The system takes the access type chosen for a host that is not this machine.
TEST(SessionAccess, TheSystemOpensASessionWithTheSystemsProxySettings) {
  HINTERNET session = WinHttpOpen(L"bq-authkey", SessionAccessType("oauth2.googleapis.com"),
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  ASSERT_NE(session, nullptr) << "error " << GetLastError();
  WinHttpCloseHandle(session);
}

}  // namespace
}  // namespace oauth::exchange
