#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "oauth/oauth_settings.h"

namespace oauth::flow {

struct Cancelled {};

// What came back instead of a code, with this run's state (RFC 6749 section
// 4.1.2.1): the "error" and "error_description" parameters as received.
struct Refused {
  std::string error;
  std::string description;
};

// The one-shot hand-overs between the browser authorization's threads:
// token-ready (callback handler to main thread), stop (main thread or timer
// to the shutdown thread), cancelled (shutdown thread to main thread); the
// go-aheads that the main thread gives the threads it starts before any
// connection is accepted, browser-start and timer-start; browser-outcome
// (browser thread to main thread, once the launcher has ended); refused
// (callback handler to main thread, kept until taken); and
// timer-started (timer to main thread, once the timer's line is out, so that
// the main thread's later lines and its exit always follow that line).
// Once the main thread has taken its outcome the flow is over, and a sender
// still waiting is let go instead of waiting for the process to end.
class FlowSignals {
 public:
  // Waits until the main thread takes the token; returns at once when the
  // flow is already over.
  void SendToken(OAuthToken token);
  // For a token in hand, sent once its success page is out: while any copy
  // of the hold lives, a cancellation does not end the main thread's wait,
  // so that the token wins over the time limit. The hold ends when its last
  // copy goes, the token sent or not.
  static std::shared_ptr<void> HoldOutcome(std::shared_ptr<FlowSignals> signals);
  // Never blocks; asking again changes nothing.
  void RequestStop();
  void WaitForStop();
  // Waits until the main thread takes it, or the flow is over.
  void SendCancelled();
  // Never blocks: the first refusal is kept for the main thread, later ones
  // and those after the end change nothing.
  void SendRefused(Refused refused);
  // The main thread's wait: the first of a token, a refusal and a
  // cancellation; a token wins when several are there.
  std::variant<OAuthToken, Cancelled, Refused> WaitForOutcome();
  // Never block.
  void StartBrowser();
  void SendBrowserOutcome(bool opened);
  void StartTimer();
  void SendTimerStarted();
  void WaitForBrowserStart();
  // Whether the browser was opened, when the launcher ends within the wait;
  // none when it is still running then, or when a token or a refusal comes
  // first.
  std::optional<bool> WaitForBrowserOutcome(std::chrono::steady_clock::duration wait);
  void WaitForTimerStart();
  void WaitForTimerStarted();
  // Sleeps until the time passes or the flow is over; true if it passed.
  bool SleepUnlessOver(std::chrono::steady_clock::duration duration);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<OAuthToken> offered_token_;
  bool cancelled_offered_ = false;
  std::optional<Refused> refused_;
  int holds_ = 0;
  bool stop_requested_ = false;
  bool browser_start_ = false;
  std::optional<bool> browser_outcome_;
  bool timer_start_ = false;
  bool timer_started_ = false;
  bool over_ = false;
};

}  // namespace oauth::flow
