#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "base/error.h"

namespace oauth::listener {

// A fixed set of threads that run the jobs given to it, in order, each on
// whichever thread is free. The threads are started once, up front, so that
// nothing later depends on the process being able to start one.
class WorkerPool {
 public:
  WorkerPool();
  // Finish().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts up to `count` threads, as many as the process can; fails with
  // "start worker thread: reason" when not even one can start.
  base::MaybeError Start(std::size_t count);
  // A job that throws is reported as "worker: unexpected error: reason",
  // and its thread goes on with the next.
  void Give(std::function<void()> job);
  // The threads end once the jobs given so far have run; nothing waits for them.
  void Finish();

 private:
  struct Queue;  // shared with the threads
  std::shared_ptr<Queue> queue_;
};

}  // namespace oauth::listener
