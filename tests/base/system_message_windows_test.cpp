// The system's messages as reasons, in the languages the system has them in.
#include "base/system_message_windows.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace base {
namespace {

TEST(WindowsReason, IsTheSystemsMessageAsAContinuingSentence) {
  std::string message = WindowsMessage(ERROR_ACCESS_DENIED);
  std::string reason = WindowsReason(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(message.empty());
  EXPECT_FALSE(message.ends_with('\n') || message.ends_with('\r'));
  EXPECT_TRUE(message.ends_with('.'));
  EXPECT_FALSE(reason.ends_with('.'));
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(reason[0]))) << reason;
  EXPECT_EQ(reason.substr(1), message.substr(1, message.size() - 2));
}

TEST(WindowsReasonIn, LowersOnlyAnEnglishMessage) {
  auto english = WindowsReasonIn(ERROR_ACCESS_DENIED, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_TRUE(english);
  ASSERT_FALSE(english->empty());
  EXPECT_TRUE(std::islower(static_cast<unsigned char>((*english)[0]))) << *english;
  EXPECT_FALSE(english->ends_with('.')) << *english;

  // Windows has these texts only where those languages are installed; Wine
  // has them always.
  struct Case {
    LANGID language;
    const char* reason;
  };
  const Case cases[] = {
      {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), "Zugriff verweigert"},
      {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), "Acc\xc3\xa8s refus\xc3\xa9"},
  };
  int installed = 0;
  for (const auto& c : cases) {
    auto reason = WindowsReasonIn(ERROR_ACCESS_DENIED, c.language);
    if (!reason) continue;
    ++installed;
    EXPECT_EQ(*reason, c.reason);
  }
  if (installed == 0) GTEST_SKIP() << "no German or French messages on this system";
}

TEST(WindowsReasonIn, IsNothingForALanguageTheSystemHasNoMessagesIn) {
  EXPECT_FALSE(WindowsReasonIn(ERROR_ACCESS_DENIED, MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL)));
}

TEST(WindowsReason, ReadsALibrarysOwnCodesInItsTableAndTheRestInTheSystems) {
  HMODULE winhttp = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(winhttp, nullptr);
  // ERROR_WINHTTP_CANNOT_CONNECT: Windows describes it in winhttp.dll; Wine's
  // has no texts, and the code stands in for one.
  std::string own = WindowsReason(12029, winhttp);
  EXPECT_TRUE(own == "a connection with the server could not be established" || own == "error 12029") << own;
  EXPECT_EQ(WindowsReason(ERROR_ACCESS_DENIED, winhttp), WindowsReason(ERROR_ACCESS_DENIED));
  FreeLibrary(winhttp);
}

}  // namespace
}  // namespace base
