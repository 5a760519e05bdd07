/*
 * With PATH naming a folder that does not exist, OpenInBrowser must return false, not end the
 * process.
 */
#include "oauth/browser.h"

#include <gtest/gtest.h>

#include "support/environment_variable.h"

namespace oauth {
namespace {

TEST(BrowserLauncher, FailsWhenNoLauncherIsOnThePath) {
  testing_support::EnvironmentVariable path("PATH", "/nonexistent");
  EXPECT_FALSE(OpenInBrowser("http://127.0.0.1:1/"));
}

}  // namespace
}  // namespace oauth
