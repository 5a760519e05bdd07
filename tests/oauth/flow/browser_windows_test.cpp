#include "oauth/flow/browser.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace oauth::flow {
namespace {

TEST(OpenInBrowser, FailsWhenTheLauncherCannotBeStarted) {
  // SYSTEMROOT is read once, at start-up; this one has no System32 folder.
  ASSERT_TRUE(SetEnvironmentVariableW(L"SYSTEMROOT", L"C:\\bq-authkey-missing-folder"));
  InitBrowserLauncher();
  EXPECT_FALSE(OpenInBrowser("http://127.0.0.1:9/oauth/callback"));
}

}  // namespace
}  // namespace oauth::flow
