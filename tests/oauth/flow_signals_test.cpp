#include "oauth/flow_signals.h"

#include <gtest/gtest.h>

#include <thread>
#include <variant>

namespace oauth {
namespace {

TEST(FlowSignals, StopCanBeRequestedTwiceAndLateSendersAreLetGo) {
  FlowSignals signals;
  signals.RequestStop();
  signals.RequestStop();
  signals.WaitForStop();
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

}  // namespace
}  // namespace oauth
