#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace console {

// How long the end of the process waits for standard output's lines, and a
// thread that needs its logger line out before it goes on waits for that.
inline constexpr std::chrono::seconds kLineWait{2};

// Whole lines for one output stream, written in the order given. Until a
// thread serves the queue (Serve), each line is written at once by its
// caller, under a lock. From then on callers only queue their lines and
// that thread writes them, so a stream that takes its time (a paused
// terminal, a pipe read slowly) holds that thread alone.
class LineQueue {
 public:
  // `room`: how many bytes of lines may wait before Offer drops one.
  LineQueue(int fd, std::size_t room);
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // Queued however many wait: for the program's own lines, which are few.
  void Put(std::string line);
  // Dropped when it does not fit in the room left: for lines that outside
  // clients can cause. Never waits for the stream once the queue is served.
  // False when dropped.
  bool Offer(std::string line);
  // For a line that ends the process: no line given after it is written.
  // A later Put or PutLast waits for the end of the process, a later Offer
  // is dropped. Returns at once; EndProcess waits for the line.
  void PutLast(std::string line);

  // Writes the queued lines on this thread, and never returns; returns at
  // once when another thread serves the queue already. A line whose write
  // fails is dropped.
  void Serve();
  // True once a thread serves it.
  bool Served();

  // Waits until every line given so far has been written (or dropped), or
  // until the deadline; without one, for as long as that takes. True once
  // written.
  bool WaitUntilWritten(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  // Under the lock: written now until served, queued from then on.
  void Take(std::string line);
  void WaitForTheEnd(std::unique_lock<std::mutex>& lock);

  const int fd_;
  const std::size_t room_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::size_t waiting_bytes_ = 0;
  bool writing_ = false;  // the serving thread has a line in hand
  bool served_ = false;
  bool closed_ = false;  // the last line has been given
};

// The process-wide queue for standard output's lines that the listener and
// the callback handler write (64 KiB of room).
LineQueue& StdoutLines();

}  // namespace console
