/*
 * Carries one result from the callback or shutdown thread to the main thread. Token and refusal
 * senders store their value before Answered raises outcome_ready_. WaitForOutcome wakes on that,
 * raises over_ to release blocked senders, then chooses by what is stored.
 */
#include "oauth/flow/flow_signals.h"

namespace oauth::flow {

void FlowSignals::Answered() {
  browser_outcome_.Notify(std::nullopt);
  outcome_ready_.Notify();
}

void FlowSignals::SendToken(OAuthToken token) {
  token_.Notify(std::move(token));
  Answered();
  over_.WaitForNotification();
}

std::shared_ptr<void> FlowSignals::HoldOutcome(std::shared_ptr<FlowSignals> signals) {
  {
    std::lock_guard lock(signals->holds_mutex_);
    ++signals->holds_;
  }
  // A shared_ptr runs its deleter even for a null pointer, so the count drops when the last copy
  // goes.
  return std::shared_ptr<void>(nullptr, [signals](void*) {
    std::lock_guard lock(signals->holds_mutex_);
    // The last hold lets a cancellation through that came while it lived.
    if (--signals->holds_ == 0 && signals->cancelled_) signals->outcome_ready_.Notify();
  });
}

void FlowSignals::SendCancelled() {
  {
    std::lock_guard lock(holds_mutex_);
    // Set under the mutex that guards the count, so a cancellation cannot slip unseen past the
    // last hold's release.
    cancelled_ = true;
    if (holds_ == 0) outcome_ready_.Notify();
  }
  over_.WaitForNotification();
}

void FlowSignals::SendRefused(Refused refused) {
  refused_.Notify(std::move(refused));
  Answered();
}

std::variant<OAuthToken, Cancelled, Refused> FlowSignals::WaitForOutcome() {
  outcome_ready_.WaitForNotification();
  over_.Notify();
  // Checked before the refusal, whichever came first; with neither stored, the wake-up was a
  // cancellation.
  if (token_.HasBeenNotified()) return token_.WaitForNotification();
  if (refused_.HasBeenNotified()) return refused_.WaitForNotification();
  return Cancelled{};
}

void FlowSignals::SendBrowserOutcome(bool opened) { browser_outcome_.Notify(opened); }

std::optional<bool> FlowSignals::WaitForBrowserOutcome(std::chrono::steady_clock::duration wait) {
  if (!browser_outcome_.WaitForNotificationWithTimeout(wait)) return std::nullopt;
  return browser_outcome_.WaitForNotification();
}

bool FlowSignals::SleepUnlessOver(std::chrono::steady_clock::duration duration) {
  return !over_.WaitForNotificationWithTimeout(duration);
}

}  // namespace oauth::flow
