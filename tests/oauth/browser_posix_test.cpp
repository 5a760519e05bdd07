#include "oauth/browser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace oauth {
namespace {

TEST(BrowserLauncher, FailsWhenNoLauncherIsOnThePath) {
  std::string path = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  bool opened = OpenInBrowser("http://127.0.0.1:1/");
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace oauth
