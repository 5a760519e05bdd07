#include "oauth/flow/one_shot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace oauth::flow {
namespace {

using namespace std::chrono_literals;

// Threads that wait before the hand-over and one that asks after it all get
// the first value; the second sender changes nothing.
TEST(OneShot, EveryWaiterGetsTheFirstValue) {
  OneShot<std::string> value;
  EXPECT_FALSE(value.HasBeenNotified());
  std::vector<std::string> got(3);
  std::vector<std::thread> waiters;
  for (auto& slot : got) {
    waiters.emplace_back([&value, &slot] { slot = value.WaitForNotification(); });
  }
  std::this_thread::sleep_for(50ms);  // the waiters are waiting by then, most likely
  value.Notify("first");
  value.Notify("second");
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(got, std::vector<std::string>(3, "first"));
  EXPECT_TRUE(value.HasBeenNotified());
  EXPECT_EQ(value.WaitForNotification(), "first");
}

// A go-ahead carries nothing; giving it again changes nothing, and a wait
// after it returns at once.
TEST(OneShot, AGoAheadCanBeGivenTwice) {
  OneShot<> go;
  go.Notify();
  go.Notify();
  EXPECT_TRUE(go.HasBeenNotified());
  go.WaitForNotification();
  EXPECT_TRUE(go.WaitForNotificationWithTimeout(0s));
}

// The bounded wait ends when the value comes, or after its time without it.
TEST(OneShot, BoundedWaitEndsWithTheValueOrAfterItsTime) {
  OneShot<bool> opened;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(opened.WaitForNotificationWithTimeout(100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  EXPECT_FALSE(opened.HasBeenNotified());

  std::thread sender([&] {
    std::this_thread::sleep_for(50ms);
    opened.Notify(false);
  });
  EXPECT_TRUE(opened.WaitForNotificationWithTimeout(1h));
  sender.join();
  EXPECT_EQ(opened.WaitForNotification(), false);  // the value handed over
}

}  // namespace
}  // namespace oauth::flow
