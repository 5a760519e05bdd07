#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "oauth/flow/one_shot.h"
#include "oauth/oauth_settings.h"

namespace oauth::flow {

struct Cancelled {};

// What came back instead of a code, with this run's state (RFC 6749 section
// 4.1.2.1): the "error" and "error_description" parameters as received.
struct Refused {
  std::string error;
  std::string description;
};

// The hand-overs between the browser authorization's threads, each once.
// The main thread gives the threads that it starts before any connection is
// accepted their go-aheads; the outcome comes back to it from the callback
// handler or the shutdown thread. Once the main thread has taken its outcome
// the flow is over, and a sender still waiting is let go instead of waiting
// for the process to end.
class FlowSignals {
 public:
  // Main thread or timer to the shutdown thread.
  OneShot<> stop;
  // Main thread to the browser thread and to the timer.
  OneShot<> browser_start;
  OneShot<> timer_start;
  // Timer to main thread, once the timer's line is out, so that the main
  // thread's later lines and its exit always follow that line.
  OneShot<> timer_started;

  // Callback handler to main thread: waits until the main thread takes its
  // outcome; returns at once when the flow is already over. Only the first
  // token is kept.
  void SendToken(OAuthToken token);
  // For a token in hand, sent once its success page is out: while any copy
  // of the hold lives, a cancellation does not end the main thread's wait,
  // so that the token wins over the time limit. The hold ends when its last
  // copy goes, the token sent or not.
  static std::shared_ptr<void> HoldOutcome(std::shared_ptr<FlowSignals> signals);
  // Shutdown thread to main thread: waits until the main thread takes its
  // outcome, or the flow is over.
  void SendCancelled();
  // Callback handler to main thread. Never blocks: the first refusal is kept
  // for the main thread, later ones and those after the end change nothing.
  void SendRefused(Refused refused);
  // The main thread's wait: the first of a token, a refusal and a
  // cancellation; a token wins when several are there.
  std::variant<OAuthToken, Cancelled, Refused> WaitForOutcome();

  // Browser thread to main thread, once the launcher has ended. Never blocks.
  void SendBrowserOutcome(bool opened);
  // Whether the browser was opened, when the launcher ends within the wait;
  // none when it is still running then, or when a token or a refusal comes
  // first.
  std::optional<bool> WaitForBrowserOutcome(std::chrono::steady_clock::duration wait);

  // Sleeps until the time passes or the flow is over; true if it passed.
  bool SleepUnlessOver(std::chrono::steady_clock::duration duration);

 private:
  // A token or a refusal came: it ends the main thread's waits.
  void Answered();

  OneShot<OAuthToken> token_;
  OneShot<Refused> refused_;
  // Whether the browser was opened; none when an answer came first.
  OneShot<std::optional<bool>> browser_outcome_;
  // A token, a refusal, or a cancellation that no hold keeps back.
  OneShot<> outcome_ready_;
  // The main thread has taken its outcome.
  OneShot<> over_;
  // The holds of tokens in hand, and the cancellation that they keep back.
  std::mutex holds_mutex_;
  int holds_ = 0;
  bool cancelled_ = false;
};

}  // namespace oauth::flow
