#include "oauth/flow/flow_signals.h"

namespace oauth::flow {

void FlowSignals::SendToken(OAuthToken token) {
  std::unique_lock lock(mutex_);
  // One token at a time: a second handler waits its turn like an unbuffered send.
  changed_.wait(lock, [&] { return over_ || !offered_token_; });
  if (over_) return;
  offered_token_ = std::move(token);
  changed_.notify_all();
  changed_.wait(lock, [&] { return over_; });
}

std::shared_ptr<void> FlowSignals::HoldOutcome(std::shared_ptr<FlowSignals> signals) {
  {
    std::lock_guard lock(signals->mutex_);
    ++signals->holds_;
  }
  return std::shared_ptr<void>(nullptr, [signals](void*) {
    std::lock_guard lock(signals->mutex_);
    --signals->holds_;
    signals->changed_.notify_all();
  });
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

void FlowSignals::SendRefused(Refused refused) {
  std::lock_guard lock(mutex_);
  if (over_ || refused_) return;
  refused_ = std::move(refused);
  changed_.notify_all();
}

std::variant<OAuthToken, Cancelled, Refused> FlowSignals::WaitForOutcome() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return offered_token_ || refused_ || (cancelled_offered_ && holds_ == 0); });
  over_ = true;
  changed_.notify_all();
  if (offered_token_) return std::move(*offered_token_);
  if (refused_) return std::move(*refused_);
  return Cancelled{};
}

void FlowSignals::StartBrowser() {
  std::lock_guard lock(mutex_);
  browser_start_ = true;
  changed_.notify_all();
}

void FlowSignals::SendBrowserOutcome(bool opened) {
  std::lock_guard lock(mutex_);
  browser_outcome_ = opened;
  changed_.notify_all();
}

void FlowSignals::StartTimer() {
  std::lock_guard lock(mutex_);
  timer_start_ = true;
  changed_.notify_all();
}

void FlowSignals::WaitForBrowserStart() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return browser_start_; });
}

std::optional<bool> FlowSignals::WaitForBrowserOutcome(std::chrono::steady_clock::duration wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return browser_outcome_ || offered_token_ || refused_; });
  return browser_outcome_;
}

void FlowSignals::WaitForTimerStart() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return timer_start_; });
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

}  // namespace oauth::flow
