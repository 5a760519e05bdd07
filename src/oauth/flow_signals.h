#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <variant>

#include "oauth/oauth_settings.h"

namespace oauth {

struct Cancelled {};

// The one-shot hand-overs between the browser authorization's threads:
// token-ready (callback handler to main thread), stop (main thread or timer
// to the shutdown thread), cancelled (shutdown thread to main thread), and
// timer-started (timer to main thread, once the timer's line is out, so that
// the main thread's later lines and its exit always follow that line).
// Once the main thread has taken its outcome the flow is over, and a sender
// still waiting is let go instead of waiting for the process to end.
class FlowSignals {
 public:
  // Waits until the main thread takes the token; returns at once when the
  // flow is already over.
  void SendToken(OAuthToken token);
  // Never blocks; asking again changes nothing.
  void RequestStop();
  void WaitForStop();
  // Waits until the main thread takes it, or the flow is over.
  void SendCancelled();
  // The main thread's wait: the first of a token and a cancellation.
  std::variant<OAuthToken, Cancelled> WaitForOutcome();
  // Never blocks.
  void SendTimerStarted();
  void WaitForTimerStarted();
  // Sleeps until the time passes or the flow is over; true if it passed.
  bool SleepUnlessOver(std::chrono::steady_clock::duration duration);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<OAuthToken> offered_token_;
  bool cancelled_offered_ = false;
  bool stop_requested_ = false;
  bool timer_started_ = false;
  bool over_ = false;
};

}  // namespace oauth
