#include "oauth/flow_signals.h"

namespace oauth {

void FlowSignals::SendToken(OAuthToken token) {
  std::unique_lock lock(mutex_);
  // One token at a time: a second handler waits its turn like an unbuffered send.
  changed_.wait(lock, [&] { return over_ || !offered_token_; });
  if (over_) return;
  offered_token_ = std::move(token);
  changed_.notify_all();
  changed_.wait(lock, [&] { return over_; });
}

void FlowSignals::RequestStop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  changed_.notify_all();
}

void FlowSignals::WaitForStop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stop_requested_; });
}

void FlowSignals::SendCancelled() {
  std::unique_lock lock(mutex_);
  if (over_) return;
  cancelled_offered_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return over_; });
}

std::variant<OAuthToken, Cancelled> FlowSignals::WaitForOutcome() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return offered_token_ || cancelled_offered_; });
  over_ = true;
  changed_.notify_all();
  if (offered_token_) return std::move(*offered_token_);
  return Cancelled{};
}

void FlowSignals::SendTimerStarted() {
  std::lock_guard lock(mutex_);
  timer_started_ = true;
  changed_.notify_all();
}

void FlowSignals::WaitForTimerStarted() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return timer_started_; });
}

bool FlowSignals::SleepUnlessOver(std::chrono::steady_clock::duration duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [&] { return over_; });
}

}  // namespace oauth
