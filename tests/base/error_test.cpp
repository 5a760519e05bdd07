#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ContinuingSentence, LowersTheFirstCapitalOfAnEnglishMessageOnly) {
  struct Case {
    const char* message;
    bool english;
    const char* continuing;
  };
  const Case cases[] = {
      {"Connection refused", true, "connection refused"},
      {"Access is denied", true, "access is denied"},
      {"SSL routines::certificate verify failed", true, "SSL routines::certificate verify failed"},
      {"A", true, "A"},
      {"", true, ""},
      {"Zugriff verweigert", false, "Zugriff verweigert"},
      {"Accès refusé", false, "Accès refusé"},
      {"Connection refused", false, "Connection refused"},  // a language not known to be English
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContinuingSentence(c.message, c.english), c.continuing) << c.message;
  }
}

}  // namespace
}  // namespace base
