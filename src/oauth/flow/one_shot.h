#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace oauth::flow {

// A hand-over between threads that happens once: Notify gives the value, and
// whoever waits for it, before or after, goes on with it. The value never
// changes again: a later Notify changes nothing, so senders that race need not
// know which was first, and the value that a waiter got stays as it is for
// as long as the object lives. Without a type it is a go-ahead (OneShot<>).
template <typename T = std::monostate>
class OneShot {
 public:
  OneShot() = default;
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  // Never blocks; only the first value is kept.
  void Notify(T value = T{}) {
    std::lock_guard lock(mutex_);
    if (value_) return;
    value_.emplace(std::move(value));
    notified_.notify_all();
  }

  bool HasBeenNotified() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }

  // Waits until the value is there.
  const T& WaitForNotification() const {
    std::unique_lock lock(mutex_);
    notified_.wait(lock, [&] { return value_.has_value(); });
    return *value_;
  }

  // Waits at most `wait`; true when the value is there.
  bool WaitForNotificationWithTimeout(std::chrono::steady_clock::duration wait) const {
    std::unique_lock lock(mutex_);
    return notified_.wait_for(lock, wait, [&] { return value_.has_value(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable notified_;
  std::optional<T> value_;
};

}  // namespace oauth::flow
