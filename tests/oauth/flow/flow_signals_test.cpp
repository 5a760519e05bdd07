#include "oauth/flow/flow_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>

namespace oauth::flow {
namespace {

TEST(FlowSignals, StopCanBeRequestedTwiceAndLateSendersAreLetGo) {
  FlowSignals signals;
  signals.stop.Notify();
  signals.stop.Notify();
  signals.stop.WaitForNotification();
  std::thread cancelled([&] { signals.SendCancelled(); });
  auto outcome = signals.WaitForOutcome();
  cancelled.join();
  EXPECT_TRUE(std::holds_alternative<Cancelled>(outcome));
  signals.SendToken({});  // the flow is over: returns at once
  signals.SendCancelled();
}

// A refusal never blocks its sender: the first is kept until the main
// thread takes it, and it ends the wait for the browser launcher.
TEST(FlowSignals, FirstRefusalIsKeptUntilTaken) {
  using namespace std::chrono_literals;
  FlowSignals signals;
  signals.SendRefused({"access_denied", "no"});
  signals.SendRefused({"later", ""});
  EXPECT_EQ(signals.WaitForBrowserOutcome(1h), std::nullopt);
  auto outcome = signals.WaitForOutcome();
  auto* refused = std::get_if<Refused>(&outcome);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->error, "access_denied");
  EXPECT_EQ(refused->description, "no");
  signals.SendRefused({"after the end", ""});
  signals.SendToken({});  // the flow is over: returns at once
}

// A token is handed over like an unbuffered send: its sender, and any
// later one, waits until the main thread takes it, and only the first is
// kept. It ends the wait for the browser launcher, whose outcome after it
// changes nothing.
TEST(FlowSignals, TokenSendersWaitUntilTheMainThreadTakesTheFirst) {
  using namespace std::chrono_literals;
  FlowSignals signals;
  std::atomic<int> returned = 0;
  auto send = [&](const char* refresh_token) {
    return std::thread([&signals, &returned, refresh_token] {
      OAuthToken token;
      token.RefreshToken = refresh_token;
      signals.SendToken(token);
      ++returned;
    });
  };
  std::thread first = send("first");
  EXPECT_EQ(signals.WaitForBrowserOutcome(1h), std::nullopt);
  signals.SendBrowserOutcome(false);
  EXPECT_EQ(signals.WaitForBrowserOutcome(0s), std::nullopt);
  std::thread second = send("second");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(returned, 0);
  auto outcome = signals.WaitForOutcome();
  first.join();
  second.join();
  ASSERT_TRUE(std::holds_alternative<OAuthToken>(outcome));
  EXPECT_EQ(std::get<OAuthToken>(outcome).RefreshToken, "first");
}

// A token in hand wins over the time limit: while it is held, a
// cancellation does not end the wait, and the token sent after it does. A
// hold that ends without a token lets the cancellation through.
TEST(FlowSignals, AHeldOutcomeWinsOverTheCancellation) {
  for (bool token_sent : {true, false}) {
    auto signals = std::make_shared<FlowSignals>();
    auto hold = FlowSignals::HoldOutcome(signals);
    std::thread cancelled([&] { signals->SendCancelled(); });
    std::thread handler([&, hold = std::move(hold)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the cancellation comes first
      if (token_sent) {
        OAuthToken token;
        token.RefreshToken = "held";
        signals->SendToken(token);
      }
      hold.reset();
    });
    auto outcome = signals->WaitForOutcome();
    handler.join();
    cancelled.join();
    if (token_sent) {
      ASSERT_TRUE(std::holds_alternative<OAuthToken>(outcome));
      EXPECT_EQ(std::get<OAuthToken>(outcome).RefreshToken, "held");
    } else {
      EXPECT_TRUE(std::holds_alternative<Cancelled>(outcome));
    }
  }
}

}  // namespace
}  // namespace oauth::flow
