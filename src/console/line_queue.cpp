#include "console/line_queue.h"

#include <algorithm>
#include <utility>

#include "console/output.h"

namespace console {

LineQueue::LineQueue(int fd, std::size_t room) : fd_(fd), room_(room) {}

void LineQueue::Put(std::string line) {
  std::unique_lock lock(mutex_);
  if (closed_) WaitForTheEnd(lock);
  Take(std::move(line));
}

bool LineQueue::Offer(std::string line) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  if (served_ && line.size() > room_ - std::min(waiting_bytes_, room_)) return false;
  Take(std::move(line));
  return true;
}

void LineQueue::PutLast(std::string line) {
  std::unique_lock lock(mutex_);
  if (closed_) WaitForTheEnd(lock);  // the first last line ends the process
  closed_ = true;
  Take(std::move(line));
}

void LineQueue::Take(std::string line) {
  if (!served_) {
    WriteOutput(fd_, line);
    return;
  }
  waiting_bytes_ += line.size();
  lines_.push_back(std::move(line));
  changed_.notify_all();
}

void LineQueue::WaitForTheEnd(std::unique_lock<std::mutex>& lock) {
  for (;;) changed_.wait(lock);
}

void LineQueue::Serve() {
  std::unique_lock lock(mutex_);
  if (served_) return;
  served_ = true;
  for (;;) {
    changed_.wait(lock, [&] { return !lines_.empty(); });
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    waiting_bytes_ -= line.size();
    writing_ = true;
    lock.unlock();
    try {
      WriteOutput(fd_, line);
    } catch (...) {
      // Out of memory for a console's UTF-16, say: this line goes, the next may fit.
    }
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

bool LineQueue::Served() {
  std::lock_guard lock(mutex_);
  return served_;
}

bool LineQueue::WaitUntilWritten(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  auto written = [&] { return lines_.empty() && !writing_; };
  if (!deadline) {
    changed_.wait(lock, written);
    return true;
  }
  return changed_.wait_until(lock, *deadline, written);
}

LineQueue& StdoutLines() {
  // Never destroyed: its thread writes until the end.
  static LineQueue* lines = new LineQueue(1, std::size_t{64} << 10);
  return *lines;
}

}  // namespace console
