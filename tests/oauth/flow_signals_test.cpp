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

}  // namespace
}  // namespace oauth
